#pragma once
// File dialogs on Linux: zenity, or kdialog when zenity is not installed,
// run as a child process from an argument vector (never through a shell).
#include "guikit/platform.h"

#include <string>
#include <vector>

namespace kvgui::platform::dialog {

enum class Program { kZenity, kKdialog };

// The argument vectors (program name first) for a request.
std::vector<std::string> zenityArguments(const FileDialogRequest& request);
std::vector<std::string> kdialogArguments(const FileDialogRequest& request);
// Asks whether to replace an existing file.
std::vector<std::string> confirmArguments(Program program, const std::string& title,
                                          const std::string& path);

// The first executable of that name in PATH, empty if there is none.
std::string findProgram(const char* name);

// Runs argv (argv[0] looked up in PATH), collects its standard output and
// calls pump about every 30 ms until it ends. Returns the exit status, -1
// if it could not be started.
int runChild(const std::vector<std::string>& argv, std::string& output,
             const std::function<void()>& pump);

} // namespace kvgui::platform::dialog
