/*
 * Hands each clipboard call to the platform layer and ties every CClipboardUser's lifetime to one
 * acquire and one matching release there.
 */
#include "guikit/cclipboard.h"
#include "guikit/platform.h"

namespace kvgui {

bool clipboard::setText(std::string_view text) { return platform::clipboardSetText(text); }

bool clipboard::getText(std::string& text, std::size_t maxBytes)
{
    return platform::clipboardGetText(text, maxBytes);
}

CClipboardUser::CClipboardUser() { platform::clipboardAcquire(); }
CClipboardUser::~CClipboardUser() { platform::clipboardRelease(); }

} // namespace kvgui
