#include "shell/controlsgui.h"

#include "base/text.h"
#include "shell/editor_binding.h"
#include "shell/identity.h"
#include "shell/private_request.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kv {

namespace {
bool validIndex(VstInt32 index) { return index >= 0 && index < kNumParams; }

// The interface reserves 8 bytes for a parameter text, but our longest names
// ("RightGrid", "Sidechain") need 10 with the terminator; hosts pass larger
// buffers, and the names are written in full.
constexpr std::size_t kParamNameCapacity = 10;
} // namespace

ControlsguiProgram::ControlsguiProgram()
{
    for (int i = 0; i < kNumParams; ++i)
        params[i] = kParamTable[static_cast<std::size_t>(i)].defaultValue;
    std::memset(name, 0, sizeof name);
    copyText(name, sizeof name, "Default");
}

Controlsgui::Controlsgui(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams)
{
    programs = new ControlsguiProgram[kNumPrograms];
    if (audioMaster) {
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing(true);
        setUniqueID(kUniqueId);
        setInitialDelay(kLatencySamples);
    }
    if (programs)
        loadProgram(0);
    initDsp();
    suspend();
    // The editor binding attaches itself to the effect (setEditor), which
    // owns it from here on and reports effFlagsHasEditor; none in a build
    // without the kit.
    createEditorBinding(*this, port);
}

Controlsgui::~Controlsgui()
{
    // The editor goes first: it holds the port, a member of this object.
    delete editor;
    editor = nullptr;
    delete[] programs;
    programs = nullptr;
}

void Controlsgui::initDsp() { engine.initDsp(); }

void Controlsgui::suspend() { engine.suspend(); }

void Controlsgui::resume()
{
    engine.resume();
    AudioEffectX::resume();
}

void Controlsgui::setSampleRate(float rate)
{
    AudioEffectX::setSampleRate(rate);
    engine.setSampleRate(rate);
}

void Controlsgui::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    if (sampleFrames > 0 && (!inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] ||
                             !outputs[1]))
        return;
    // One snapshot of the live values per block.
    dsp::BlockParams p;
    p.gain = paramValues[kGain];
    p.volume = paramValues[kVolume];
    p.attack = paramValues[kAttack];
    p.release = paramValues[kRelease];
    p.ratio = paramValues[kRatio];
    p.leftGrid = paramValues[kLeftGrid];
    p.rightGrid = paramValues[kRightGrid];
    p.dryWet = paramValues[kDryWet];
    p.power = paramValues[kPower];
    p.autogain = paramValues[kAutogain];
    p.sidechain = paramValues[kSidechain];
    engine.processReplacing(inputs, outputs, sampleFrames, p);
}

void Controlsgui::setParameter(VstInt32 index, float value)
{
    if (!validIndex(index))
        return;
    programs[curProgram].params[index] = value;
    paramValues[index] = value;
    if (editor)
        editor->setParameter(index, value);
}

float Controlsgui::getParameter(VstInt32 index)
{
    return validIndex(index) ? paramValues[index].load() : 0.0f;
}

void Controlsgui::loadProgram(VstInt32 program)
{
    if (program < 0 || program >= kNumPrograms)
        return;
    curProgram = program;
    for (VstInt32 i = 0; i < kNumParams; ++i)
        setParameter(i, programs[curProgram].params[i]);
}

void Controlsgui::storeProgram()
{
    for (int i = 0; i < kNumParams; ++i)
        programs[curProgram].params[i] = paramValues[i].load();
}

void Controlsgui::setProgram(VstInt32 program)
{
    if (program < 0 || program >= kNumPrograms)
        return;
    storeProgram();
    loadProgram(program);
}

void Controlsgui::setProgramName(char* name)
{
    // The host's text may be longer than the 23 characters a name holds:
    // read no further than that and keep the name terminated.
    if (!name)
        return;
    ControlsguiProgram& p = programs[curProgram];
    copyText(p.name, sizeof p.name, std::string_view(name, strnlen(name, sizeof p.name - 1)));
}

void Controlsgui::getProgramName(char* name)
{
    if (name)
        copyText(name, kVstMaxProgNameLen, programs[curProgram].name);
}

bool Controlsgui::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text)
{
    if (!text || index < 0 || index >= kNumPrograms)
        return false;
    const char* name = programs[index].name;
    if (std::memcmp(name, "Init", 5) == 0) {
        char number[16];
        copyText(text, kVstMaxProgNameLen, name);
        appendText(text, kVstMaxProgNameLen, " ");
        formatFixed(number, sizeof number, index + 1, 0);
        appendText(text, kVstMaxProgNameLen, number);
    } else {
        copyText(text, kVstMaxProgNameLen, name);
    }
    return true;
}

void Controlsgui::getParameterDisplay(VstInt32 index, char* text)
{
    if (!text)
        return;
    if (!validIndex(index)) {
        copyText(text, kVstMaxParamStrLen, "-");
        return;
    }
    // "%.3f" of the stored value, never more than the 8 bytes the interface
    // grants, whatever the value.
    formatFixed(text, kVstMaxParamStrLen, paramValues[index].load(), 3);
}

void Controlsgui::getParameterName(VstInt32 index, char* text)
{
    if (text)
        copyText(text, kParamNameCapacity, paramName(index));
}

bool Controlsgui::string2parameter(VstInt32 index, char* text)
{
    // A value typed into a host's generic control: a plain number in the
    // parameter's own 0..1 scale, as the display shows it, in any locale.
    // Surrounding white space is fine; anything else is not a number.
    constexpr std::size_t kLongestText = 256; // far beyond any typed value
    if (!validIndex(index) || !text)
        return false;
    const std::string_view typed(text, strnlen(text, kLongestText));
    if (typed.size() == kLongestText)
        return false;
    double number = 0.0;
    std::size_t used = parseNumber(typed, number);
    if (used == 0 || !std::isfinite(number))
        return false;
    for (; used < typed.size(); ++used)
        if (typed[used] != ' ' && (typed[used] < '\t' || typed[used] > '\r'))
            return false;
    const float value = number > 0.0 ? (number < 1.0 ? static_cast<float>(number) : 1.0f) : 0.0f;
    setParameter(index, value);
    return true;
}

VstInt32 Controlsgui::processEvents(VstEvents*)
{
    // MIDI is accepted (hosts route it more readily to effects that take it)
    // but nothing in the sound depends on it.
    return 1;
}

bool Controlsgui::getEffectName(char* name)
{
    copyText(name, kVstMaxEffectNameLen, kProductName);
    return true;
}

bool Controlsgui::getVendorString(char* text)
{
    copyText(text, kVstMaxVendorStrLen, kMakerWeb);
    return true;
}

bool Controlsgui::getProductString(char* text)
{
    copyText(text, kVstMaxProductStrLen, kProductName);
    return true;
}

VstInt32 Controlsgui::canDo(const char* text)
{
    if (!text)
        return -1;
    if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
        return 1;
    return -1;
}

float Controlsgui::Port::getParameter(int index) const { return effect.getParameter(index); }
void Controlsgui::Port::setParameter(int index, float value) { effect.setParameter(index, value); }

void Controlsgui::Port::setParameterAutomated(int index, float value)
{
    effect.setParameterAutomated(index, value);
}

void Controlsgui::Port::beginEdit(int index) { effect.beginEdit(index); }
void Controlsgui::Port::endEdit(int index) { effect.endEdit(index); }

MeterRecord Controlsgui::Port::meters() const
{
    return {effect.getGainReductionLeft(), effect.getGainReductionRight(), effect.getInputLevel(),
            effect.getOutputLevel()};
}

void Controlsgui::Port::getProgramName(char* text, std::size_t size) const
{
    if (text && size > 0)
        copyText(text, size, effect.programs[effect.curProgram].name);
}

float Controlsgui::getGainReductionLeft() { return engine.getGainReductionLeft(); }
float Controlsgui::getGainReductionRight() { return engine.getGainReductionRight(); }
float Controlsgui::getInputLevel() { return engine.getInputLevel(); }
float Controlsgui::getOutputLevel() { return engine.getOutputLevel(); }

namespace {
// The caller's record when it is at least as large as ours.
template <typename Record>
Record* privateRecord(void* ptr)
{
    if (!ptr)
        return nullptr;
    std::int32_t size = 0;
    std::memcpy(&size, ptr, sizeof size);
    return size >= static_cast<std::int32_t>(sizeof(Record)) ? static_cast<Record*>(ptr) : nullptr;
}
} // namespace

VstIntPtr Controlsgui::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float)
{
    if (index != request::kPrivateTag)
        return 0;
    // Only createEditorBinding sets the editor.
    auto* own = static_cast<EditorBinding*>(editor);
    switch (value) {
    case request::kOpIdentify:
        if (auto* r = privateRecord<request::IdentifyRecord>(ptr)) {
            r->version = request::kPrivateVersion;
            copyText(r->product, sizeof r->product, request::kPrivateProduct);
            return request::kPrivateAnswer;
        }
        return 0;
    case request::kOpMeters:
        if (auto* r = privateRecord<request::MeterRecord>(ptr)) {
            r->gainReductionLeft = getGainReductionLeft();
            r->gainReductionRight = getGainReductionRight();
            r->inputLevel = getInputLevel();
            r->outputLevel = getOutputLevel();
            return request::kPrivateAnswer;
        }
        return 0;
    case request::kOpScreenshot: {
        auto* r = privateRecord<request::ScreenshotRecord>(ptr);
        if (!r || !std::memchr(r->path, '\0', sizeof r->path) || r->path[0] == '\0')
            return 0;
        return own && own->writeScreenshot(r->path) ? request::kPrivateAnswer : 0;
    }
    case request::kOpReadout: {
        auto* r = privateRecord<request::ReadoutRecord>(ptr);
        if (!r || !own)
            return 0;
        copyText(r->text, sizeof r->text, own->readoutText());
        return request::kPrivateAnswer;
    }
    case request::kOpControl: {
        auto* r = privateRecord<request::ControlRecord>(ptr);
        float shown = 0.0f;
        if (!r || !own || !own->controlValue(r->index, shown))
            return 0;
        r->value = shown;
        return request::kPrivateAnswer;
    }
    default:
        return 0;
    }
}

} // namespace kv
