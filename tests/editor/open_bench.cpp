// How long the editor takes to open and show its first picture, through the
// plug-in binary as a host drives it. Run under X (DISPLAY set, a parent
// window is made) or without (the editor opens off-screen).
//
//   kv_editor_open_bench [--wait MS]
//
// --wait MS: time between creating the first instance and opening its
// editor (the images decode in the background meanwhile); default 0.
#include "vst2/host.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using vst2host::Host;
using vst2host::Library;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// effEditOpen and the first effEditIdle, which draws the whole picture.
double openAndDraw(AEffect* e, void* parent)
{
    const auto t = Clock::now();
    Host::dispatch(e, effEditOpen, 0, 0, parent);
    Host::dispatch(e, effEditIdle);
    return msSince(t);
}

} // namespace

int main(int argc, char** argv)
{
    int waitMs = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc)
            waitMs = std::atoi(argv[++i]);

    Display* display = std::getenv("DISPLAY") && *std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    Window parent = 0;
    if (display) {
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 700, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void* parentPtr = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));

    Library library;
    std::string error;
    if (!library.open(KV_PLUGIN_PATH, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Host host;
    auto t = Clock::now();
    AEffect* first = host.instantiate(library.entry());
    const double construct = msSince(t);
    if (waitMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    const double firstOpen = openAndDraw(first, parentPtr);
    Host::dispatch(first, effEditClose);

    std::vector<double> later;
    for (int i = 0; i < 20; ++i) {
        later.push_back(openAndDraw(first, parentPtr));
        Host::dispatch(first, effEditClose);
    }
    Host host2;
    AEffect* second = host2.instantiate(library.entry());
    const double otherInstance = openAndDraw(second, parentPtr);
    Host::dispatch(second, effEditClose);
    std::sort(later.begin(), later.end());

    std::printf("%s, wait %d ms before the first open\n", display ? "X window" : "off-screen", waitMs);
    std::printf("instance construction        %8.1f ms\n", construct);
    std::printf("first open + first draw      %8.1f ms\n", firstOpen);
    std::printf("later opens (same instance)  %8.1f ms median, %.1f ms max\n", later[later.size() / 2],
                later.back());
    std::printf("open of a second instance    %8.1f ms\n", otherInstance);

    Host::dispatch(second, effClose);
    Host::dispatch(first, effClose);
    if (display) {
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
    return 0;
}
