#include "x_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvtest {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

pid_t spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd, int keepFd)
{
    std::vector<char*> argv;
    for (const std::string& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    (void)keepFd; // inherited: opened without O_CLOEXEC
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int reap(pid_t pid, Clock::time_point deadline)
{
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR)
            return -1;
        if (msLeft(deadline) == 0) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        usleep(2000);
    }
}

class XServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!haveProgram("Xvfb")) {
            problem = "Xvfb is not installed (Debian: xvfb)";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            problem = "no pipe";
            return;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // -noreset: when the last client leaves between two tests, a server
        // reset would refuse or drop the next test's connections.
        pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset"},
                    -1, -1, fds[1]);
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            problem = "Xvfb did not start";
            return;
        }
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && msLeft(deadline) > 0) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, msLeft(deadline)) <= 0)
                continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            problem = "Xvfb did not report a display";
            TearDown();
            return;
        }
        number.resize(number.find('\n'));
        setenv("DISPLAY", (":" + number).c_str(), 1);
        // Quiet, quick GTK dialogs without a session bus.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        running = true;
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            reap(pid, Clock::now() + std::chrono::seconds(5));
            pid = -1;
        }
        running = false;
    }

    bool running = false;
    std::string problem;

private:
    pid_t pid = -1;
};

XServer* server = static_cast<XServer*>(::testing::AddGlobalTestEnvironment(new XServer));

} // namespace

bool haveProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

int runProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output,
               int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int in[2], out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (output && pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const pid_t pid = spawn(argv, in[0], out[1], -1);
    close(in[0]);
    if (out[1] >= 0)
        close(out[1]);
    if (pid < 0) {
        close(in[1]);
        if (out[0] >= 0)
            close(out[0]);
        return -1;
    }
    // Small inputs only: the pipe holds them whole.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    if (output) {
        output->clear();
        for (;;) {
            pollfd p{out[0], POLLIN, 0};
            const int ready = poll(&p, 1, msLeft(deadline));
            if (ready <= 0)
                break;
            char buf[4096];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            output->append(buf, static_cast<std::size_t>(n));
        }
        close(out[0]);
    }
    return reap(pid, deadline);
}

bool xclipRead(std::string& text)
{
    return runProgram({"xclip", "-o", "-selection", "clipboard"}, "", &text, 3000) == 0;
}

bool xclipWrite(const std::string& text)
{
    if (runProgram({"xclip", "-i", "-selection", "clipboard"}, text, nullptr, 3000) != 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    std::string seen;
    while (msLeft(deadline) > 0) {
        if (xclipRead(seen) && seen == text)
            return true;
        usleep(5000);
    }
    return false;
}

bool xServerRunning() { return server->running; }
const std::string& xServerProblem() { return server->problem; }

std::vector<int> childProcesses(const char* comm)
{
    std::vector<int> found;
    const long self = static_cast<long>(getpid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...; comm may hold spaces and parentheses.
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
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
