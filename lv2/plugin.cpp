// The LV2 plug-in: the same DSP engine the VST2 effect holds, driven the
// same way. Every block takes one snapshot of the eleven controls, mapped
// onto the engine's normalised values; the meter record goes out through
// four output controls and the latency through a fifth.
#include "dsp/engine.h"
#include "lv2/ports.h"
#include "lv2/uri.h"

#include <lv2/core/lv2.h>

#include <new>

namespace kv::lv2 {
namespace {

struct Instance {
    dsp::Engine engine;
    float rate = 44100.0f;

    const float* controls[kNumLiveParams] = {};
    const float* inputs[2] = {};
    float* outputs[2] = {};
    float* meters[4] = {};
    float* latency = nullptr;

    // The last port value seen per control and what it mapped to: the
    // mapping runs only when a value changes.
    float lastValue[kNumLiveParams];
    float lastNormalised[kNumLiveParams];
    float defaults[kNumLiveParams];

    Instance()
    {
        for (int i = 0; i < kNumLiveParams; ++i) {
            defaults[i] = portDefault(i);
            lastValue[i] = defaults[i];
            lastNormalised[i] = kParamTable[static_cast<std::size_t>(i)].defaultValue;
        }
    }

    float normalised(int i)
    {
        const float v = controls[i] ? *controls[i] : defaults[i];
        // Compare bit patterns' meaning, not NaN != NaN: a NaN maps anew
        // each time, cheaply, to the default.
        if (!(v == lastValue[i])) {
            lastValue[i] = v;
            lastNormalised[i] = toNormalised(i, v);
        }
        return lastNormalised[i];
    }

    // A fresh engine at the host's rate, as a newly created VST2 effect is
    // once the host has set its rate.
    void reset()
    {
        engine.initDsp();
        engine.setSampleRate(rate);
    }
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*)
{
    auto* self = new (std::nothrow) Instance;
    if (!self)
        return nullptr;
    self->rate = static_cast<float>(rate);
    self->reset();
    return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    auto* self = static_cast<Instance*>(handle);
    if (port < static_cast<uint32_t>(kNumLiveParams)) {
        self->controls[port] = static_cast<const float*>(data);
        return;
    }
    switch (static_cast<int>(port)) {
    case kPortInputLeft:
    case kPortInputRight:
        self->inputs[port - kPortInputLeft] = static_cast<const float*>(data);
        break;
    case kPortOutputLeft:
    case kPortOutputRight:
        self->outputs[port - kPortOutputLeft] = static_cast<float*>(data);
        break;
    case kPortGainReductionLeft:
    case kPortGainReductionRight:
    case kPortInputLevel:
    case kPortOutputLevel:
        self->meters[port - kPortGainReductionLeft] = static_cast<float*>(data);
        break;
    case kPortLatency:
        self->latency = static_cast<float*>(data);
        break;
    default:
        break;
    }
}

void activate(LV2_Handle handle)
{
    // A host activates after instantiating and again after every
    // deactivate; each time the signal path starts from its initial state.
    static_cast<Instance*>(handle)->reset();
}

void run(LV2_Handle handle, uint32_t frames)
{
    auto* self = static_cast<Instance*>(handle);
    if (self->latency)
        *self->latency = static_cast<float>(kLatencySamples);

    dsp::BlockParams p;
    p.gain = self->normalised(kGain);
    p.volume = self->normalised(kVolume);
    p.attack = self->normalised(kAttack);
    p.release = self->normalised(kRelease);
    p.ratio = self->normalised(kRatio);
    p.leftGrid = self->normalised(kLeftGrid);
    p.rightGrid = self->normalised(kRightGrid);
    p.dryWet = self->normalised(kDryWet);
    p.power = self->normalised(kPower);
    p.autogain = self->normalised(kAutogain);
    p.sidechain = self->normalised(kSidechain);

    const bool audio = self->inputs[0] && self->inputs[1] && self->outputs[0] && self->outputs[1];
    if (audio && frames > 0) {
        self->engine.processReplacing(self->inputs, self->outputs, static_cast<int>(frames), p);
    } else {
        // Nothing to process (a host's latency query, or an audio port not
        // connected): touch no buffer.
        self->engine.processReplacing(self->inputs, self->outputs, 0, p);
    }

    const dsp::Engine& e = self->engine;
    if (float* m = self->meters[0])
        *m = gainReductionDb(e.getGainReductionLeft());
    if (float* m = self->meters[1])
        *m = gainReductionDb(e.getGainReductionRight());
    if (float* m = self->meters[2])
        *m = levelDb(e.getInputLevel());
    if (float* m = self->meters[3])
        *m = levelDb(e.getOutputLevel());
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate, run,
                                    deactivate, cleanup, extensionData};

} // namespace
} // namespace kv::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &kv::lv2::kDescriptor : nullptr;
}
