/*
 * Copies bytes both ways between X clients on a loopback TCP port and the local X server's Unix
 * socket, counting what the clients send. start() checks the server, binds the port and launches
 * one worker thread, whose poll loop owns the connection pairs. The destructor wakes that loop
 * through a pipe and joins it before closing the listener and the pipe. The counter is atomic
 * because a test reads and resets it while the worker adds to it. ScopedDisplay then points
 * DISPLAY at the relay for clients opened in its scope; start() must have read the real DISPLAY
 * before that.
 */
#include "x_relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace edtest {

namespace {

// A client connection and its connection to the server.
struct Pair {
    int client;
    int server;
};

// Moves what one side has to the other; false when either side is done.
bool forward(int from, int to, std::atomic<std::uint64_t>* count)
{
    char buf[65536];
    const ssize_t n = read(from, buf, sizeof buf);
    // Zero means the sender closed its end, which finishes the pair; an interrupted or empty read
    // keeps it for the next poll.
    if (n <= 0)
        return n < 0 && (errno == EINTR || errno == EAGAIN);
    if (count)
        count->fetch_add(static_cast<std::uint64_t>(n));
    // write may accept only part of the buffer, so the loop resumes at the offset reached;
    // otherwise the X stream would lose bytes.
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(to, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

int connectServer(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The copy below includes the terminating zero, so a path as long as the array is refused too.
    if (path.size() >= sizeof a.sun_path) {
        close(fd);
        return -1;
    }
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

XRelay::~XRelay()
{
    // The worker waits in poll without a timeout, so the byte in the pipe is what makes it leave.
    if (worker.joinable()) {
        const char c = 0;
        (void)!write(wake[1], &c, 1);
        worker.join();
    }
    for (int fd : {listener, wake[0], wake[1]})
        if (fd >= 0)
            close(fd);
}

bool XRelay::start()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':') {
        why = "DISPLAY is not a local display";
        return false;
    }
    // atoi stops at the first non-digit: ":99.0" gives /tmp/.X11-unix/X99.
    serverPath = std::string("/tmp/.X11-unix/X") + std::to_string(std::atoi(display + 1));
    const int probe = connectServer(serverPath);
    if (probe < 0) {
        why = "cannot reach " + serverPath;
        return false;
    }
    close(probe);

    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Display N listens on TCP port 6000 + N: take a free port above 6000.
    int port = 0;
    for (int tries = 0; listener >= 0 && tries < 20 && port == 0; ++tries) {
        // Port 0 lets the kernel choose; getsockname reads its choice back.
        a.sin_port = 0;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            break;
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        if (ntohs(a.sin_port) > 6000) {
            port = ntohs(a.sin_port);
        } else {
            // A bound socket cannot be bound again, so another try needs a new one.
            close(listener);
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        }
    }
    if (port == 0 || listen(listener, 8) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        why = "no relay socket";
        return false;
    }
    // Port 41000 becomes display 35000, which Xlib turns back into 6000 + 35000.
    name = "127.0.0.1:" + std::to_string(port - 6000);
    worker = std::thread([this] { run(); });
    return true;
}

void XRelay::run()
{
    std::vector<Pair> pairs;
    for (;;) {
        // Rebuilt each round: the wake pipe, the listener, then pair i's client at 2 + 2i and its
        // server at 3 + 2i.
        std::vector<pollfd> fds{{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        // Only the pairs polled above have results in fds.
        const std::size_t polled = pairs.size();
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int one = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                const int server = connectServer(serverPath);
                if (server >= 0)
                    pairs.push_back({client, server});
                else
                    close(client);
            }
        }
        // A pair accepted in this round has no poll result yet, so it is carried over unread.
        std::vector<Pair> alive(pairs.begin() + static_cast<std::ptrdiff_t>(polled), pairs.end());
        for (std::size_t i = 0; i < polled; ++i) {
            const pollfd& c = fds[2 + 2 * i];
            const pollfd& s = fds[3 + 2 * i];
            bool ok = true;
            // Hangups and errors go through forward() too, whose read then reports the end of the
            // connection.
            if (c.revents & (POLLIN | POLLHUP | POLLERR))
                ok = forward(pairs[i].client, pairs[i].server, &sent);
            if (ok && (s.revents & (POLLIN | POLLHUP | POLLERR)))
                ok = forward(pairs[i].server, pairs[i].client, nullptr);
            if (ok) {
                alive.push_back(pairs[i]);
            } else {
                close(pairs[i].client);
                close(pairs[i].server);
            }
        }
        pairs.swap(alive);
    }
    for (const Pair& p : pairs) {
        close(p.client);
        close(p.server);
    }
}

ScopedDisplay::ScopedDisplay(const std::string& display)
{
    if (const char* d = std::getenv("DISPLAY"))
        previous = d;
    setenv("DISPLAY", display.c_str(), 1);
}

ScopedDisplay::~ScopedDisplay() { setenv("DISPLAY", previous.c_str(), 1); }

} // namespace edtest
