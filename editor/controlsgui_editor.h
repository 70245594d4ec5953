#pragma once
// The plug-in's editor: a fixed 1000 x 700 picture of the front panel with
// its knobs, switches, lamps, needle meters, the small dry/wet knob, the
// corner sheens, text labels, the readout line and the four preset buttons.
//
// It sees the effect only through kv::EffectPort (shell/effect_port.h) and
// draws with the kit; it knows no plug-in interface. A wrapper owns it and
// drives it, on the host's GUI thread:
//   ControlsguiEditor editor(port);            // loads the background
//   editor.getWidth(), getHeight()              // the size, before open too
//   editor.open(parentWindow)                   // X11 Window / HWND as void*;
//                                               // null: off-screen only
//   editor.idle()                               // 30 to 60 times a second
//   editor.setParameter(index, value)           // after the host set one
//   editor.close()                              // before the parent goes
// The VST2 wrapper (editor/vst_editor.h) forwards the host's effEdit…
// requests so and adds the host's idle call during modal dialogs
// (setModalIdle). An LV2 UI does the same: an EffectPort of its own over
// write_function (set, begin/end edit) and port_event (the values and the
// meter record it keeps), ControlsguiEditor over that port, open() in
// instantiate with the parent of the host's ui:parent feature, idle() from
// the ui:idleInterface, setParameter() from port_event, close() and
// deletion in cleanup. It links kv_editor (kit, presets, editor logic),
// never vst2/ or the shell.
//
// Life: the background bitmap lives as long as the editor; open() builds a
// frame and every view inside the host's window, close() destroys them.
// View pointers below are non-owning and valid only while the frame exists
// (getFrame() != nullptr). The port must outlive the editor.
//
// Threads: open, close, idle and valueChanged run on a host GUI thread.
// setParameter comes on whatever thread set the parameter (automation runs
// on the audio thread): on the thread that opened the editor it moves the
// control at once; on any other it only marks the index in an atomic mask
// and the next idle moves the control. No other thread ever touches a view.
#include "base/params.h"
#include "editor/autogain.h"
#include "editor/readout.h"
#include "guikit/vstgui.h"
#include "presets/preset_commands.h"
#include "resources/panel_layout.h"
#include "shell/effect_port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace kv {

class RoruVavo_VectorKnob;
class RoruVavo_StaticVectorImage;

class ControlsguiEditor : public kvgui::VSTGUIEditorInterface, public kvgui::IControlListener {
public:
    // Loads the background and fixes the editor's size; opens no window.
    explicit ControlsguiEditor(EffectPort& effect);
    ~ControlsguiEditor() override;
    ControlsguiEditor(const ControlsguiEditor&) = delete;
    ControlsguiEditor& operator=(const ControlsguiEditor&) = delete;

    // The editor's size in pixels (the background's, or 1000 x 700).
    int getWidth() const { return width; }
    int getHeight() const { return height; }

    // Builds the frame and its views inside `parent` (null: off-screen),
    // every control at the port's current value. A second open replaces
    // the first window. True.
    bool open(void* parent);
    // Destroys the frame and its views; the editor can open again.
    void close();
    // Applies parameter changes that came from other threads, lets the kit
    // handle events and redraw, names the control under the pointer at most
    // once a second, refreshes meters and calibration at most every 60 ms.
    // Does nothing when re-entered.
    void idle();
    // The effect's parameter `index` changed (the control shows the port's
    // stored value; `value` is not read). Any thread.
    void setParameter(int index, float value);
    // Keys the host passes on (the frame's focus view gets them).
    bool onKeyDown(VstKeyCode& keyCode);
    bool onKeyUp(VstKeyCode& keyCode);
    // What the wrapper's host wants called while a modal dialog waits
    // (VST2: audioMasterIdle); none by default.
    void setModalIdle(std::function<void()> hostIdle) { modalIdle = std::move(hostIdle); }
    // The parent window of the open editor (null when closed or off-screen).
    void* getSystemWindow() const { return systemWindow; }

    // --- the kit's requests ----------------------------------------------
    // A gesture on a control: begin/end edit of its tag through the port.
    bool beginEdit(kvgui::int32 index) override;
    bool endEdit(kvgui::int32 index) override;
    // Redraws the frame (dropping its input) and runs the modal idle.
    void doIdleStuff() override;

    void valueChanged(kvgui::CControl* control) override;

    // Draws the editor as it stands (opening it off-screen when it is
    // closed, with one idle so the meters show the latest readings) and
    // writes the picture as PNG. Tools reach it through the plug-in's
    // private request (shell/private_request.h). GUI thread.
    virtual bool writeScreenshot(const char* path);

    // --- for the preset commands (LOAD, SAVE, COPY, PASTE) ---------------
    // Runs the command of a preset button (tags 20 to 23); valueChanged
    // calls it only for a button value above 0.5, so a click runs it once.
    void onPresetCommand(kvgui::int32 tag);
    // Shows a message in the readout line. While the editor is closed only
    // the text field changes; the next open starts from "---" again.
    void showMessage(const char* text);
    // Asks the AutoGain calibration to start over at the next meter refresh.
    void requestCalibration() { calibration.request(); }
    // AutoGain is on when parameter 9 is above 0.5.
    bool isAutoGainOn() const;
    EffectPort& getEffect() const { return effect; }
    const char* getReadoutText() const { return readoutText; }
    const AutoGainCalibration& getCalibration() const { return calibration; }

    static constexpr int kWidth = panel::kWidth; // used when the background image is missing
    static constexpr int kHeight = panel::kHeight;
    static constexpr std::uint32_t kReadoutIntervalMs = 1000;

    // --- views (non-owning, valid while open) -----------------------------
    RoruVavo_StaticVectorImage* panelTopLeft = nullptr;
    RoruVavo_StaticVectorImage* panelBottomRight = nullptr;
    RoruVavo_StaticVectorImage* panelBottomLeft = nullptr;
    RoruVavo_StaticVectorImage* panelTopRight = nullptr;
    kvgui::CTextLabel* titleLabel = nullptr;
    kvgui::CTextLabel* webLabel = nullptr;
    kvgui::CTextLabel* makerLabel = nullptr;
    kvgui::CTextLabel* readoutLabel = nullptr;
    kvgui::CAnimKnob* gainKnob = nullptr;
    kvgui::CAnimKnob* volumeKnob = nullptr;
    kvgui::CAnimKnob* attackKnob = nullptr;
    kvgui::CAnimKnob* releaseKnob = nullptr;
    kvgui::CAnimKnob* ratioKnob = nullptr;
    kvgui::CAnimKnob* leftGridKnob = nullptr;
    kvgui::CAnimKnob* rightGridKnob = nullptr;
    kvgui::CAnimKnob* leftMeter = nullptr;
    kvgui::CAnimKnob* rightMeter = nullptr;
    kvgui::COnOffButton* autogainButton = nullptr;
    kvgui::COnOffButton* powerButton = nullptr;
    kvgui::CAnimKnob* sidechainSwitch = nullptr;
    kvgui::CTextButton* loadButton = nullptr;
    kvgui::CTextButton* saveButton = nullptr;
    kvgui::CTextButton* copyButton = nullptr;
    kvgui::CTextButton* pasteButton = nullptr;
    kvgui::CTextLabel* dryWetLabel = nullptr;
    RoruVavo_VectorKnob* dryWetKnob = nullptr;

    // The control of parameter index 0 to 10 (null when closed or none).
    kvgui::CControl* controlForParameter(int index) const;

private:
    class Meters;
    friend class Meters;

    void buildViews(kvgui::CFrame* target);
    void clearViewPointers();
    void applyPendingParameters();
    void hoverReadout(std::uint32_t now);
    void setReadout(int tag, float value, ReadoutUse use);
    bool onGuiThread() const;

    EffectPort& effect;
    kvgui::CBitmap* backgroundBitmap = nullptr;
    int width = kWidth;
    int height = kHeight;
    void* systemWindow = nullptr;
    std::function<void()> modalIdle;
    kvgui::CClipboardUser clipboardUser; // the clipboard outlives the window
    kvgui::CRect frameSize;
    char titleText[kLabelTextSize] = {};
    char webText[kLabelTextSize] = {};
    char makerText[kLabelTextSize] = {};
    char readoutText[kLabelTextSize] = {};
    char dryWetText[kLabelTextSize] = {};
    kvgui::CControl* paramControls[kNumLiveParams] = {};

    std::uint32_t lastReadoutTick = 0;
    AutoGainCalibration calibration;
    bool inEditorIdle = false;
    bool inFrameIdle = false; // the frame is handling events (or a modal wait)
    bool inModalIdle = false;

    // LOAD, SAVE, COPY and PASTE, seeing the effect through its port and
    // the editor through this link.
    class PresetLink : public presets::PresetView {
    public:
        explicit PresetLink(ControlsguiEditor& editor) : editor(editor) {}
        void showMessage(const char* text) override { editor.showMessage(text); }
        void requestCalibration() override { editor.requestCalibration(); }
        kvgui::CFrame* getFrame() const override { return editor.getFrame(); }

    private:
        ControlsguiEditor& editor;
    };
    PresetLink presetLink{*this};
    presets::PresetCommands presetCommands{effect, presetLink};

    // The thread that opened the editor, and the parameter indices (bits 0
    // to 10) set from other threads since the controls last followed them.
    std::atomic<std::thread::id> guiThread{};
    std::atomic<std::uint32_t> pendingParameters{0};
};

} // namespace kv
