/*
 * Reads the kit's clock through one shared atomic pointer, falling back to the platform's ticks.
 */
#include "guikit/cbase.h"
#include "guikit/platform.h"

namespace kvgui {

namespace {
std::atomic<TickSource> tickSource{nullptr};
}

uint32 GetTickCount()
{
    // Loaded once, so a concurrent reset to null cannot fall between the test and the call.
    TickSource source = tickSource.load(std::memory_order_relaxed);
    return source ? source() : platform::systemTicks();
}

TickSource setTickSource(TickSource source)
{
    return tickSource.exchange(source, std::memory_order_relaxed);
}

} // namespace kvgui
