#pragma once
// The plug-in's editor: a fixed 1000 x 700 picture of the front panel with
// its knobs, switches, lamps, needle meters, the small dry/wet knob, the
// corner sheens, text labels, the readout line and the four preset buttons.
//
// Life: the effect creates the editor at the end of its own construction
// and deletes it last. The background bitmap lives as long as the editor;
// open() builds a frame and every view inside the host's window, close()
// destroys them. View pointers below are non-owning and valid only while
// the frame exists (getFrame() != nullptr).
//
// Threads: open, close, idle and valueChanged run on a host GUI thread.
// setParameter comes on whatever thread set the parameter (automation runs
// on the audio thread): on the thread that opened the editor it moves the
// control at once; on any other it only marks the index in an atomic mask
// and the next idle moves the control. No other thread ever touches a view.
#include "editor/autogain.h"
#include "editor/readout.h"
#include "guikit/vstgui.h"
#include "presets/preset_commands.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace kv {

class Controlsgui;
class RoruVavo_VectorKnob;
class RoruVavo_StaticVectorImage;

class ControlsguiEditor : public AEffGUIEditor, public kvgui::IControlListener {
public:
    // Attaches itself to the effect (which owns it from then on), loads the
    // background and fixes the editor rectangle; opens no window.
    explicit ControlsguiEditor(Controlsgui* effect);
    ~ControlsguiEditor() override;

    bool open(void* ptr) override;
    void close() override;
    // Applies parameter changes that came from other threads, lets the kit
    // handle events and redraw, names the control under the pointer at most
    // once a second, refreshes meters and calibration at most every 60 ms.
    void idle() override;
    void setParameter(VstInt32 index, float value) override;

    void valueChanged(kvgui::CControl* control) override;

    // Draws the editor as it stands (opening it off-screen when it is
    // closed, with one idle so the meters show the latest readings) and
    // writes the picture as PNG. Virtual so that a tool holding the effect
    // through AEffect::object reaches the plug-in's own code. GUI thread.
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
    Controlsgui* getControlsgui() const { return controlsgui; }
    const char* getReadoutText() const { return readoutText; }
    const AutoGainCalibration& getCalibration() const { return calibration; }

    static constexpr int kWidth = 1000;  // used when the background image is missing
    static constexpr int kHeight = 700;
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

    Controlsgui* controlsgui;
    kvgui::CBitmap* backgroundBitmap = nullptr;
    kvgui::CRect frameSize;
    char titleText[kLabelTextSize] = {};
    char webText[kLabelTextSize] = {};
    char makerText[kLabelTextSize] = {};
    char readoutText[kLabelTextSize] = {};
    char dryWetText[kLabelTextSize] = {};
    kvgui::CControl* paramControls[11] = {};

    std::uint32_t lastReadoutTick = 0;
    AutoGainCalibration calibration;
    bool inEditorIdle = false;

    // LOAD, SAVE, COPY and PASTE, seeing the effect through its port and
    // the editor through this link.
    class EffectLink : public EffectPort {
    public:
        explicit EffectLink(Controlsgui& effect) : effect(effect) {}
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
    class PresetLink : public presets::PresetView {
    public:
        explicit PresetLink(ControlsguiEditor& editor) : editor(editor) {}
        void showMessage(const char* text) override { editor.showMessage(text); }
        void requestCalibration() override { editor.requestCalibration(); }
        kvgui::CFrame* getFrame() const override { return editor.getFrame(); }

    private:
        ControlsguiEditor& editor;
    };
    EffectLink effectLink{*controlsgui};
    PresetLink presetLink{*this};
    presets::PresetCommands presetCommands{effectLink, presetLink};

    // The thread that opened the editor, and the parameter indices (bits 0
    // to 10) set from other threads since the controls last followed them.
    std::atomic<std::thread::id> guiThread{};
    std::atomic<std::uint32_t> pendingParameters{0};
};

} // namespace kv
