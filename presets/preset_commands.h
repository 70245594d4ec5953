#pragma once
// The four preset buttons: LOAD and SAVE move the preset text through a
// file chosen in a modal dialog, COPY and PASTE through the clipboard.
//
// The commands see the effect only through its port (kv::EffectPort) and
// the editor only through PresetView, so they run (and are tested) without
// either. Everything happens on the GUI thread, synchronously inside the
// button's change report.
#include "guikit/cclipboard.h"
#include "presets/preset_text.h"
#include "shell/effect_port.h"

#include <cstddef>
#include <string>

namespace kvgui {
class CFrame;
class CNewFileSelector;
} // namespace kvgui

namespace kv::presets {

// Button tags (base/params.h, with the editor's other tags).
using kv::kLoadTag;
using kv::kSaveTag;
using kv::kCopyTag;
using kv::kPasteTag;

constexpr std::size_t kPresetPathSize = 1000; // up to 999 bytes of UTF-8 and the terminator

inline constexpr const char* kFileTypeDescription = "Kestrovalin";
inline constexpr const char* kFileTypeExtension = "kvx";
inline constexpr const char* kLoadTitle = "Choose A Preset File To Load";
inline constexpr const char* kSaveTitle = "Choose A Preset File To Save";
inline constexpr const char* kCopiedMessage = "Preset to Clipboard";
inline constexpr const char* kCopyFailedMessage = "Failed To Clipboard";
inline constexpr const char* kPastedMessage = "Preset From Clipboard";
inline constexpr const char* kPasteFailedMessage = "Failed From Clipboard";
inline constexpr const char* kSaveFailedMessage = "Failed To Save";
inline constexpr const char* kNoDialogMessage = "Install zenity or kdialog";
// Where the user's presets live, below the platform's data folder
// (userfiles::dataHome): two folder names.
inline constexpr const char* kPresetsFolderParent = "Kestrovalin";
inline constexpr const char* kPresetsFolderName = "presets";

// What the commands need from the editor besides the effect.
class PresetView {
public:
    virtual ~PresetView() = default;
    // Shows a text in the readout line.
    virtual void showMessage(const char* text) = 0;
    // Asks the AutoGain calibration to start over.
    virtual void requestCalibration() = 0;
    // The frame the dialogs belong to; may be null (the dialogs still run).
    // Const, like the kit editor's own getFrame, which an editor deriving
    // from both overrides with one function.
    virtual kvgui::CFrame* getFrame() const = 0;
};

class PresetCommands {
public:
    PresetCommands(EffectPort& effect, PresetView& view);
    ~PresetCommands();
    PresetCommands(const PresetCommands&) = delete;
    PresetCommands& operator=(const PresetCommands&) = delete;

    // A preset button reported `value`: runs its command when the value is
    // above 0.5 (the press of a click, not the spring-back to 0). True when
    // tag is one of the four buttons, whether or not a command ran.
    bool run(int tag, float value);

    // Both dialogs open in the folder that the last LOAD or SAVE of any
    // instance in this process chose a file in, else in the user's presets
    // folder (which SAVE creates), else in the home folder. With no dialog
    // program on the system both only say what to install.
    //
    // Choose a file and apply the preset in it, values limited to [0, 1].
    // Only regular files are read (never waiting on a pipe or device), at
    // most one field's worth. No message. Afterwards, even when cancelled
    // or failed, asks for a calibration if AutoGain is on.
    void load();
    // Choose a file and write the current parameters into it (".kvx" is
    // appended when the path does not contain it). The dialog proposes the
    // name last loaded or saved by this instance, else one made from the
    // program name. Also puts the text on the clipboard. The file is
    // replaced whole or not at all; a failure says "Failed To Save". Never
    // a calibration.
    void save();

    // The user's presets folder (it may not exist yet); empty if the
    // platform names no data folder.
    static std::string presetsFolder();
    // The folder the next dialog of the process opens in (see above), and a
    // way back to the start (for tests).
    static std::string lastFolder();
    static void forgetLastFolder();
    // Put the current parameters on the clipboard and say so (or say that
    // the clipboard could not be set).
    void copy();
    // Apply the preset on the clipboard, say whether that worked, and ask
    // for a calibration if AutoGain is on.
    void paste();

    // The text last produced from the parameters (SAVE writes it).
    char presetText[kPresetTextSize] = {};
    // The text last read from a file or the clipboard (what the parser read).
    char presetInput[kPresetTextSize] = {};
    // The path last chosen in a dialog, with ".kvx" when SAVE appended it;
    // empty when the dialog's path did not fit.
    char presetPath[kPresetPathSize] = {};
    // What the last parse left.
    ParsedPreset parsed;
    // The dialog of the command in progress; null between commands.
    kvgui::CNewFileSelector* fileSelector = nullptr;

private:
    // Writes presetText from parameters 0..10 and hands it to the clipboard;
    // false if the clipboard could not be set.
    bool produceText();
    void applyParsed();
    // Creates fileSelector for the preset file type; false if none.
    bool createSelector(bool forSave);
    // Runs it; the confirmed path (owned by the selector), or null.
    const char* runSelector();
    void releaseSelector();
    // Copies a chosen path into presetPath; false (and an empty field) if
    // it does not fit.
    bool takePath(const char* path);
    // Says what to install when no dialog can be shown; false then.
    bool dialogAvailable();
    // The folder a dialog starts in; SAVE creates the presets folder.
    static std::string startFolder(bool forSave);
    std::string proposedSaveName() const;
    bool autoGainOn();

    EffectPort& effect;
    PresetView& view;
    // Keeps our clipboard text served to other programs while we exist.
    kvgui::CClipboardUser clipboardUser;
};

} // namespace kv::presets
