#pragma once
// The signal-processing engine of one plug-in instance: compressor, valve
// stage at 192 kHz, resampler, output stage and meters. Plain C++: no plug-in,
// GUI or OS include. The effect holds one Engine by value.
#include "base/relaxed.h"

namespace dsp {

// The eleven live parameters, normalised (nominally 0..1), read once per block.
struct BlockParams {
    float gain = 0.0f;
    float volume = 1.0f;
    float attack = 0.2f;
    float release = 0.5f;
    float ratio = 0.8f;
    float leftGrid = 0.3f;
    float rightGrid = 0.3f;
    float dryWet = 1.0f;
    float power = 1.0f;
    float autogain = 1.0f;
    float sidechain = 0.0f;
};

class Engine {
public:
    Engine();

    // Builds (or attaches to the process-wide) tables and sets every state to
    // its start value. Called once, by the effect's constructor.
    void initDsp();
    void setSampleRate(float rate);
    void suspend() {}
    void resume() {}

    // One block; in and out may be the same buffers. frames <= 0 touches no
    // buffer but still publishes a meter record of zeros.
    void processReplacing(const float* const* inputs, float* const* outputs, int frames,
                          const BlockParams& params);

    // Meter record of the most recent block; safe to call from any thread.
    float getGainReductionLeft() const { return gainReductionLeft.load(); }
    float getGainReductionRight() const { return gainReductionRight.load(); }
    float getInputLevel() const { return inputLevelPeak.load(); }
    float getOutputLevel() const { return outputLevelPeak.load(); }

    float sampleRate() const { return dspRate; }

private:
    float dspRate = 44100.0f;
    kv::RelaxedFloat gainReductionLeft, gainReductionRight, inputLevelPeak, outputLevelPeak;
};

} // namespace dsp
