#pragma once
// A host's parent window on the program's private X server (x_server.h),
// for tests that open the built plug-in's editor inside it and look at the
// editor window's pixels.
#include <cstdint>

typedef struct _XDisplay Display;

namespace kvtest {

class HostWindow {
public:
    // Opens a connection and maps a 1000 x 700 parent window.
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool ok() const { return display != nullptr && parent != 0; }
    // What effEditOpen takes: the parent window as a pointer-sized value.
    void* handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)); }
    // The editor's window: the parent's one child, 0 if there is not one.
    unsigned long child() const;
    // The child's pixels in a rectangle, summed with weights by position (a
    // cheap picture hash that tells mirrored pictures apart); 0 if unreadable.
    unsigned long long pixelSum(int x, int y, int width, int height) const;

    Display* display = nullptr;
    unsigned long parent = 0;
};

} // namespace kvtest
