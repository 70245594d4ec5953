#pragma once
// The effect object of one plug-in instance: identity, parameters, the
// program store and the DSP engine. The host reaches it through the AEffect
// record that the base classes fill; the editor through its effect port.
#include "base/relaxed.h"
#include "dsp/engine.h"
#include "base/params.h"
#include "shell/effect_port.h"
#include "vst2/audioeffect.h"

namespace kv {

// One program: 24 parameter values and a terminated name of at most 23
// characters. Values are relaxed atomics: the host may set them from its
// audio thread while the user-interface thread reads them.
struct ControlsguiProgram {
    ControlsguiProgram();
    RelaxedFloat params[kNumParams];
    char name[kVstMaxProgNameLen];
};

class Controlsgui : public AudioEffectX {
public:
    explicit Controlsgui(audioMasterCallback audioMaster);
    ~Controlsgui() override;

    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    bool string2parameter(VstInt32 index, char* text) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    VstInt32 getNumMidiInputChannels() override { return 1; }
    VstInt32 processEvents(VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 canDo(const char* text) override;
    // Our tools' private request (shell/private_request.h); 0 to any other tag.
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    virtual void initDsp();
    virtual void loadProgram(VstInt32 program);
    virtual void storeProgram();

    // Meter record of the most recent block (safe from any thread).
    virtual float getGainReductionLeft();
    virtual float getGainReductionRight();
    virtual float getInputLevel();
    virtual float getOutputLevel();

    // The current program record (read-only view for the host side and tests).
    const ControlsguiProgram& currentProgram() const { return programs[curProgram]; }

    // The effect as its editor sees it.
    EffectPort& effectPort() { return port; }

protected:
    ControlsguiProgram* programs = nullptr;
    RelaxedFloat paramValues[kNumParams];
    dsp::Engine engine;

private:
    // The port over this effect's virtual operations (so a subclass's meter
    // record is what the editor reads).
    class Port final : public EffectPort {
    public:
        explicit Port(Controlsgui& effect) : effect(effect) {}
        float getParameter(int index) const override;
        void setParameter(int index, float value) override;
        void setParameterAutomated(int index, float value) override;
        void beginEdit(int index) override;
        void endEdit(int index) override;
        MeterRecord meters() const override;
        void getProgramName(char* text, std::size_t size) const override;

    private:
        Controlsgui& effect;
    };
    Port port{*this};
};

} // namespace kv
