#include "editor/image_prefetch.h"

#include "guikit/cbitmap.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv {

namespace {

// Largest first: the knob and meter strips dominate the decode time.
constexpr int kPrefetchOrder[] = {102, 103, 109, 110, 101, 104, 105, 108, 106, 107};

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
        decodeOne(107);
        worker = std::thread([this] { run(); });
    }
    ~Prefetcher()
    {
        // The library is being unloaded: stop after the image in progress.
        stop.store(true, std::memory_order_relaxed);
        if (worker.joinable())
            worker.join();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return finished; });
    }

private:
    void run()
    {
        for (int id : kPrefetchOrder) {
            if (stop.load(std::memory_order_relaxed))
                break;
            decodeOne(id);
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    }

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread worker;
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
