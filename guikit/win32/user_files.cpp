// The user's files on Windows: known folders, reads of disk files only,
// and replacing a file through a temporary file and MoveFileEx.
#include "guikit/userfiles.h"
#include "guikit/win32/gdiplus_api.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cwchar>

namespace kvgui::userfiles {

namespace {

// Gives an empty string when the folder can't be found, so a caller has to test for that before
// joining names to it.
std::string knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR wide = nullptr;
    std::string path;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &wide)) && wide)
        path = win32::narrow(wide);
    // The shell allocates the string and leaves freeing it to the caller, after a failed call too;
    // a null pointer is accepted here.
    CoTaskMemFree(wide);
    return path;
}

// Writes pieces of at most 1 MiB and moves on by the count really written, so a short write
// continues at the right byte. 2.5 MiB takes at least three rounds; empty data succeeds without a
// write.
bool writeAll(HANDLE file, std::string_view data)
{
    while (!data.empty()) {
        const DWORD chunk = data.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

// The temporary file sits in the target's own folder, so the later move stays on one volume and is
// a rename. On failure the name is empty and the handle invalid.
HANDLE createTemporaryBeside(const std::string& target, std::wstring& name)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t leaf[64];
        std::swprintf(leaf, 64, L".kv-save-%lu-%u-%lu.tmp", GetCurrentProcessId(),
                      counter.fetch_add(1, std::memory_order_relaxed), GetTickCount());
        name = folder.empty() ? std::wstring(leaf) : win32::widen(joinPath(folder, win32::narrow(leaf)));
        // CREATE_NEW fails if the name is taken, so an existing file is not opened or cut. Share
        // mode 0 keeps others out until the handle is closed.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        // Only a taken name is worth another try with the next counter value; an error such as a
        // missing folder ends the loop.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    name.clear();
    return INVALID_HANDLE_VALUE;
}

} // namespace

std::string dataHome() { return knownFolder(FOLDERID_RoamingAppData); }

std::string homeFolder() { return knownFolder(FOLDERID_Documents); }

bool isFolder(const std::string& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeFolder(const std::string& path)
{
    if (path.empty())
        return false;
    // Creates the last part of the path only; its parent must exist already.
    if (CreateDirectoryW(win32::widen(path).c_str(), nullptr))
        return true;
    // An existing folder counts as success, an existing file of that name does not.
    return GetLastError() == ERROR_ALREADY_EXISTS && isFolder(path);
}

// Reads at most maxBytes; a longer file is cut there and still reported as success. After a
// failure content is empty.
bool readRegularFile(const std::string& path, std::string& content, std::size_t maxBytes)
{
    content.clear();
    HANDLE file = CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // A pipe, a console or a serial port is no preset file.
    bool ok = GetFileType(file) == FILE_TYPE_DISK;
    if (ok) {
        content.resize(maxBytes);
        std::size_t got = 0;
        while (got < maxBytes) {
            const std::size_t want = maxBytes - got;
            DWORD n = 0;
            if (!ReadFile(file, content.data() + got,
                          want > 1u << 20 ? 1u << 20 : static_cast<DWORD>(want), &n, nullptr)) {
                ok = false;
                break;
            }
            // A successful read of zero bytes marks the end of the file.
            if (n == 0)
                break;
            got += n;
        }
        content.resize(ok ? got : 0);
    }
    CloseHandle(file);
    return ok;
}

bool replaceTextFile(const std::string& path, std::string_view text)
{
    if (path.empty())
        return false;
    // Text mode: each line feed stored as CR LF.
    std::string lines;
    lines.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n')
            lines.push_back('\r');
        lines.push_back(c);
    }
    const std::wstring target = win32::widen(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    std::wstring temporary;
    HANDLE file = createTemporaryBeside(path, temporary);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The data is flushed before the move, so the target name does not come to stand for unwritten
    // text. The handle must be closed first because it was opened without sharing, which would
    // block the rename; CloseHandle stands left of && so that it runs after a failed write too.
    bool ok = writeAll(file, lines);
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        DeleteFileW(temporary.c_str());
    return ok;
}

} // namespace kvgui::userfiles
