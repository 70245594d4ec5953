#pragma once
// A relay between X clients and the test's X server that counts what the
// clients send. A client opened with the relay's display name (TCP on
// 127.0.0.1) talks to the real server through it; every request it makes
// adds its bytes to sentBytes(), so a test can tell "no request at all"
// from "some request" without timing anything.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace edtest {

class XRelay {
public:
    XRelay() = default;
    ~XRelay();
    XRelay(const XRelay&) = delete;
    XRelay& operator=(const XRelay&) = delete;

    // Listens for clients and forwards them to the server that DISPLAY
    // (":N") names. False, with the reason in problem(), if it cannot.
    bool start();
    const std::string& problem() const { return why; }
    // The display name clients use to come through the relay.
    const std::string& displayName() const { return name; }

    // Bytes all clients have sent to the server since the last reset.
    std::uint64_t sentBytes() const { return sent.load(); }
    void resetCount() { sent.store(0); }

private:
    void run();

    int listener = -1;
    int wake[2] = {-1, -1};
    std::string serverPath;
    std::string name;
    std::string why;
    std::atomic<std::uint64_t> sent{0};
    std::thread worker;
};

// Sets DISPLAY for the scope of the object, then restores it.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const std::string& display);
    ~ScopedDisplay();
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    std::string previous;
};

} // namespace edtest
