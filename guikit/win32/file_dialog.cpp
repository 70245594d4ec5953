// File dialogs on Windows: the common Open and Save dialogs (and the shell's
// folder browser for directories), modal to the host's active window. While
// a dialog is up its own message loop runs; a thread timer calls the
// request's pump about every 30 ms from that loop.
#include "guikit/platform.h"
#include "guikit/win32/gdiplus_api.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <vector>

namespace kvgui::platform {

namespace {

// Paths up to this many UTF-16 units (the long-path limit).
constexpr std::size_t kPathUnits = 32768;

// A thread timer's callback gets no user pointer, so the current pump is found through this
// per-thread variable. It holds an address, not a copy, so the function must outlive the dialog.
thread_local const std::function<void()>* activePump = nullptr;

void CALLBACK pumpTimer(HWND, UINT, UINT_PTR, DWORD)
{
    // Both the pointer and the std::function may be empty: a WM_TIMER already queued can still
    // arrive after the timer is killed.
    if (activePump && *activePump)
        (*activePump)();
}

class PumpWhileModal {
public:
    // Saves the previous pump, so a dialog opened from inside another dialog's pump hands control
    // back to the outer one when it ends.
    explicit PumpWhileModal(const std::function<void()>& pump) : outer(activePump)
    {
        activePump = &pump;
        // With no window given, SetTimer picks the id itself, and that returned id is what
        // KillTimer needs later.
        if (pump)
            timer = SetTimer(nullptr, 0, 30, pumpTimer);
    }
    ~PumpWhileModal()
    {
        if (timer)
            KillTimer(nullptr, timer);
        activePump = outer;
    }
    PumpWhileModal(const PumpWhileModal&) = delete;
    PumpWhileModal& operator=(const PumpWhileModal&) = delete;

private:
    const std::function<void()>* outer;
    UINT_PTR timer = 0;
};

// "Description (*.ext)\0*.ext\0...\0\0"
std::wstring filterString(const FileDialogRequest& request)
{
    // The separators are pushed as single characters because appending a literal stops at its
    // first NUL. For "Bank" and "fxb" one entry is "Bank (*.fxb)", NUL, "*.fxb", NUL, and one more
    // NUL ends the list.
    std::wstring f;
    for (const auto& [description, extension] : request.filters) {
        const std::wstring pattern = L"*." + win32::widen(extension);
        f += win32::widen(description) + L" (" + pattern + L")";
        f.push_back(L'\0');
        f += pattern;
        f.push_back(L'\0');
    }
    f.push_back(L'\0');
    return f;
}

bool runDirectoryDialog(const FileDialogRequest& request, std::string& path)
{
    const std::wstring title = win32::widen(request.title);
    BROWSEINFOW info{};
    info.hwndOwner = GetActiveWindow();
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    // The new dialog style needs COM on this thread. S_FALSE, meaning already initialised, counts
    // as success and must be balanced too, while a failure such as a different threading model
    // must not be.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info)) {
        std::vector<wchar_t> buffer(kPathUnits, L'\0');
        if (SHGetPathFromIDListEx(chosen, buffer.data(), static_cast<DWORD>(buffer.size()), 0)) {
            path = win32::narrow(buffer.data());
            ok = true;
        }
        // The shell allocates the item list and the caller must free it, whether or not it
        // converted to a path.
        CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return ok;
}

} // namespace

bool fileDialogAvailable() { return true; } // the common dialogs are part of Windows

bool runFileDialog(const FileDialogRequest& request, std::string& path)
{
    // Lives until the function returns, so the pump runs for both kinds of dialog and stops on
    // each return path.
    PumpWhileModal pumping(request.pump);
    if (request.style == FileDialogRequest::kDirectory)
        return runDirectoryDialog(request, path);

    // The buffer is input as well as output: its text is the name first shown, and a leading NUL
    // means none. A suggested name must be shorter than the buffer so that a terminator remains.
    std::vector<wchar_t> file(kPathUnits, L'\0');
    if (request.style == FileDialogRequest::kSave && !request.defaultSaveName.empty()) {
        const std::wstring name = win32::widen(request.defaultSaveName);
        if (name.size() < file.size())
            std::copy(name.begin(), name.end(), file.begin());
    }
    const std::wstring filter = filterString(request);
    const std::wstring title = win32::widen(request.title);
    const std::wstring directory = win32::widen(request.initialDirectory);
    const std::wstring extension = win32::widen(request.defaultExtension);

    // The structure only points at the strings above, so they must stay alive until the dialog
    // returns.
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrInitialDir = directory.empty() ? nullptr : directory.c_str();
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    BOOL ok = FALSE;
    if (request.style == FileDialogRequest::kSave) {
        ofn.Flags |= OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
        ok = GetSaveFileNameW(&ofn);
    } else {
        ofn.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        ok = GetOpenFileNameW(&ofn);
    }
    // Cancelling and failing look the same to the caller: false, with path left untouched.
    if (!ok)
        return false;
    file.back() = L'\0';
    path = win32::narrow(file.data());
    return !path.empty();
}

} // namespace kvgui::platform
