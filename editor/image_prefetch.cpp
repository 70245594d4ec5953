#include "editor/image_prefetch.h"

#include "guikit/cbitmap.h"
#include "guikit/platform.h"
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
constexpr int kPrefetchCount = static_cast<int>(sizeof kPrefetchOrder / sizeof kPrefetchOrder[0]);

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
        // Decode one small image here, on the opening thread, so that the
        // kit's image cache exists before this object: statics die in
        // reverse order, and workers must be joined before the cache goes.
        decodeOne(panel::kAutogainImage);
    }
    ~Prefetcher()
    {
        // Unloaded while an instance still exists (a host that never closed
        // it): stop after the images in progress.
        stopAndJoin();
    }
    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    void start()
    {
        std::lock_guard<std::mutex> control(controlMutex);
        if (next.load() >= kPrefetchCount || workers[0].joinable())
            return; // all decoded (or claimed), or the workers are running
        stop.store(false, std::memory_order_relaxed);
        // While the workers exist the library stays loaded (on Windows): a
        // host that unloads it without closing its instances leaves it
        // loaded rather than wait for ever in the unload.
        kvgui::platform::holdLibrary();
        held = true;
        // A few workers take the images largest first: the four big strips
        // then decode side by side, and an open waits only for the largest.
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned count = cores < 2 ? 1 : (cores < kWorkers ? cores : kWorkers);
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            running = static_cast<int>(count);
        }
        for (unsigned w = 0; w < count; ++w)
            workers[w] = std::thread([this] { run(); });
    }

    void stopAndJoin()
    {
        std::lock_guard<std::mutex> control(controlMutex);
        stop.store(true, std::memory_order_relaxed);
        for (std::thread& worker : workers)
            if (worker.joinable())
                worker.join();
        if (held) {
            kvgui::platform::releaseLibrary(); // the host holds its own reference meanwhile
            held = false;
        }
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        done.wait(lock, [this] { return running == 0; });
    }

private:
    static constexpr unsigned kWorkers = 4;

    void run()
    {
        // An image is claimed only when it will be decoded, so a stopped
        // run leaves the rest to the next start.
        while (!stop.load(std::memory_order_relaxed)) {
            const int i = next.fetch_add(1);
            if (i >= kPrefetchCount)
                break;
            decodeOne(kPrefetchOrder[i]);
        }
        std::lock_guard<std::mutex> lock(doneMutex);
        if (--running == 0)
            done.notify_all();
    }

    std::mutex controlMutex; // start and stop
    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    std::mutex doneMutex;
    std::condition_variable done;
    int running = 0;
    std::thread workers[kWorkers];
    bool held = false; // a hold on the library, taken when workers start
};

// Constant-initialised: usable from the first editor's construction, which
// must neither decode nor start anything.
std::mutex usersMutex;
int users = 0;
std::atomic<Prefetcher*> made{nullptr};

Prefetcher& prefetcher()
{
    static Prefetcher instance;
    made.store(&instance, std::memory_order_release);
    return instance;
}

} // namespace

void retainPanelImagePrefetch()
{
    std::lock_guard<std::mutex> lock(usersMutex);
    ++users;
}

void releasePanelImagePrefetch()
{
    std::lock_guard<std::mutex> lock(usersMutex);
    if (--users > 0)
        return;
    users = 0;
    if (Prefetcher* p = made.load(std::memory_order_acquire))
        p->stopAndJoin();
}

void startPanelImagePrefetch() { prefetcher().start(); }

void waitForPanelImagePrefetch()
{
    if (Prefetcher* p = made.load(std::memory_order_acquire))
        p->wait();
}

} // namespace kv
