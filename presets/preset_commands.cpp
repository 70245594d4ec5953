#include "presets/preset_commands.h"

#include "base/text.h"
#include "guikit/cfileselector.h"
#include "guikit/userfiles.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace kv::presets {

namespace {

const char kDottedExtension[] = ".kvx";

// The folder of the last file a LOAD or SAVE chose, for every instance in
// the process (editors may run on GUI threads of their own).
std::mutex lastFolderLock;
std::string lastFolderUsed;

void rememberFolderOf(const char* path)
{
    std::string folder = kvgui::userfiles::folderOf(path);
    if (folder.empty())
        return;
    std::lock_guard<std::mutex> hold(lastFolderLock);
    lastFolderUsed = std::move(folder);
}

// A program name as a file name: no separators, wildcards, control
// characters or leading dots (a hidden file) or trailing dots and spaces
// (which Windows drops).
std::string fileNameFrom(const char* text)
{
    std::string name;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool bad = c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
        name.push_back(bad ? '_' : static_cast<char>(c));
    }
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos)
        return {};
    name.erase(0, first);
    name.erase(name.find_last_not_of(". ") + 1);
    return name;
}

// Runs f when the scope ends, however it ends.
template <class F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
};
template <class F>
AtExit(F) -> AtExit<F>; // aggregate deduction, for compilers without it

} // namespace

PresetCommands::PresetCommands(EffectPort& effect, PresetView& view) : effect(effect), view(view) {}

PresetCommands::~PresetCommands() { releaseSelector(); }

bool PresetCommands::run(int tag, float value)
{
    if (tag < kLoadTag || tag > kPasteTag)
        return false;
    if (!(value > 0.5f))
        return true;
    switch (tag) {
    case kLoadTag: load(); break;
    case kSaveTag: save(); break;
    case kCopyTag: copy(); break;
    default: paste(); break;
    }
    return true;
}

void PresetCommands::load()
{
    if (!dialogAvailable() || !createSelector(false))
        return;
    {
        AtExit release{[this] { releaseSelector(); }};
        if (const char* path = runSelector(); path && takePath(path)) {
            rememberFolderOf(presetPath);
            // At most one field's worth is kept; a preset needs far less.
            // Binary: the parser takes any line ends.
            std::string content;
            bool read = false;
            try {
                read = kvgui::userfiles::readRegularFile(presetPath, content, sizeof presetInput - 1);
            } catch (const std::bad_alloc&) {
            }
            if (read) {
                copyText(presetInput, sizeof presetInput, content);
                if (parsePresetToApply(presetInput, parsed))
                    applyParsed();
            }
        }
    }
    // The preset may have switched AutoGain on (or the user asked for a
    // fresh match by reloading): read it after any change.
    if (autoGainOn())
        view.requestCalibration();
}

void PresetCommands::save()
{
    if (!dialogAvailable() || !createSelector(true))
        return;
    AtExit release{[this] { releaseSelector(); }};
    const char* path = runSelector();
    if (!path)
        return;
    bool usable = takePath(path);
    // The clipboard gets the preset too, whether or not the file can be written.
    produceText();
    if (usable && !std::strstr(presetPath, kDottedExtension)) {
        const std::size_t length = std::strlen(presetPath);
        if (length + sizeof kDottedExtension <= sizeof presetPath) {
            std::memcpy(presetPath + length, kDottedExtension, sizeof kDottedExtension);
        } else {
            // A cut path would name some other file.
            presetPath[0] = '\0';
            usable = false;
        }
    }
    bool saved = false;
    if (usable && presetText[0] != '\0') {
        rememberFolderOf(presetPath);
        try {
            saved = kvgui::userfiles::replaceTextFile(presetPath, presetText);
        } catch (const std::bad_alloc&) {
        }
    }
    if (!saved)
        view.showMessage(kSaveFailedMessage);
}

void PresetCommands::copy()
{
    view.showMessage(produceText() ? kCopiedMessage : kCopyFailedMessage);
}

void PresetCommands::paste()
{
    bool pasted = false;
    std::string clip;
    bool have = false;
    try {
        // Beyond one field's worth is cut; a preset needs far less.
        have = kvgui::clipboard::getText(clip, sizeof presetInput - 1);
    } catch (const std::bad_alloc&) {
        have = false;
    }
    // Text from elsewhere leaves presetInput as it was.
    if (have && startsLikePreset(clip)) {
        copyText(presetInput, sizeof presetInput, clip);
        if (parsePresetToApply(presetInput, parsed)) {
            applyParsed();
            pasted = true;
        }
    }
    view.showMessage(pasted ? kPastedMessage : kPasteFailedMessage);
    if (autoGainOn())
        view.requestCalibration();
}

bool PresetCommands::produceText()
{
    float values[kPresetParams];
    for (int i = 0; i < kPresetParams; ++i)
        values[i] = effect.getParameter(i);
    if (writePresetText(presetText, sizeof presetText, values) == 0)
        return false; // nothing that could replace the clipboard
    try {
        return kvgui::clipboard::setText(presetText);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void PresetCommands::applyParsed()
{
    // parsePresetToApply limited the values to [0, 1].
    for (int i = 0; i < kPresetParams; ++i)
        effect.setParameterAutomated(i, parsed.presetValues[i]);
}

bool PresetCommands::createSelector(bool forSave)
{
    // One dialog at a time: a LOAD or SAVE reached from inside a running
    // dialog (the kit keeps drawing while it waits) is ignored.
    if (fileSelector)
        return false;
    try {
        fileSelector = kvgui::CNewFileSelector::create(
            view.getFrame(), forSave ? kvgui::CNewFileSelector::kSelectSaveFile
                                     : kvgui::CNewFileSelector::kSelectFile);
        if (!fileSelector)
            return false;
        const kvgui::CFileExtension type(kFileTypeDescription, kFileTypeExtension);
        fileSelector->addFileExtension(type);
        fileSelector->setDefaultExtension(type);
        fileSelector->setTitle(forSave ? kSaveTitle : kLoadTitle);
        const std::string folder = startFolder(forSave);
        if (!folder.empty())
            fileSelector->setInitialDirectory(folder.c_str());
        if (forSave)
            fileSelector->setDefaultSaveName(proposedSaveName().c_str());
    } catch (const std::bad_alloc&) {
        releaseSelector();
        return false;
    }
    return true;
}

const char* PresetCommands::runSelector()
{
    try {
        if (fileSelector && fileSelector->runModal())
            return fileSelector->getSelectedFile(0);
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

void PresetCommands::releaseSelector()
{
    if (fileSelector) {
        fileSelector->forget();
        fileSelector = nullptr;
    }
}

bool PresetCommands::takePath(const char* path)
{
    const std::size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof presetPath) {
        presetPath[0] = '\0';
        return false;
    }
    std::memcpy(presetPath, path, length + 1);
    return true;
}

bool PresetCommands::dialogAvailable()
{
    if (kvgui::CNewFileSelector::isAvailable())
        return true;
    view.showMessage(kNoDialogMessage);
    return false;
}

std::string PresetCommands::presetsFolder()
{
    using namespace kvgui::userfiles;
    const std::string data = dataHome();
    if (data.empty())
        return {};
    return joinPath(joinPath(data, kPresetsFolderParent), kPresetsFolderName);
}

std::string PresetCommands::lastFolder()
{
    std::lock_guard<std::mutex> hold(lastFolderLock);
    return lastFolderUsed;
}

void PresetCommands::forgetLastFolder()
{
    std::lock_guard<std::mutex> hold(lastFolderLock);
    lastFolderUsed.clear();
}

std::string PresetCommands::startFolder(bool forSave)
{
    using namespace kvgui::userfiles;
    if (std::string last = lastFolder(); isFolder(last))
        return last;
    const std::string presets = presetsFolder();
    if (forSave && !presets.empty())
        makeFolders(presets); // a failure shows in the dialog's own folder
    return isFolder(presets) ? presets : homeFolder();
}

std::string PresetCommands::proposedSaveName() const
{
    std::string name = kvgui::userfiles::nameOf(presetPath);
    if (name.empty()) {
        char program[64] = {};
        effect.getProgramName(program, sizeof program);
        name = fileNameFrom(program);
    }
    if (name.empty())
        name = kProductWord;
    return kvgui::CNewFileSelector::withExtension(name, kFileTypeExtension);
}

bool PresetCommands::autoGainOn() { return switchOn(effect.getParameter(kAutogain)); }

} // namespace kv::presets
