// A foreign stereo plug-in for the render tool's tests: it halves its input,
// carries our unique id and answers 1 to every request it does not know,
// the private request included. The tool must not take it for ours.
#include "vst2/aeffect.h"

#include <cstring>

namespace {

VstIntPtr dispatch(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case effGetParamName:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), index == 0 ? "Level" : "");
        return 0;
    case effGetParamDisplay:
    case effGetParamLabel:
    case effGetProgramName:
        if (ptr)
            static_cast<char*>(ptr)[0] = '\0';
        return 0;
    case effGetChunk:
    case effSetChunk:
    case effClose:
    case effOpen:
    case effMainsChanged:
    case effSetSampleRate:
    case effSetBlockSize:
        return 0;
    default:
        return 1;
    }
}

void process(AEffect*, float** in, float** out, VstInt32 frames)
{
    for (int c = 0; c < 2; ++c)
        for (VstInt32 k = 0; k < frames; ++k)
            out[c][k] = 0.5f * in[c][k];
}

void setParameter(AEffect*, VstInt32, float) {}
float getParameter(AEffect*, VstInt32) { return 0.5f; }

AEffect record;

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    std::memset(&record, 0, sizeof record);
    record.magic = kEffectMagic;
    record.dispatcher = dispatch;
    record.setParameter = setParameter;
    record.getParameter = getParameter;
    record.numPrograms = 1;
    record.numParams = 1;
    record.numInputs = 2;
    record.numOutputs = 2;
    record.flags = effFlagsCanReplacing;
    record.uniqueID = fourCharCode('\0', 'K', 'V', 'X');
    record.processReplacing = process;
    return &record;
}
