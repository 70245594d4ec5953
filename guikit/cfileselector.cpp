/*
 * Collects the settings of a file dialog in one request, runs the dialog modally and keeps the
 * path it yields. The setters only fill the request, so they have to be called before runModal,
 * which passes a copy to the installed runner or, without one, to the platform dialog. The runner
 * is shared by all selectors, while the result belongs to the selector that ran.
 */
#include "guikit/cfileselector.h"
#include "guikit/editor_interface.h"

namespace kvgui {

namespace {
// Built on first use, so it is ready whenever the first caller needs it.
CNewFileSelector::DialogRunner& runnerSlot()
{
    static CNewFileSelector::DialogRunner runner;
    return runner;
}
} // namespace

CFileExtension::CFileExtension(const char* description, const char* extension,
                               const char* mimeType, int32 macType, const char* uti)
    : description(description ? description : ""), extension(extension ? extension : ""),
      mimeType(mimeType ? mimeType : ""), uti(uti ? uti : ""), macType(macType)
{
}

CNewFileSelector* CNewFileSelector::create(CFrame* parent, Style style)
{
    return new CNewFileSelector(parent, style);
}

CNewFileSelector::CNewFileSelector(CFrame* parent, Style style) : frame(parent)
{
    if (frame)
        frame->remember();
    switch (style) {
    case kSelectSaveFile:
        request.style = platform::FileDialogRequest::kSave;
        break;
    case kSelectDirectory:
        request.style = platform::FileDialogRequest::kDirectory;
        break;
    default:
        request.style = platform::FileDialogRequest::kOpen;
        break;
    }
}

CNewFileSelector::~CNewFileSelector()
{
    if (frame)
        frame->forget();
}

void CNewFileSelector::setTitle(const char* title) { request.title = title ? title : ""; }

void CNewFileSelector::addFileExtension(const CFileExtension& extension)
{
    // The first description for an extension wins: after "Wave"/"wav", adding "Audio"/"wav"
    // changes nothing.
    for (const auto& f : request.filters)
        if (f.second == extension.getExtension())
            return;
    request.filters.emplace_back(extension.getDescription(), extension.getExtension());
}

void CNewFileSelector::setDefaultExtension(const CFileExtension& extension)
{
    addFileExtension(extension);
    request.defaultExtension = extension.getExtension();
}

void CNewFileSelector::setInitialDirectory(const char* path)
{
    request.initialDirectory = path ? path : "";
}

void CNewFileSelector::setDefaultSaveName(const char* name)
{
    request.defaultSaveName = name ? name : "";
}

bool CNewFileSelector::runModal()
{
    // Dropped first, so a cancelled run doesn't leave the previous path selected.
    selected.clear();
    platform::FileDialogRequest r = request;
    // Keeps the editor idling while the dialog blocks this call; set on the copy, so the stored
    // request never holds the editor pointer.
    if (frame)
        if (VSTGUIEditorInterface* editor = frame->getEditor())
            r.pump = [editor] { editor->doIdleStuff(); };
    std::string path;
    const DialogRunner& runner = runnerSlot();
    const bool ok = runner ? runner(r, path) : platform::runFileDialog(r, path);
    if (!ok || path.empty())
        return false;
    selected.push_back(std::move(path));
    return true;
}

bool CNewFileSelector::isAvailable() { return runnerSlot() || platform::fileDialogAvailable(); }

const char* CNewFileSelector::getSelectedFile(uint32 index) const
{
    // The pointer refers to the stored string and is invalid after the next runModal or once the
    // selector dies.
    return index < selected.size() ? selected[index].c_str() : nullptr;
}

CNewFileSelector::DialogRunner CNewFileSelector::setDialogRunner(DialogRunner runner)
{
    DialogRunner previous = std::move(runnerSlot());
    runnerSlot() = std::move(runner);
    return previous;
}

std::string CNewFileSelector::withExtension(const std::string& path, const std::string& extension)
{
    if (extension.empty() || path.empty())
        return path;
    const std::string dotted = "." + extension;
    // With "wav", "take" becomes "take.wav", while "take.wav.bak" stays as it is.
    if (path.find(dotted) != std::string::npos)
        return path;
    return path + dotted;
}

} // namespace kvgui
