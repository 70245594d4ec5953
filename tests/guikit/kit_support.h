#pragma once
// Test helpers for the GUI kit: generated PNG strips served as resources,
// a small effect with an editor made of kit controls, and an entry point so
// the recording host can drive it through the AEffect record.
#include "guikit/aeffguieditor.h"
#include "guikit/vstgui.h"
#include "vst2/host.h"

#include <cairo.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kittest {

using namespace kvgui;

// PNG bytes of a vertical strip of `frames` frames of w x h, frame i filled
// with colourOf(i) (opaque).
std::vector<unsigned char> makeStrip(int w, int h, int frames, CColor (*colourOf)(int));
// Frame i of a test strip: a colour that encodes i.
CColor stripColour(int frame);
// Registers PNG bytes under a resource id for the kit (process-wide).
void addResource(int id, std::vector<unsigned char> bytes);
// Installs the test resource provider.
void useTestResources();

struct Report {
    int32 tag;
    float value;
};

// Parameters 0..3: tags of the editor's knob strip, on/off, kick button, vector knob.
class TestEffect : public AudioEffectX {
public:
    explicit TestEffect(audioMasterCallback master);
    void processReplacing(float**, float**, VstInt32) override {}
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    float params[4] = {0.5f, 0.0f, 0.0f, 0.25f};
};

class TestEditor : public AEffGUIEditor, public IControlListener {
public:
    static constexpr int kStripId = 9001;
    static constexpr int kFrames = 9;
    static constexpr int kStripW = 40;
    static constexpr int kStripH = 30;
    static constexpr int kButtonId = 9002;

    explicit TestEditor(TestEffect* effect);
    bool open(void* ptr) override;
    void close() override;
    void setParameter(VstInt32 index, float value) override;
    void valueChanged(CControl* control) override;

    std::vector<Report> reports;
    CAnimKnob* knob = nullptr;       // tag 0 at (20, 20)
    COnOffButton* onOff = nullptr;   // tag 1 at (80, 20)
    CTextButton* kick = nullptr;     // tag 2 at (20, 70, 80, 90)
    CKnob* vectorKnob = nullptr;     // tag 3 at (100, 70, 124, 94)
    int opens = 0;
    std::function<void(int32)> onReport; // e.g. to run a modal dialog
};

constexpr int kEditorWidth = 160;
constexpr int kEditorHeight = 110;

// Entry point for vst2host::Host::instantiate.
AEffect* testEntry(audioMasterCallback master);
TestEffect* effectOf(AEffect* e);
TestEditor* editorOf(AEffect* e);

// Counts of host opcodes in a log, in order, filtered to begin/automate/end.
std::vector<std::pair<VstInt32, VstInt32>> editCalls(const vst2host::Host& host);

} // namespace kittest
