#pragma once
// Modal file selector.
//
// On Linux the dialog is a zenity child process (kdialog if zenity is not
// installed); with neither, runModal fails at once and isAvailable says so. For the save style the
// chosen path gets "." + the default extension appended when that text
// occurs nowhere in it, and overwriting an existing file is confirmed for
// exactly the path returned. Tests replace the dialog with setDialogRunner.
#include "guikit/cframe.h"

#include <functional>
#include <string>
#include <vector>

namespace kvgui {

class CFileExtension {
public:
    CFileExtension(const char* description, const char* extension, const char* mimeType = nullptr,
                   int32 macType = 0, const char* uti = nullptr);
    const std::string& getDescription() const { return description; }
    const std::string& getExtension() const { return extension; }
    const std::string& getMimeType() const { return mimeType; }
    int32 getMacType() const { return macType; }
    const std::string& getUTI() const { return uti; }
    bool operator==(const CFileExtension& o) const { return extension == o.extension; }

private:
    std::string description, extension, mimeType, uti;
    int32 macType;
};

class CNewFileSelector : public CBaseObject {
public:
    enum Style { kSelectFile = 0, kSelectSaveFile, kSelectDirectory };

    // A selector for a dialog over parent's window (parent may be null).
    static CNewFileSelector* create(CFrame* parent, Style style = kSelectFile);

    void setTitle(const char* title);
    void addFileExtension(const CFileExtension& extension);
    void setDefaultExtension(const CFileExtension& extension);
    void setInitialDirectory(const char* path);
    void setDefaultSaveName(const char* name);

    // Shows the dialog and waits for it; true if the user confirmed a file.
    bool runModal();
    // False when runModal could show no dialog on this system at all (on
    // Linux: neither zenity nor kdialog installed); true while a test's
    // runner replaces the dialog.
    static bool isAvailable();
    uint32 getNumSelectedFiles() const { return static_cast<uint32>(selected.size()); }
    // UTF-8 path, null if there is no such index.
    const char* getSelectedFile(uint32 index) const;

    // The dialog as a function of the request (true + path when confirmed).
    using DialogRunner = std::function<bool(const platform::FileDialogRequest&, std::string&)>;
    // Replaces the dialog (an empty runner restores the system dialog);
    // returns the previous runner. GUI thread.
    static DialogRunner setDialogRunner(DialogRunner runner);

    // "." + extension appended unless it occurs anywhere in path already.
    static std::string withExtension(const std::string& path, const std::string& extension);

private:
    CNewFileSelector(CFrame* parent, Style style);
    ~CNewFileSelector() override;

    CFrame* frame;
    platform::FileDialogRequest request;
    std::vector<std::string> selected;
};

} // namespace kvgui
