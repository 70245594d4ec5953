/*
 * Runs Xvfb and other helper programs as children of the test program. A gtest environment,
 * registered during static initialisation, starts the server, reads its display number from a pipe
 * and exports it as DISPLAY; on failure it keeps the reason for tests that want to skip. Children
 * are started through spawn(), and each wait counts down to one fixed deadline, so repeated short
 * waits do not add up. Whoever holds a pid must have it reaped: runProgram() does so itself, while
 * a pid from startProgram() goes to waitForExit().
 */
#include "x_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvtest {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll() would take that as "wait for ever". Less than a whole millisecond
// left counts as expired.
int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// How often a pump runs while a helper works.
constexpr int kPumpMs = 10;

// Starts args with stdin/stdout on the given descriptors (/dev/null for -1)
// and, if displayFd >= 0, that descriptor as 3. Nothing else of ours leaks
// into the child: not the X connections, not other children's pipes.
pid_t spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd, int displayFd = -1)
{
    if (args.empty())
        return -1;
    // The pointers borrow from args, which outlives the posix_spawnp call; the null entry ends the
    // list.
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
    // dup2 clears close-on-exec on the copy: the server writes to its fd 3.
    if (displayFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // File actions run in the order they were added, so this must stay last: earlier it would
    // close the descriptors still to be duplicated. It starts at 4 when descriptor 3 carries the
    // display pipe.
    posix_spawn_file_actions_addclosefrom_np(&actions, displayFd >= 0 ? 4 : 3);
#endif
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, 0 for success.
    return rc == 0 ? pid : -1;
}

// The exit status of pid once it ends; -1 if it was killed at the deadline
// or died of a signal.
int reap(pid_t pid, Clock::time_point deadline, const std::function<void()>& pump = {})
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
            // SIGKILL cannot be ignored, so this blocking wait is short; it collects the child so
            // that no zombie stays.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        if (pump) {
            pump();
            usleep(kPumpMs * 1000);
        } else {
            usleep(2000);
        }
    }
}

// Writes all of data to fd (non-blocking) by the deadline.
bool writeAll(int fd, const std::string& data, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            // A pipe may take only part of the data; the next write goes on from here.
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The pipe is full: sleep until the reader makes room or the time is up.
        pollfd p{fd, POLLOUT, 0};
        if (msLeft(deadline) == 0 || (poll(&p, 1, msLeft(deadline)) < 0 && errno != EINTR))
            return false;
    }
    return true;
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
        if (pipe2(fds, O_CLOEXEC) != 0) {
            problem = "no pipe";
            return;
        }
        // Large enough for every window the tests open, the editor's included.
        pid = spawn({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp"},
                    -1, -1, fds[1]);
        // The parent's copy of the write end has to go, or read() would never see the end of the
        // pipe if Xvfb died, and the loop below would run its full 20 seconds.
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
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // The number may arrive in pieces; only the newline shows that it is complete, so that
            // "1" is not taken for "12".
            number.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            problem = "Xvfb did not report a display";
            // The child was started, so it is stopped here. That resets pid, and gtest's own
            // TearDown call later finds nothing to stop.
            TearDown();
            return;
        }
        // "99\n" becomes "99", and DISPLAY ":99".
        number.resize(number.find('\n'));
        setenv("DISPLAY", (":" + number).c_str(), 1);
        // Quiet, quick GTK dialogs (zenity) without a session bus.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        running = true;
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // A server that ignores SIGTERM for 5 seconds is killed by reap().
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

// gtest owns and deletes the environment, so nothing here may. Until SetUp has run, running is
// false and problem is empty.
XServer* const server = static_cast<XServer*>(::testing::AddGlobalTestEnvironment(new XServer));

} // namespace

bool xServerRunning() { return server->running; }
const std::string& xServerProblem() { return server->problem; }

bool haveProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // For "a:b" (size 3) start goes 0, 2, 4, and 4 ends the loop; the last entry needs no colon
    // after it.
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
               int timeoutMs, const std::function<void()>& pump)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // With no output wanted, out stays -1 and spawn() sends the child's stdout to /dev/null.
    int in[2], out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (output && pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const pid_t pid = spawn(argv, in[0], out[1]);
    // The child has its own copies. Keeping out[1] open here would hold back the end of file that
    // finishes the read loop.
    close(in[0]);
    if (out[1] >= 0)
        close(out[1]);
    if (pid < 0) {
        close(in[1]);
        if (out[0] >= 0)
            close(out[0]);
        return -1;
    }
    // A helper that quits without reading its input must not kill us.
    signal(SIGPIPE, SIG_IGN);
    // Non-blocking, so a helper that does not read cannot hold writeAll() past the deadline.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    writeAll(in[1], input, deadline);
    // Gives the helper the end of its input. A failed write is not an error in itself: the exit
    // status decides.
    close(in[1]);
    if (output) {
        output->clear();
        for (;;) {
            const int left = msLeft(deadline);
            if (left == 0)
                break;
            pollfd p{out[0], POLLIN, 0};
            // With a pump, waits are cut into slices of at most 10 ms so that it keeps being
            // called while the helper is silent.
            const int ready = poll(&p, 1, pump ? std::min(left, kPumpMs) : left);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0) {
                if (pump)
                    pump();
                continue;
            }
            char buf[4096];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            output->append(buf, static_cast<std::size_t>(n));
        }
        close(out[0]);
    }
    // The same deadline goes on: a helper that used up its time is killed here unless it has
    // already ended.
    return reap(pid, deadline, pump);
}

pid_t startProgram(const std::vector<std::string>& argv) { return spawn(argv, -1, -1); }

bool waitForExit(pid_t pid, int timeoutMs)
{
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        // Not our child, or already reaped: there is nothing to wait for, and the pid must not be
        // signalled.
        if (r < 0 && errno != EINTR)
            return false;
        if (msLeft(deadline) == 0)
            break;
        usleep(2000);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

} // namespace kvtest
