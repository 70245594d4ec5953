/*
 * Connects the host's C function table to C++ effect objects. The AudioEffect constructor fills
 * cEffect with the entry functions and its own address; from then on a host call lands in an
 * entry, which looks up the object and calls its method. For an AudioEffectX, its own dispatcher
 * runs first and passes opcodes it doesn't handle to AudioEffect. Calls to the host leave through
 * callHost. effClose ends the object's life and cEffect goes with it, so it has to be the host's
 * last call.
 */
#include "vst2/audioeffect.h"

#include <cstring>

namespace {

// effEditKeyDown/Up carry the modifier bits as a float; anything that is
// not a whole number a byte holds (NaN, negative, huge) means none.
unsigned char keyModifiers(float opt)
{
    // The range test comes first because converting an out-of-range float to unsigned char is
    // undefined. 5.0 gives 5, shift and command; 256.0 and NaN give 0.
    return opt >= 0.0f && opt < 256.0f ? static_cast<unsigned char>(opt) : 0;
}

// The entries below are the only way in from the host. Each finds its effect
// through AEffect::object, checks it, and keeps exceptions from crossing the
// binary interface.
AudioEffect* effectOf(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

VstIntPtr dispatchEffect(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt)
{
    AudioEffect* effect = effectOf(e);
    if (!effect)
        return 0;
    try {
        if (opcode == effClose) {
            effect->dispatcher(opcode, index, value, ptr, opt);
            // e points at cEffect inside the effect itself, so object is cleared before the
            // delete; afterwards e must not be touched.
            e->object = nullptr;
            delete effect;
            return 1;
        }
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    if (AudioEffect* effect = effectOf(e))
        effect->processReplacing(inputs, outputs, frames);
}

// The old accumulating entry: processes in slices into scratch buffers and
// adds the result to what the outputs already hold. A channel pointer the
// host left null is neither read nor written: a missing input reads as
// silence, a missing output is skipped.
void processAccumulatingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    AudioEffect* effect = effectOf(e);
    if (!effect || !outputs || frames <= 0)
        return;
    // Keeps the stack buffers at a fixed size whatever block the host sends: 600 frames run as
    // slices of 256, 256 and 88.
    constexpr VstInt32 kSlice = 256;
    constexpr int kMaxChannels = 2;
    // Zeroed once and shared by the missing inputs of all slices, so the effect must not write to
    // its inputs.
    float silence[kSlice] = {};
    float scratch[kMaxChannels][kSlice];
    const int channels = e->numOutputs < kMaxChannels ? e->numOutputs : kMaxChannels;
    const int ins = e->numInputs < kMaxChannels ? e->numInputs : kMaxChannels;
    for (VstInt32 done = 0; done < frames; done += kSlice) {
        VstInt32 n = frames - done < kSlice ? frames - done : kSlice;
        // Both pointers are valid even for a mono effect, so one that touches two channels finds
        // memory there. Only as many outputs as numOutputs declares are mixed into the host's
        // buffers.
        float* in[kMaxChannels] = {silence, silence};
        float* out[kMaxChannels] = {scratch[0], scratch[1]};
        for (int c = 0; c < ins; ++c)
            if (inputs && inputs[c])
                in[c] = inputs[c] + done;
        // An effect that declines the block leaves silence to add.
        for (int c = 0; c < kMaxChannels; ++c)
            for (VstInt32 k = 0; k < n; ++k)
                scratch[c][k] = 0.0f;
        effect->processReplacing(in, out, n);
        for (int c = 0; c < channels; ++c)
            if (outputs[c])
                for (VstInt32 k = 0; k < n; ++k)
                    outputs[c][done + k] += scratch[c][k];
    }
}

void processDoubleEntry(AEffect* e, double** inputs, double** outputs, VstInt32 frames)
{
    if (AudioEffect* effect = effectOf(e))
        effect->processDoubleReplacing(inputs, outputs, frames);
}

void setParameterEntry(AEffect* e, VstInt32 index, float value)
{
    if (AudioEffect* effect = effectOf(e))
        effect->setParameter(index, value);
}

float getParameterEntry(AEffect* e, VstInt32 index)
{
    AudioEffect* effect = effectOf(e);
    return effect ? effect->getParameter(index) : 0.0f;
}

} // namespace

// The zero fill comes first so that fields not set below, such as the reserved ones and future,
// reach the host as zero. The counts are held twice: the member numPrograms checks effSetProgram,
// while the copy in cEffect is what the host reads.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffect;
    cEffect.process = processAccumulatingEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    // effectOf casts this void pointer back to AudioEffect, so it must be stored as exactly that
    // type, as it is here; a derived pointer may hold another address.
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
    // Offered only with effFlagsCanDoubleReplacing (canDoubleReplacing):
    // hosts take a non-null entry as support.
    cEffect.processDoubleReplacing = nullptr;
}

// The effect owns its editor. Derived parts are already destroyed at this point, so the editor's
// destructor must not reach into the derived effect.
AudioEffect::~AudioEffect()
{
    delete editor;
    editor = nullptr;
}

// The effect takes ownership and frees the editor in its destructor. The flag follows the pointer,
// so passing null withdraws the editor from the host's view.
void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    if (editor)
        cEffect.flags |= effFlagsHasEditor;
    else
        cEffect.flags &= ~effFlagsHasEditor;
}

void AudioEffect::canProcessReplacing(bool state)
{
    if (state)
        cEffect.flags |= effFlagsCanReplacing;
    else
        cEffect.flags &= ~effFlagsCanReplacing;
}

// Flag and entry pointer change together, since a host may go by either one.
void AudioEffect::canDoubleReplacing(bool state)
{
    if (state) {
        cEffect.flags |= effFlagsCanDoubleReplacing;
        cEffect.processDoubleReplacing = processDoubleEntry;
    } else {
        cEffect.flags &= ~effFlagsCanDoubleReplacing;
        cEffect.processDoubleReplacing = nullptr;
    }
}

void AudioEffect::programsAreChunks(bool state)
{
    if (state)
        cEffect.flags |= effFlagsProgramChunks;
    else
        cEffect.flags &= ~effFlagsProgramChunks;
}

// The calls to the host in this code go through here. Without a callback the answer is 0, so
// callers must read 0 as "no answer" as well as "no".
VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

VstInt32 AudioEffect::getMasterVersion()
{
    VstInt32 version = static_cast<VstInt32>(callHost(audioMasterVersion));
    return version ? version : 1;
}

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

// The effect changes first, so a host that reads the parameter back during the automate call gets
// the new value.
void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 1;
    case effSetProgram:
        // Tested at full width before narrowing: 4294967296 would turn into program 0 if it were
        // cast first. With 16 programs, 0 to 15 pass.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        // Only null can be checked here. The buffer's size isn't passed along, so overrides that
        // write text must keep to the limits in aeffect.h.
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        return editor && ptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        // Given a parent, 1 only for a window the host can show: an editor
        // that could not make one (no display, a parent that is gone) is
        // closed again. A null parent asks for the off-screen editor that
        // tools and tests draw.
        if (!editor || !editor->open(ptr))
            return 0;
        if (ptr && !editor->hasWindow()) {
            editor->close();
            return 0;
        }
        return 1;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effIdentify:
        return kEffectIdentify;
    case effGetChunk:
        // ptr receives the address of the data and the return value is its size in bytes. A
        // nonzero index asks for one program rather than the whole bank.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        return ptr ? setChunk(ptr, static_cast<VstInt32>(value), index != 0) : 0;
    default:
        return 0;
    }
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return text && string2parameter(index, text) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The program number comes in index here, while value carries the category; effSetProgram
        // takes its program in value.
        return text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        return text ? canDo(text) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effEditKeyDown:
    case effEditKeyUp: {
        if (!editor)
            return 0;
        // The key arrives spread over the arguments: index 65, value 0 and opt 1.0 become the
        // character 'A' with no virtual key and shift held.
        VstKeyCode key{index, static_cast<unsigned char>(value), keyModifiers(opt)};
        bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
        return used ? 1 : 0;
    }
    case effSetEditKnobMode:
        return editor && editor->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// Asks for MIDI each time the effect is switched on, provided canDo answers exactly 1. An override
// that still wants this request has to call this method.
void AudioEffectX::resume()
{
    if (canDo("receiveVstMidiEvent") == 1)
        callHost(audioMasterWantMidi, 0, 1);
}

// Pairs with endEdit around the setParameterAutomated calls of one gesture, so that the host can
// treat them as a single edit.
bool AudioEffectX::beginEdit(VstInt32 index)
{
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

VstInt32 AudioEffectX::canHostDo(const char* text)
{
    return static_cast<VstInt32>(callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height)
{
    // Without a host canHostDo gives 0 and the request is never sent. Otherwise width travels in
    // index and height in value, so 640 by 480 goes out as index 640, value 480.
    if (canHostDo("sizeWindow") == 0)
        return false;
    return callHost(audioMasterSizeWindow, width, height) != 0;
}
