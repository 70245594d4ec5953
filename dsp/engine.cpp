#include "dsp/engine.h"

namespace dsp {

Engine::Engine() = default;

void Engine::initDsp() {}

void Engine::setSampleRate(float rate) { dspRate = rate; }

void Engine::processReplacing(const float* const* inputs, float* const* outputs, int frames,
                              const BlockParams&)
{
    // Pass-through until the processing chain lands.
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < frames; ++k)
            outputs[ch][k] = inputs[ch][k];
    gainReductionLeft = 0.0f;
    gainReductionRight = 0.0f;
    inputLevelPeak = 0.0f;
    outputLevelPeak = 0.0f;
}

} // namespace dsp
