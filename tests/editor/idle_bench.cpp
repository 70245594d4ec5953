// What one effEditIdle costs with the editor open in an X window, through
// the plug-in binary as a host drives it: at 50 calls a second, first with
// the meters still (silence), then with them moving (a swelling tone
// processed between the calls; the processing is not counted). Needs an X
// server (DISPLAY).
//
//   kv_editor_idle_bench [--calls N]
//
// Per call: the calling thread's CPU time and the wall time of the call
// (which includes any wait for the X server's answer). Last, still idles
// back to back, which shows the code's own cost without cold caches.
#include "vst2/host.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using vst2host::Host;
using vst2host::Library;

namespace {

double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double wallUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Figures {
    double meanCpu, medianCpu, p90Cpu, meanWall, medianWall;
};

Figures summarise(std::vector<double> cpu, std::vector<double> wall)
{
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v)
            s += x;
        return s / static_cast<double>(v.size());
    };
    Figures f{};
    f.meanCpu = mean(cpu);
    f.meanWall = mean(wall);
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    f.medianCpu = cpu[cpu.size() / 2];
    f.p90Cpu = cpu[cpu.size() * 9 / 10];
    f.medianWall = wall[wall.size() / 2];
    return f;
}

// One 48 kHz block of a 200 Hz tone whose level swells and fades twice a
// second, so that the gain reduction, and with it the needles, keep moving.
void fillBlock(std::vector<float>& l, std::vector<float>& r, long& sample)
{
    for (std::size_t k = 0; k < l.size(); ++k, ++sample) {
        const double t = static_cast<double>(sample) / 48000.0;
        const double level = 0.5 + 0.45 * std::sin(2 * 3.14159265358979 * 2.0 * t);
        l[k] = r[k] = static_cast<float>(level * std::sin(2 * 3.14159265358979 * 200.0 * t));
    }
}

Figures run(AEffect* e, int calls, bool moving)
{
    std::vector<float> l(960), r(960), ol(960), orr(960);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    long sample = 0;
    std::vector<double> cpu, wall;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        // 20 ms of audio between two calls, as a host plays it.
        if (moving) {
            fillBlock(l, r, sample);
            e->processReplacing(e, in, out, 960);
        }
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
        const double c0 = threadCpuUs(), w0 = wallUs();
        Host::dispatch(e, effEditIdle);
        cpu.push_back(threadCpuUs() - c0);
        wall.push_back(wallUs() - w0);
    }
    return summarise(cpu, wall);
}

void print(const char* what, const Figures& f)
{
    std::printf("%-14s CPU %7.1f us mean, %7.1f median, %7.1f p90; wall %7.1f us mean, %7.1f median\n",
                what, f.meanCpu, f.medianCpu, f.p90Cpu, f.meanWall, f.medianWall);
}

} // namespace

int main(int argc, char** argv)
{
    int calls = 500;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc)
            calls = std::max(10, std::atoi(argv[++i]));

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (set DISPLAY)\n");
        return 1;
    }
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 700, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    Library library;
    std::string error;
    if (!library.open(KV_PLUGIN_PATH, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Host host;
    AEffect* e = host.instantiate(library.entry());
    Host::startUp(e, 48000.0f, 960);
    Host::dispatch(e, effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)));
    for (int i = 0; i < 50; ++i) { // first picture, exposures, image decode
        Host::dispatch(e, effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::printf("%d idle calls at 50 Hz each\n", calls);
    print("meters still", run(e, calls, false));
    print("meters moving", run(e, calls, true));
    // The same still idle back to back, warm in the caches: what the code
    // itself costs, without the wake-up after each 20 ms pause.
    const double c0 = threadCpuUs(), w0 = wallUs();
    for (int i = 0; i < calls; ++i)
        Host::dispatch(e, effEditIdle);
    std::printf("back to back   CPU %7.2f us per call; wall %7.2f us per call\n",
                (threadCpuUs() - c0) / calls, (wallUs() - w0) / calls);

    Host::dispatch(e, effEditClose);
    Host::shutDown(e);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    return 0;
}
