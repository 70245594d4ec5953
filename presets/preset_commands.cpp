#include "presets/preset_commands.h"

#include "base/text.h"
#include "guikit/cfileselector.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace kv::presets {

namespace {

const char kDottedExtension[] = ".kvx";

// Runs f when the scope ends, however it ends.
template <class F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
};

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
    if (!createSelector(false))
        return;
    {
        AtExit release{[this] { releaseSelector(); }};
        if (const char* path = runSelector(); path && takePath(path)) {
            // Binary: the parser takes any line ends. At most one field's
            // worth is kept; a preset needs far less.
            if (std::FILE* file = std::fopen(presetPath, "rb")) {
                const std::size_t n = std::fread(presetInput, 1, sizeof presetInput - 1, file);
                presetInput[n] = '\0';
                std::fclose(file);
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
    if (!createSelector(true))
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
    if (!usable || presetText[0] == '\0')
        return;
    if (std::FILE* file = std::fopen(presetPath, "w")) {
        std::fputs(presetText, file);
        std::fclose(file);
    }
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

bool PresetCommands::autoGainOn() { return effect.getParameter(kAutoGainIndex) > 0.5f; }

} // namespace kv::presets
