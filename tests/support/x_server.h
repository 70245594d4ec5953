#pragma once
// A private X server for a test program and the programs that talk to it.
//
// Linking kv_test_xserver into a test program starts Xvfb before the first
// test and stops it after the last. The server picks a free display itself
// (-displayfd, so parallel test runs never race for a number), DISPLAY
// points at it for the whole program, and it runs with -noreset: without
// it the server resets whenever its last client leaves and refuses the next
// test's connection for a moment. Every wait here is bounded.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvtest {

// Whether the program's X server came up; the reason when it did not.
bool xServerRunning();
const std::string& xServerProblem();

// True if an executable of that name is in PATH.
bool haveProgram(const char* name);

// Runs argv (looked up in PATH) with `input` on its standard input and
// collects its standard output into *output (discarded when null); waits
// at most timeoutMs, then kills it. pump, when given, is called about every
// 10 ms meanwhile (a host idling its editor while xdotool works on it).
// Returns the exit status, -1 if it could not start or was killed.
int runProgram(const std::vector<std::string>& argv, const std::string& input,
               std::string* output, int timeoutMs, const std::function<void()>& pump = {});

// Starts argv in the background, standard streams on /dev/null. Returns
// its pid, -1 if it could not start.
pid_t startProgram(const std::vector<std::string>& argv);

// Waits at most timeoutMs for pid to end. True if it ended by itself;
// otherwise kills it and returns false. Reaps it either way.
bool waitForExit(pid_t pid, int timeoutMs);

} // namespace kvtest
