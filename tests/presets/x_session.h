#pragma once
// The preset tests' side of the private X server (tests/support/x_server.h):
// the real CLIPBOARD selection through xclip, without touching the user's.
#include "x_server.h"

#include <string>
#include <vector>

namespace kvtest {

// The display's clipboard as seen by another program (xclip).
bool xclipRead(std::string& text);
// Makes xclip the owner of the clipboard with this text and waits until
// the text can be read back (xclip claims the selection after it forks).
bool xclipWrite(const std::string& text);

// Processes this program started (directly, or through a library) whose
// command name is `comm`.
std::vector<int> childProcesses(const char* comm);

} // namespace kvtest
