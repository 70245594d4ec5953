#include "editor/image_prefetch.h"

#include "guikit/cbitmap.h"
#include "resources/panel_layout.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv {

namespace {

// Largest first: the knob and meter strips dominate the decode time.
constexpr int kPrefetchOrder[] = {panel::kKnobImage,      panel::kKnobImage2,     panel::kLeftMeterImage,
                                  panel::kRightMeterImage, panel::kBackgroundImage, panel::kLeftGridImage,
                                  panel::kRightGridImage,  panel::kSidechainImage,  panel::kPowerImage,
                                  panel::kAutogainImage};

void decodeOne(int id)
{
    auto* bitmap = new kvgui::CBitmap(id);
    bitmap->getPlatformBitmap();
    bitmap->forget();
}

class Prefetcher {
public:
    Prefetcher()
    {
        // Decode one small image here, on the caller's thread, so that the
        // kit's image cache exists before this object: statics die in reverse
        // order, and the worker must be joined before the cache goes.
        decodeOne(panel::kAutogainImage);
        // A few workers take the images largest first: the four big strips
        // then decode side by side, and an open waits only for the largest.
        unsigned cores = std::thread::hardware_concurrency();
        unsigned count = cores < 2 ? 1 : (cores < kWorkers ? cores : kWorkers);
        running = static_cast<int>(count);
        for (unsigned w = 0; w < count; ++w)
            workers[w] = std::thread([this] { run(); });
    }
    ~Prefetcher()
    {
        // The library is being unloaded: stop after the images in progress.
        stop.store(true, std::memory_order_relaxed);
        for (std::thread& worker : workers)
            if (worker.joinable())
                worker.join();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return running == 0; });
    }

private:
    static constexpr unsigned kWorkers = 4;

    void run()
    {
        constexpr int count = static_cast<int>(sizeof kPrefetchOrder / sizeof kPrefetchOrder[0]);
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            if (stop.load(std::memory_order_relaxed))
                break;
            decodeOne(kPrefetchOrder[i]);
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0)
            done.notify_all();
    }

    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    std::thread workers[kWorkers];
};

Prefetcher& prefetcher()
{
    static Prefetcher instance;
    return instance;
}

} // namespace

void startPanelImagePrefetch() { prefetcher(); }

void waitForPanelImagePrefetch() { prefetcher().wait(); }

} // namespace kv
