#pragma once
// Binding of the kit to the VST 2.4 editor interface, for an editor that
// is itself the effect's AEffEditor (its own library, kv_guikit_vst2: the
// rest of the kit knows no plug-in interface).
//
// An effect's editor derives from AEffGUIEditor. Its open(parent) calls
// AEffGUIEditor::open first (which records the parent and closes a frame
// left open by a repeated open), builds a CFrame(rect, parent, this) with
// its views, and stores it in `frame`; its close() sets `frame` to null and
// forgets the frame. The binding reports beginEdit/endEdit with the
// control's tag to the host around every mouse gesture on a control.
#include "guikit/cclipboard.h"
#include "guikit/cframe.h"
#include "guikit/editor_interface.h"
#include "vst2/audioeffect.h"


class AEffGUIEditor : public AEffEditor, public kvgui::VSTGUIEditorInterface {
public:
    // Attaches itself to the effect as its editor (the effect owns it then).
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    // Hands the host `rect` (the editor's size); true.
    bool getRect(ERect** rect) override;
    // Records the host's parent window; true.
    bool open(void* ptr) override;
    // True while the frame has its window in the host's parent.
    bool hasWindow() const override { return frame && frame->isWindowed(); }
    // Releases a frame the derived editor left behind; forgets the parent.
    void close() override;
    // Lets the frame drain its window's events and redraw dirty views.
    // Does nothing without a frame, and nothing when re-entered (a host may
    // call it back from inside audioMasterIdle).
    void idle() override;
    // Keys from the host (effEditKeyDown/Up) go to the frame's focus view.
    bool onKeyDown(VstKeyCode& keyCode) override;
    bool onKeyUp(VstKeyCode& keyCode) override;
    // Stores the kit-wide knob mode; true.
    bool setKnobMode(VstInt32 mode) override;
    void setParameter(VstInt32 index, float value) override { (void)index; (void)value; }

    bool beginEdit(kvgui::int32 index) override;
    bool endEdit(kvgui::int32 index) override;
    // Redraws the frame (dropping its input) and calls the host's idle.
    void doIdleStuff() override;

    AudioEffect* getEffect() const { return effect; }
    void* getSystemWindow() const { return systemWindow; }
    bool isInIdle() const { return inIdle; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
    ERect rect{0, 0, 0, 0};

private:
    kvgui::CClipboardUser clipboardUser; // the clipboard outlives the window
    bool inIdle = false;
    bool inIdleStuff = false;
};
