// Two instances whose editors live on two GUI threads at once, as hosts do
// that give every plug-in window its own thread: real X windows on a private
// Xvfb, the built binary driven through its dispatcher. Meant for
// ThreadSanitizer (-DKV_SANITIZE=thread), which reports any data race
// between the two editors (shared fonts, images, the X error handler); in
// every build it checks that both keep opening and drawing.
#include "vst2/host.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

using vst2host::Host;
using vst2host::Library;

namespace {

// One host GUI thread: its own connection and parent window, one instance,
// open / idle / close cycles. Returns the number of opens that succeeded.
int guiThread(Library& library, int cycles, bool destroyParentEarly)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Host host;
    AEffect* e = host.instantiate(library.entry());
    int opened = 0;
    if (e) {
        Host::startUp(e, 48000.0f, 256);
        for (int i = 0; i < cycles; ++i) {
            const Window parent =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 700, 0, 0, 0);
            XMapWindow(display, parent);
            XSync(display, False);
            if (Host::dispatch(e, effEditOpen, 0, 0,
                               reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))) == 1)
                ++opened;
            for (int k = 0; k < 4; ++k)
                Host::dispatch(e, effEditIdle);
            if (destroyParentEarly && i % 2) {
                // The host destroys its window first: the editor's next X
                // calls fail, and its error handler must catch them.
                XDestroyWindow(display, parent);
                XSync(display, False);
                Host::dispatch(e, effEditIdle);
                Host::dispatch(e, effEditClose);
            } else {
                Host::dispatch(e, effEditClose);
                XDestroyWindow(display, parent);
                XSync(display, False);
            }
        }
        Host::shutDown(e); // suspends and closes
    }
    XCloseDisplay(display);
    return opened;
}

TEST(EditorThreads, TwoEditorsOnTwoGuiThreads)
{
    if (!kvtest::xServerRunning())
        GTEST_SKIP() << kvtest::xServerProblem();
    Library library;
    std::string error;
    ASSERT_TRUE(library.open(KV_PLUGIN_PATH, error)) << error;

    constexpr int kCycles = 12;
    std::atomic<int> openedA{0}, openedB{0};
    std::thread a([&] { openedA = guiThread(library, kCycles, false); });
    std::thread b([&] { openedB = guiThread(library, kCycles, true); });
    a.join();
    b.join();
    EXPECT_EQ(openedA.load(), kCycles);
    EXPECT_EQ(openedB.load(), kCycles);
}

} // namespace
