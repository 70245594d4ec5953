/*
 * Reads and writes the CLIPBOARD selection by running xclip, and finds this process's children by
 * scanning /proc. A write ends by polling the reader until the same text comes back, so true means
 * that another program can already fetch it.
 */
#include "x_session.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kvtest {

bool xclipRead(std::string& text)
{
    return runProgram({"xclip", "-o", "-selection", "clipboard"}, "", &text, 3000) == 0;
}

bool xclipWrite(const std::string& text)
{
    if (runProgram({"xclip", "-i", "-selection", "clipboard"}, text, nullptr, 3000) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
        if (xclipRead(seen) && seen == text)
            return true;
        usleep(5000);
    }
    return false;
}

std::vector<int> childProcesses(const char* comm)
{
    std::vector<int> found;
    const long self = static_cast<long>(getpid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Process folders have all-digit names; the check also keeps other text from the stoi
        // below.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then skipped.
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...; comm may hold spaces and parentheses.
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        // Reaching to the last parenthesis keeps odd names whole: 7 (a) b) S 5 gives "a) b".
        const std::string command = line.substr(open + 1, close - open - 1);
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2)
            continue;
        if (ppid == self && command == comm)
            found.push_back(std::stoi(name));
    }
    return found;
}

} // namespace kvtest
