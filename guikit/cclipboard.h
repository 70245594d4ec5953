#pragma once
// Plain-text clipboard (UTF-8 text).
//
// Linux: the X11 CLIPBOARD selection, owned by a small process-wide server
// with its own connection and thread, so other programs can paste our text
// after the editor has closed. The server lives while some editor (or
// CClipboardUser) exists and ends with the last one.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvgui {

namespace clipboard {
// Makes the text the clipboard's contents; false if that failed.
bool setText(std::string_view text);
// Reads the clipboard's text, at most maxBytes bytes (cut beyond); false if
// there is none or it did not arrive within a short wait.
bool getText(std::string& text, std::size_t maxBytes = 1 << 20);
} // namespace clipboard

// Keeps the clipboard server alive for its lifetime (AEffGUIEditor holds one).
class CClipboardUser {
public:
    CClipboardUser();
    ~CClipboardUser();
    CClipboardUser(const CClipboardUser&) = delete;
    CClipboardUser& operator=(const CClipboardUser&) = delete;
};

} // namespace kvgui
