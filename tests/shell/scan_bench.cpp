// What a host's plug-in scan costs: load the binary, VSTPluginMain, a few
// queries, effClose, unload. A benchmark, not a test: run it under
// farm-bench or by hand for figures.
//
//   kv_scan_bench [--cycles N] [--editor]
//
// One scan by default: wall and CPU time of the whole scan and of the unload,
// and the most threads the process had meanwhile. --cycles N repeats the
// load/unload cycle N times and reports how much resident memory each cycle
// leaves behind (after the first, which pays the system libraries' one-time
// set-up). --editor opens and closes the editor off-screen in every cycle.
#include "tests/support/thread_count.h"
#include "vst2/host.h"

#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using vst2host::Host;
using vst2host::Library;

namespace {

double wallMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

using kvtest::threadCount;

// Resident memory once the allocator has handed back what it keeps free
// (what stays is held, not merely cached by malloc).
long residentKb()
{
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Bytes the process has allocated and not freed, over every malloc arena.
long long allocatedBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

bool stillMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("kestrovalin.so") != std::string::npos)
            return true;
    return false;
}

struct Scan {
    double totalMs = 0, unloadMs = 0, cpu = 0;
    int maxThreads = 0;
    bool ok = false;
};

Scan scanOnce(bool withEditor)
{
    Scan s;
    const double w0 = wallMs(), c0 = cpuMs();
    {
        Library library;
        std::string error;
        if (!library.open(KV_PLUGIN_PATH, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return s;
        }
        Host host;
        AEffect* e = host.instantiate(library.entry());
        if (!e)
            return s;
        s.maxThreads = threadCount();
        char text[256];
        Host::dispatch(e, effGetEffectName, 0, 0, text);
        Host::dispatch(e, effGetVendorString, 0, 0, text);
        Host::dispatch(e, effGetProductString, 0, 0, text);
        Host::dispatch(e, effGetVstVersion);
        Host::dispatch(e, effGetPlugCategory);
        for (int i = 0; i < e->numParams; ++i)
            Host::dispatch(e, effGetParamName, i, 0, text);
        if (withEditor) {
            Host::dispatch(e, effEditOpen, 0, 0, nullptr);
            Host::dispatch(e, effEditIdle);
            Host::dispatch(e, effEditClose);
        }
        const int now = threadCount();
        s.maxThreads = now > s.maxThreads ? now : s.maxThreads;
        Host::dispatch(e, effClose);
        const double u0 = wallMs();
        library.close();
        s.unloadMs = wallMs() - u0;
    }
    s.totalMs = wallMs() - w0;
    s.cpu = cpuMs() - c0;
    s.ok = true;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    int cycles = 1;
    bool withEditor = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
            cycles = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--editor") == 0)
            withEditor = true;
    }
    if (cycles < 1)
        cycles = 1;

    const int threadsBefore = threadCount();
    const Scan first = scanOnce(withEditor);
    if (!first.ok)
        return 1;
    std::printf("scan: %.2f ms wall (unload %.2f ms), %.2f ms CPU, threads %d -> max %d, %s after unload\n",
                first.totalMs, first.unloadMs, first.cpu, threadsBefore, first.maxThreads,
                stillMapped() ? "still mapped" : "unmapped");
    if (cycles > 1) {
        const long rss1 = residentKb();
        const long long heap1 = allocatedBytes();
        for (int i = 1; i < cycles; ++i)
            if (!scanOnce(withEditor).ok)
                return 1;
        const long rssN = residentKb();
        const long long heapN = allocatedBytes();
        std::printf("%d more cycles: resident %ld kB -> %ld kB, %.1f kB per cycle; "
                    "allocated %.1f kB -> %.1f kB, %.1f kB per cycle\n",
                    cycles - 1, rss1, rssN, static_cast<double>(rssN - rss1) / (cycles - 1),
                    static_cast<double>(heap1) / 1024, static_cast<double>(heapN) / 1024,
                    static_cast<double>(heapN - heap1) / 1024 / (cycles - 1));
    }
    return 0;
}
