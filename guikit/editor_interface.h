#pragma once
// What the kit asks of the editor that owns a frame: edit gestures to
// report, the knob mode, idling during a modal wait. Free of any plug-in
// interface, so an editor built on the kit can sit under any wrapper (the
// VST2 binding in aeffguieditor.h is one).
#include "guikit/cbase.h"

namespace kvgui {

class CFrame;

// The kit-wide knob mode (CKnobBase::Mode); applies to every knob in the process.
void setKnobMode(int32 mode);
int32 getKnobMode();

class VSTGUIEditorInterface {
public:
    virtual ~VSTGUIEditorInterface() = default;
    // Keeps the window drawn while the kit waits (modal dialogs).
    virtual void doIdleStuff() {}
    virtual int32 getKnobMode() const { return kvgui::getKnobMode(); }
    // A mouse gesture on the control with this tag starts and ends.
    virtual bool beginEdit(int32 index) { (void)index; return false; }
    virtual bool endEdit(int32 index) { (void)index; return false; }
    CFrame* getFrame() const { return frame; }

protected:
    CFrame* frame = nullptr;
};

} // namespace kvgui
