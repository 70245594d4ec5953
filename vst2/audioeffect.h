#pragma once
// Plug-in side of the VST 2.4 interface: the effect base classes that fill
// the AEffect record, route the host's dispatcher requests to virtual
// operations and make the few host calls an effect needs.
#include "vst2/aeffect.h"

// The editor interface the effect forwards its eff…Edit… requests to. The
// GUI kit's editor binding implements it.
class AEffEditor {
public:
    virtual ~AEffEditor() = default;
    virtual bool getRect(ERect** rect) = 0;
    virtual bool open(void* parentWindow) = 0;
    // After open: whether a window was made inside the host's parent (an
    // editor may fall back to drawing off-screen, which a host cannot show).
    virtual bool hasWindow() const { return true; }
    virtual void close() = 0;
    virtual void idle() = 0;
    virtual bool onKeyDown(VstKeyCode& keyCode) { (void)keyCode; return false; }
    virtual bool onKeyUp(VstKeyCode& keyCode) { (void)keyCode; return false; }
    virtual bool setKnobMode(VstInt32 mode) { (void)mode; return false; }
    // Parameter change from the effect, on whatever thread set it.
    virtual void setParameter(VstInt32 index, float value) { (void)index; (void)value; }
};

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect(); // deletes the editor

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }

    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames)
    {
        (void)inputs; (void)outputs; (void)sampleFrames;
    }

    virtual void setParameter(VstInt32 index, float value) { (void)index; (void)value; }
    virtual float getParameter(VstInt32 index) { (void)index; return 0.0f; }
    // setParameter, then the host is told (audioMasterAutomate).
    virtual void setParameterAutomated(VstInt32 index, float value);

    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* name) { (void)name; }
    virtual void getProgramName(char* name) { if (name) *name = '\0'; }
    virtual void getParameterLabel(VstInt32 index, char* label) { (void)index; if (label) *label = '\0'; }
    virtual void getParameterDisplay(VstInt32 index, char* text) { (void)index; if (text) *text = '\0'; }
    virtual void getParameterName(VstInt32 index, char* text) { (void)index; if (text) *text = '\0'; }
    virtual VstInt32 getChunk(void** data, bool isPreset) { (void)data; (void)isPreset; return 0; }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset)
    {
        (void)data; (void)byteSize; (void)isPreset;
        return 0;
    }

    // Attaches the editor (owned from then on) and raises effFlagsHasEditor.
    virtual void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    AEffect* getAeffect() { return &cEffect; }
    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }
    VstInt32 getNumPrograms() const { return numPrograms; }
    VstInt32 getNumParams() const { return numParams; }

    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 n) { cEffect.numInputs = n; }
    void setNumOutputs(VstInt32 n) { cEffect.numOutputs = n; }
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state = true);
    void canDoubleReplacing(bool state = true);
    void programsAreChunks(bool state = true);

    VstInt32 getMasterVersion();
    void masterIdle();
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);

protected:
    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    AEffect cEffect;
};

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;

    // Asks for MIDI when the effect says it takes MIDI events.
    void resume() override;

    virtual VstInt32 processEvents(VstEvents* events) { (void)events; return 0; }
    virtual bool canParameterBeAutomated(VstInt32 index) { (void)index; return true; }
    virtual bool string2parameter(VstInt32 index, char* text) { (void)index; (void)text; return false; }
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text)
    {
        (void)category; (void)index; (void)text;
        return false;
    }
    virtual bool getEffectName(char* name) { (void)name; return false; }
    virtual bool getVendorString(char* text) { (void)text; return false; }
    virtual bool getProductString(char* text) { (void)text; return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstInt32 canDo(const char* text) { (void)text; return 0; }
    virtual VstInt32 getPlugCategory() { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }
    virtual VstInt32 getGetTailSize() { return 0; }
    // effVendorSpecific: index, value, ptr and opt as the caller sent them;
    // 0 for a request the effect does not know.
    virtual VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        (void)index; (void)value; (void)ptr; (void)opt;
        return 0;
    }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }

    // Touch start and end of a parameter edit, sent to the host.
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
    // Asks the host to resize the editor window; false if it cannot.
    virtual bool sizeWindow(VstInt32 width, VstInt32 height);
    // The host's answer to a capability text: 1 yes, -1 no, 0 unknown.
    VstInt32 canHostDo(const char* text);
};
