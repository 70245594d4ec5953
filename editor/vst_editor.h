#pragma once
// The editor under VST2: the effect's AEffEditor, forwarding the host's
// effEdit… requests to the product's editor (editor/controlsgui_editor.h),
// which sees the effect only through its port. Owned by the effect
// (setEditor), deleted before the effect's own members. The effect makes
// it through createEditorBinding (shell/editor_binding.h), so the shell
// includes nothing of the editor.
#include "editor/controlsgui_editor.h"
#include "shell/editor_binding.h"
#include "vst2/audioeffect.h"

namespace kv {

class VstEditor final : public EditorBinding {
public:
    // Attaches itself to `effect`; the editor reads and writes `port`.
    VstEditor(AudioEffect& effect, EffectPort& port);

    // The editor's rectangle at the origin, known before open; true.
    bool getRect(ERect** rect) override;
    bool open(void* parentWindow) override;
    // True while the editor's frame has its window in the host's parent.
    bool hasWindow() const override;
    void close() override;
    void idle() override;
    bool onKeyDown(VstKeyCode& keyCode) override;
    bool onKeyUp(VstKeyCode& keyCode) override;
    // Stores the kit-wide knob mode; true.
    bool setKnobMode(VstInt32 mode) override;
    void setParameter(VstInt32 index, float value) override;
    bool writeScreenshot(const char* path) override { return ui.writeScreenshot(path); }
    const char* readoutText() const override { return ui.getReadoutText(); }
    bool controlValue(int index, float& value) const override;

    ControlsguiEditor& editor() { return ui; }

private:
    ControlsguiEditor ui;
    ERect rect{0, 0, 0, 0};
};

} // namespace kv
