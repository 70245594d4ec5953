// The Windows clipboard: plain 8-bit text as CF_TEXT, zero-terminated at
// the start of a movable block of kBlockBytes bytes. Windows keeps the data
// itself, so other programs can paste after the editor has closed and the
// users count needs no server.
#include "guikit/platform.h"

#include <windows.h>

#include <cstring>

namespace kvgui::platform {

namespace {

constexpr std::size_t kBlockBytes = 10000;

// Another program may hold the clipboard for a moment.
bool openClipboard(HWND owner)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner))
            return true;
        Sleep(5);
    }
    return false;
}

} // namespace

bool clipboardSetText(std::string_view text)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, kBlockBytes);
    if (!block)
        return false;
    auto* bytes = static_cast<char*>(GlobalLock(block));
    if (!bytes) {
        GlobalFree(block);
        return false;
    }
    // Longer texts are cut so the terminating zero stays inside the block.
    const std::size_t n = text.size() < kBlockBytes ? text.size() : kBlockBytes - 1;
    std::memcpy(bytes, text.data(), n);
    std::memset(bytes + n, 0, kBlockBytes - n);
    GlobalUnlock(block);

    // Data can only be set by an owner window: a clipboard emptied while
    // opened without one has no owner, and SetClipboardData then fails. A
    // message-only window serves for the moment of the copy; the data stays.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
    bool ok = false;
    if (openClipboard(owner)) {
        if (EmptyClipboard() && SetClipboardData(CF_TEXT, block))
            ok = true;
        CloseClipboard();
    }
    if (owner)
        DestroyWindow(owner);
    if (!ok)
        GlobalFree(block); // still ours: the clipboard did not take it
    return ok;
}

bool clipboardGetText(std::string& text, std::size_t maxBytes)
{
    if (!openClipboard(nullptr))
        return false;
    bool ok = false;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
            // Never past the block, whether or not it holds a zero.
            const std::size_t size = GlobalSize(data);
            const std::size_t limit = size < maxBytes ? size : maxBytes;
            std::size_t n = 0;
            while (n < limit && bytes[n] != '\0')
                ++n;
            text.assign(bytes, n);
            GlobalUnlock(data);
            ok = true;
        }
    }
    CloseClipboard();
    return ok;
}

void clipboardAcquire() {}
void clipboardRelease() {}

} // namespace kvgui::platform
