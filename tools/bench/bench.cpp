// kestrovalin-bench: what the DSP engine costs.
//
//   kestrovalin-bench                       all measurements
//   kestrovalin-bench --benchmark_filter=Process
//   kestrovalin-bench --quick 44100 [portable]   lowest and median block cost
//   kestrovalin-bench --figures [RUNS]      the tracked figures: cost per stereo
//       sample at 44.1 and 96 kHz for both kernels with the spread over RUNS,
//       silence against signal, and the 44.1 kHz inharmonic tone (dBc);
//       tools/bench/figures.sh adds the instruction counts and a run side by
//       side with the peer valve plug-in under vstbench
//
// Figures: ns per stereo sample and realtime factor (seconds of audio per CPU
// second) at 44.1, 48 and 96 kHz in blocks of 512, for the portable kernel
// (dispatch:0) and the one the processor picks (dispatch:1); cost of silence
// after signal relative to signal; creation time of the first engine (which
// builds the shared tables) and of later ones; resident memory and size of
// further engines (printed before the benchmark table).
//
// Instructions per stereo sample (44.1 kHz, 0.5 s of music after the
// warm-up second; add "portable" to pin the portable kernel):
//   valgrind --tool=callgrind --toggle-collect=kvCallgrindBlocks --callgrind-out-file=cg.out ./kestrovalin-bench --callgrind 44100
// then divide the "Collected" (or "summary:") count by the frames printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <malloc.h>
#include <vector>

#include "dsp/engine.h"
#include "dsp/tables.h"

// Bytes currently allocated from the heap (glibc).
static std::size_t heapBytes() { return mallinfo2().uordblks; }

namespace {

constexpr int kBlock = 512;

// Deterministic music-like material, the same at every rate: shared and
// private noise per channel plus a decaying low "kick" every half second,
// peaks about -10 dBFS.
struct Material {
    std::vector<float> l, r;
    Material(float rate, double seconds)
    {
        const std::size_t n = static_cast<std::size_t>(rate * seconds);
        l.resize(n);
        r.resize(n);
        std::uint32_t s = 1234567u;
        auto noise = [&] {
            s = s * 1664525u + 1013904223u;
            return static_cast<float>(s >> 8) * (2.0f / 16777216.0f) - 1.0f;
        };
        float pinkL = 0.0f, pinkR = 0.0f, shared = 0.0f;
        const std::size_t period = static_cast<std::size_t>(rate / 2.0f);
        for (std::size_t k = 0; k < n; ++k) {
            shared = 0.97f * shared + 0.03f * noise();
            pinkL = 0.9f * pinkL + 0.1f * noise();
            pinkR = 0.9f * pinkR + 0.1f * noise();
            const double t = static_cast<double>(k % period) / rate;
            const double f = 50.0 + 100.0 * std::exp(-t * 30.0);
            const float kick = static_cast<float>(0.25 * std::exp(-t * 8.0) * std::sin(2.0 * 3.14159265 * f * t));
            l[k] = kick + 1.5f * shared + 0.4f * pinkL;
            r[k] = kick + 1.5f * shared + 0.4f * pinkR;
        }
    }
};

dsp::BlockParams musicParams()
{
    dsp::BlockParams p;
    p.gain = 0.3f;
    return p;
}

void processAll(dsp::Engine& e, const Material& m, std::vector<float>& ol, std::vector<float>& orr,
                const dsp::BlockParams& p, std::size_t from, std::size_t to)
{
    for (std::size_t k = from; k < to; k += kBlock) {
        const int len = static_cast<int>(std::min<std::size_t>(kBlock, to - k));
        const float* in[2] = {m.l.data() + k, m.r.data() + k};
        float* out[2] = {ol.data() + k, orr.data() + k};
        e.processReplacing(in, out, len, p);
    }
}

double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_Process(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const Material m(rate, 4.0);
    std::vector<float> ol(m.l.size()), orr(m.l.size());
    auto e = std::make_unique<dsp::Engine>();
    if (state.range(1) == 0)
        e->usePortableKernel();
    e->setSampleRate(rate);
    state.SetLabel(e->usesFusedKernel() ? "fused" : "portable");
    const dsp::BlockParams p = musicParams();
    // Past the warm-up second, so the whole valve blend runs.
    processAll(*e, m, ol, orr, p, 0, static_cast<std::size_t>(rate) * 3 / 2);
    std::size_t pos = static_cast<std::size_t>(rate) * 3 / 2;
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (pos + kBlock > m.l.size())
            pos = static_cast<std::size_t>(rate) * 3 / 2;
        const float* in[2] = {m.l.data() + pos, m.r.data() + pos};
        float* out[2] = {ol.data() + pos, orr.data() + pos};
        e->processReplacing(in, out, kBlock, p);
        benchmark::DoNotOptimize(ol[pos]);
        pos += kBlock;
        frames += kBlock;
    }
    state.SetItemsProcessed(frames);
    state.counters["ns_per_stereo_sample"] = benchmark::Counter(
        static_cast<double>(frames) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Process)
    ->ArgNames({"rate", "dispatch"})
    ->ArgsProduct({{44100, 48000, 96000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// One second of signal, then three of exact silence through the same engine:
// silence must not cost more (decaying states would go subnormal).
void BM_SilenceAfterSignal(benchmark::State& state)
{
    const float rate = 44100.0f;
    Material m(rate, 4.0);
    std::fill(m.l.begin() + 44100, m.l.end(), 0.0f);
    std::fill(m.r.begin() + 44100, m.r.end(), 0.0f);
    std::vector<float> ol(m.l.size()), orr(m.l.size());
    const dsp::BlockParams p = musicParams();
    double signal = 0.0, silence = 0.0;
    for (auto _ : state) {
        dsp::Engine e;
        processAll(e, m, ol, orr, p, 0, 44100); // through the warm-up untimed
        const double t0 = threadSeconds();
        processAll(e, m, ol, orr, p, 0, 44100); // (signal again, measured)
        const double t1 = threadSeconds();
        processAll(e, m, ol, orr, p, 44100, m.l.size());
        const double t2 = threadSeconds();
        signal += (t1 - t0) / 44100.0;
        silence += (t2 - t1) / static_cast<double>(m.l.size() - 44100);
        benchmark::DoNotOptimize(ol.back());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["signal_ns"] = 1e9 * signal / n;
    state.counters["silence_ns"] = 1e9 * silence / n;
    state.counters["silence_ratio"] = silence / signal;
}
BENCHMARK(BM_SilenceAfterSignal)->Unit(benchmark::kMillisecond)->Iterations(3);

// Later engines attach to the tables the first one built.
void BM_CreateLater(benchmark::State& state)
{
    (void)dsp::sharedTables();
    for (auto _ : state) {
        auto e = std::make_unique<dsp::Engine>();
        e->initDsp(); // as the effect's constructor does
        benchmark::DoNotOptimize(e.get());
    }
    state.counters["bytes_sizeof"] = static_cast<double>(sizeof(dsp::Engine));
}
BENCHMARK(BM_CreateLater)->Unit(benchmark::kMicrosecond);

// What the first engine pays: building every table (into a private copy).
void BM_TableBuild(benchmark::State& state)
{
    std::unique_ptr<dsp::Tables> t(new dsp::Tables);
    state.SetLabel(state.range(0) ? "avx where available" : "portable");
    for (auto _ : state) {
        dsp::buildTables(*t, state.range(0) != 0);
        benchmark::DoNotOptimize(t->valveB[1000]);
    }
    state.counters["bytes"] = static_cast<double>(sizeof(dsp::Tables));
}
BENCHMARK(BM_TableBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

long residentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// Blocks processed under valgrind; the name is the collection toggle.
extern "C" __attribute__((noinline)) void kvCallgrindBlocks(dsp::Engine& e, const Material& m, std::vector<float>& ol,
                                                             std::vector<float>& orr, std::size_t from,
                                                             std::size_t to)
{
    processAll(e, m, ol, orr, musicParams(), from, to);
}

// Quick figure on a busy machine: every block of 512 timed on its own, and
// the lowest and the median cost per stereo sample printed (the lowest is
// the one least disturbed by other processes).
int quickRun(float rate, bool portable)
{
    const Material m(rate, 4.0);
    std::vector<float> ol(m.l.size()), orr(m.l.size());
    dsp::Engine e;
    if (portable)
        e.usePortableKernel();
    e.setSampleRate(rate);
    const std::size_t warm = static_cast<std::size_t>(rate) * 3 / 2;
    processAll(e, m, ol, orr, musicParams(), 0, warm);
    std::vector<double> ns;
    for (int round = 0; round < 8; ++round) {
        for (std::size_t k = warm; k + kBlock <= m.l.size(); k += kBlock) {
            const float* in[2] = {m.l.data() + k, m.r.data() + k};
            float* out[2] = {ol.data() + k, orr.data() + k};
            const double t0 = threadSeconds();
            e.processReplacing(in, out, kBlock, musicParams());
            ns.push_back((threadSeconds() - t0) * 1e9 / kBlock);
        }
    }
    std::sort(ns.begin(), ns.end());
    std::printf("%.0f Hz, %s kernel: %.0f ns per stereo sample lowest, %.0f median (%zu blocks)\n", rate,
                e.usesFusedKernel() ? "fused" : "portable", ns.front(), ns[ns.size() / 2], ns.size());
    return 0;
}

int callgrindRun(float rate, bool portable)
{
    const Material m(rate, 2.0);
    std::vector<float> ol(m.l.size()), orr(m.l.size());
    dsp::Engine e;
    if (portable)
        e.usePortableKernel();
    e.setSampleRate(rate);
    const std::size_t warm = static_cast<std::size_t>(rate) * 3 / 2;
    processAll(e, m, ol, orr, musicParams(), 0, warm);
    kvCallgrindBlocks(e, m, ol, orr, warm, m.l.size());
    std::printf("frames %zu, %s kernel\n", m.l.size() - warm, e.usesFusedKernel() ? "fused" : "portable");
    return 0;
}


// Level of the component at `hz` in x[from, from + n) relative to `ref`
// (a whole number of periods of both in the stretch), by correlation.
double componentDb(const std::vector<float>& x, double rate, double hz, double refHz, std::size_t from, std::size_t n)
{
    auto amp = [&](double f) {
        double s = 0.0, c = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const double ph = 2.0 * 3.14159265358979323846 * f * static_cast<double>(k) / rate;
            s += x[from + k] * std::sin(ph);
            c += x[from + k] * std::cos(ph);
        }
        return std::sqrt(s * s + c * c);
    };
    return 20.0 * std::log10(amp(hz) / amp(refHz));
}

// The valve's input is held over the ticks of a host sample; at 44.1 kHz
// the uneven four-or-five-tick hold folds high content into inharmonic
// tones: a 15 kHz sine gives a tone at 600 Hz (15 kHz against the 44.1 kHz
// pattern of 4.35 ticks per sample). Its level in dBc, after the warm-up.
double inharmonicDbc(float rate, float rightGrid, bool portable)
{
    const std::size_t n = static_cast<std::size_t>(rate * 1.6f);
    std::vector<float> l(n), r(n), ol(n), orr(n);
    for (std::size_t k = 0; k < n; ++k)
        l[k] = r[k] = static_cast<float>(0.25 * std::sin(2.0 * 3.14159265358979323846 * 15000.0 * k / rate));
    dsp::Engine e;
    if (portable)
        e.usePortableKernel();
    e.setSampleRate(rate);
    dsp::BlockParams p;
    p.rightGrid = rightGrid;
    for (std::size_t k = 0; k < n; k += kBlock) {
        const int len = static_cast<int>(std::min<std::size_t>(kBlock, n - k));
        const float* in[2] = {l.data() + k, r.data() + k};
        float* out[2] = {ol.data() + k, orr.data() + k};
        e.processReplacing(in, out, len, p);
    }
    // 0.5 s from 1.1 s on: whole periods of 600 Hz and of 15 kHz.
    return componentDb(ol, rate, 600.0, 15000.0, static_cast<std::size_t>(rate * 1.1f),
                       static_cast<std::size_t>(rate * 0.5f));
}

// Cost per stereo sample of blocks of 512 after the warm-up: the median of
// each of `rounds` passes over 2.5 s of material, printed with their spread.
void printCost(float rate, bool portable, int rounds)
{
    const Material m(rate, 4.0);
    std::vector<float> ol(m.l.size()), orr(m.l.size());
    dsp::Engine e;
    if (portable)
        e.usePortableKernel();
    e.setSampleRate(rate);
    const std::size_t warm = static_cast<std::size_t>(rate) * 3 / 2;
    processAll(e, m, ol, orr, musicParams(), 0, warm);
    std::vector<double> medians;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> ns;
        for (std::size_t k = warm; k + kBlock <= m.l.size(); k += kBlock) {
            const float* in[2] = {m.l.data() + k, m.r.data() + k};
            float* out[2] = {ol.data() + k, orr.data() + k};
            const double t0 = threadSeconds();
            e.processReplacing(in, out, kBlock, musicParams());
            ns.push_back((threadSeconds() - t0) * 1e9 / kBlock);
        }
        std::sort(ns.begin(), ns.end());
        medians.push_back(ns[ns.size() / 2]);
    }
    std::vector<double> sorted = medians;
    std::sort(sorted.begin(), sorted.end());
    std::printf("cost %6.0f Hz, %-8s kernel: %.0f ns per stereo sample (median of %d runs; %.0f to %.0f)\n", rate,
                e.usesFusedKernel() ? "fused" : "portable", sorted[sorted.size() / 2], rounds, sorted.front(),
                sorted.back());
}

// Silence after signal relative to signal, on one engine.
void printSilence(bool portable)
{
    const float rate = 44100.0f;
    Material m(rate, 4.0);
    std::fill(m.l.begin() + 88200, m.l.end(), 0.0f);
    std::fill(m.r.begin() + 88200, m.r.end(), 0.0f);
    std::vector<float> ol(m.l.size()), orr(m.l.size());
    dsp::Engine e;
    if (portable)
        e.usePortableKernel();
    processAll(e, m, ol, orr, musicParams(), 0, 44100);
    std::vector<double> signal, silence;
    for (std::size_t k = 44100; k + kBlock <= m.l.size(); k += kBlock) {
        const float* in[2] = {m.l.data() + k, m.r.data() + k};
        float* out[2] = {ol.data() + k, orr.data() + k};
        const double t0 = threadSeconds();
        e.processReplacing(in, out, kBlock, musicParams());
        (k + kBlock <= 88200 ? signal : silence).push_back(threadSeconds() - t0);
    }
    std::sort(signal.begin(), signal.end());
    std::sort(silence.begin(), silence.end());
    std::printf("silence / signal, %-8s kernel: %.2f (medians of the blocks)\n",
                e.usesFusedKernel() ? "fused" : "portable", silence[silence.size() / 2] / signal[signal.size() / 2]);
}

// The figures tracked from turn to turn, in one run.
int figuresRun(int rounds)
{
    for (bool portable : {false, true}) {
        for (float rate : {44100.0f, 96000.0f})
            printCost(rate, portable, rounds);
        printSilence(portable);
    }
    std::printf("inharmonic tone (15 kHz sine at -12 dBFS -> 600 Hz), 44.1 kHz: %.1f dBc at the defaults, %.1f dBc "
                "with RightGrid 1; 48 kHz: %.1f dBc, %.1f dBc\n",
                inharmonicDbc(44100.0f, 0.3f, true), inharmonicDbc(44100.0f, 1.0f, true),
                inharmonicDbc(48000.0f, 0.3f, true), inharmonicDbc(48000.0f, 1.0f, true));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--quick") == 0)
        return quickRun(static_cast<float>(std::atof(argv[2])), argc >= 4 && std::strcmp(argv[3], "portable") == 0);
    if (argc >= 2 && std::strcmp(argv[1], "--figures") == 0)
        return figuresRun(argc >= 3 ? std::atoi(argv[2]) : 5);
    if (argc >= 3 && std::strcmp(argv[1], "--callgrind") == 0)
        return callgrindRun(static_cast<float>(std::atof(argv[2])), argc >= 4 && std::strcmp(argv[3], "portable") == 0);

    // The first engine of the process builds the shared tables.
    const long rss0 = residentKiB();
    const auto t0 = std::chrono::steady_clock::now();
    auto first = std::make_unique<dsp::Engine>();
    const auto t1 = std::chrono::steady_clock::now();
    const long rss1 = residentKiB();
    std::vector<std::unique_ptr<dsp::Engine>> more;
    more.reserve(30);
    std::vector<float> l(kBlock, 0.1f), r(kBlock, -0.1f);
    const std::size_t heap0 = heapBytes();
    for (int k = 0; k < 30; ++k) {
        more.push_back(std::make_unique<dsp::Engine>());
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {l.data(), r.data()};
        more.back()->processReplacing(in, out, kBlock, dsp::BlockParams{});
    }
    const long rss2 = residentKiB();
    std::printf("first engine: %.2f ms, +%ld KiB resident (shared tables)\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(), rss1 - rss0);
    std::printf("30 further engines: %.1f KiB resident each, %zu bytes each (sizeof), %.0f heap bytes each "
                "(the object itself, allocated here)\n",
                static_cast<double>(rss2 - rss1) / 30.0, sizeof(dsp::Engine),
                static_cast<double>(heapBytes() - heap0) / 30.0);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
