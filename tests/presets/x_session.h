#pragma once
// A private X server for the preset tests and the programs that talk to it.
//
// XSession starts Xvfb on a display it picks itself (-displayfd, so
// parallel test runs never race for a number), points DISPLAY at it for
// the whole test program and stops it at the end. Tests then use the real
// CLIPBOARD selection without touching the user's.
#include <string>
#include <vector>

namespace kvtest {

// True if an executable of that name is in PATH.
bool haveProgram(const char* name);

// Runs argv (looked up in PATH) with `input` on its standard input and
// collects its standard output; waits at most timeoutMs, then kills it.
// Returns the exit status, -1 if it could not start or was killed.
int runProgram(const std::vector<std::string>& argv, const std::string& input,
               std::string* output, int timeoutMs);

// The display's clipboard as seen by another program (xclip).
bool xclipRead(std::string& text);
// Makes xclip the owner of the clipboard with this text and waits until
// the text can be read back (xclip claims the selection after it forks).
bool xclipWrite(const std::string& text);

// Whether the global X server came up; the reason when it did not.
bool xServerRunning();
const std::string& xServerProblem();

// Processes this program started (directly, or through a library) whose
// command name is `comm`.
std::vector<int> childProcesses(const char* comm);

} // namespace kvtest
