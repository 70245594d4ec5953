#pragma once
// The signal-processing engine of one plug-in instance: compressor, valve
// stage at 192 kHz, resampler, output stage and meters. Plain C++: no plug-in,
// GUI or OS include. The effect holds one Engine by value; the large constant
// tables are shared by every instance of the process (dsp/tables.h), so an
// Engine itself is about two kilobytes.
#include "base/params.h"
#include "base/relaxed.h"
#include "dsp/compressor.h"
#include "dsp/tables.h"
#include "dsp/valve.h"

namespace dsp {

// The eleven live parameters as stored (nominally 0..1), read once per block.
// The engine reads each limited to [0, 1], a non-finite one as its default
// (base/params.h), so no stored value can break the sound.
struct BlockParams {
    float gain = kv::kParamTable[kv::kGain].defaultValue;
    float volume = kv::kParamTable[kv::kVolume].defaultValue;
    float attack = kv::kParamTable[kv::kAttack].defaultValue;
    float release = kv::kParamTable[kv::kRelease].defaultValue;
    float ratio = kv::kParamTable[kv::kRatio].defaultValue;
    float leftGrid = kv::kParamTable[kv::kLeftGrid].defaultValue;
    float rightGrid = kv::kParamTable[kv::kRightGrid].defaultValue;
    float dryWet = kv::kParamTable[kv::kDryWet].defaultValue;
    float power = kv::kParamTable[kv::kPower].defaultValue;
    float autogain = kv::kParamTable[kv::kAutogain].defaultValue;
    float sidechain = kv::kParamTable[kv::kSidechain].defaultValue;
};

// Both channels' resampler and valve histories, lane 0 left, lane 1 right,
// kept as plain floats between blocks (the block works on register copies).
struct LaneState {
    float upIn[9][2];
    float upOut[8][2];
    float tickOut[6][2];
    float downIn[9][2];
    float downOut[8][2];
    float u[2];
    float x[7][2];
    float i[4][2];
    float dcPrevIn[2];
    float dcPrevOut[2];
};

// Everything the signal path carries from sample to sample. All zero at
// construction (the detector's smoothed level and gain start at 0 dB).
struct SignalState {
    DetectorState detector[2];
    LaneState lanes;
    WarmUp warm;
    float resamplerPhase = 0.0f; // s, time of the next tick within the current step
    float gridValue[2] = {0.0f, 0.0f}; // the tick stream's latest value on the oversampled grid
};

class Engine {
public:
    Engine();

    // Attaches to the process-wide tables (building them on the first call)
    // and sets every state to its start value. The effect's constructor
    // calls it once; the Engine constructor has already done so.
    void initDsp();
    // Host rate in Hz. Clears the resampler phase, the tick history and the
    // latest grid value only.
    // Rates below 8 kHz are taken as 8 kHz, non-finite ones are ignored.
    void setSampleRate(float rate);
    void suspend() {}
    void resume() {}

    // One block; in and out may be the same buffers. frames <= 0 touches no
    // buffer but still publishes a meter record of zeros. The processed path
    // takes a non-finite input sample as silence and limits a finite one to
    // +80 dBFS; with Power off the output is the input, bit for bit.
    void processReplacing(const float* const* inputs, float* const* outputs, int frames,
                          const BlockParams& params);

    // Meter record of the most recent block; safe to call from any thread.
    float getGainReductionLeft() const { return gainReductionLeft.load(); }
    float getGainReductionRight() const { return gainReductionRight.load(); }
    float getInputLevel() const { return inputLevelPeak.load(); }
    float getOutputLevel() const { return outputLevelPeak.load(); }

    float sampleRate() const { return dspRate; }

    // Read-only views for measurements and tests.
    float getRateRatio() const { return rateRatio; }
    float getHostPeriod() const { return hostPeriod; }
    float getTickPeriod() const { return tickPeriod; }
    float getEnvUp() const { return envUp; }
    float getEnvDown() const { return envDown; }
    float getDcCoef() const { return dcCoef; }
    float getWarmCoef() const { return warmCoef; }
    float getInputFollower() const { return inputLevel; }
    float getOutputFollower() const { return outputLevel; }
    const SignalState& signalState() const { return sig; }
    // Whether blocks run the kernel built for AVX2 with fused multiply-adds
    // (chosen at initDsp where the processor has them, unless the
    // environment says KV_DSP_KERNEL=portable). It rounds differently from
    // the portable kernel, which the exact tests pin.
    bool usesFusedKernel() const { return useFused; }
    void usePortableKernel() { useFused = false; }
    const Tables& tables() const { return *tab; }

private:
    void resetSignal();
    bool signalFinite() const;

    const Tables* tab = nullptr;
    bool useFused = false;

    float dspRate = 44100.0f;
    float rateRatio = 48000.0f / 44100.0f;
    float hostPeriod = 1.0f / 44100.0f;
    float tickPeriod = 1.0f / 192000.0f;

    // Fixed at construction from the construction-time rate ratio.
    float envUp = 0.0f;
    float envDown = 0.0f;
    float dcCoef = 0.0f;
    float warmCoef = 0.9999f;

    SignalState sig;
    // Level followers of the left input and output, for the meters.
    float inputLevel = 0.1f;
    float outputLevel = 0.1f;

    kv::RelaxedFloat gainReductionLeft, gainReductionRight, inputLevelPeak, outputLevelPeak;
};

} // namespace dsp
