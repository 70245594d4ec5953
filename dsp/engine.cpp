#include "dsp/engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/params.h"

#include "dsp/lanes.h"
#include "dsp/oversampler.h"

namespace dsp {

namespace {

constexpr float kTickRate = 192000.0f;
constexpr float kMinRate = 8000.0f;

KV_INLINE bool finite(float v) { return std::isfinite(v); }

// Largest input magnitude the processed path takes: +80 dBFS, far above any
// real signal, low enough that no state of the chain can overflow.
constexpr float kInputLimit = 10000.0f;

// The parameters as the signal path reads them: each limited to [0, 1], a
// non-finite one taken as its default. The effect stores what the host
// wrote; only the processing sees these values.
float usable(float value, kv::ParamIndex index)
{
    if (!std::isfinite(value))
        return kv::kParamTable[static_cast<std::size_t>(index)].defaultValue;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

BlockParams usable(const BlockParams& p)
{
    BlockParams u;
    u.gain = usable(p.gain, kv::kGain);
    u.volume = usable(p.volume, kv::kVolume);
    u.attack = usable(p.attack, kv::kAttack);
    u.release = usable(p.release, kv::kRelease);
    u.ratio = usable(p.ratio, kv::kRatio);
    u.leftGrid = usable(p.leftGrid, kv::kLeftGrid);
    u.rightGrid = usable(p.rightGrid, kv::kRightGrid);
    u.dryWet = usable(p.dryWet, kv::kDryWet);
    u.power = usable(p.power, kv::kPower);
    u.autogain = usable(p.autogain, kv::kAutogain);
    u.sidechain = usable(p.sidechain, kv::kSidechain);
    return u;
}

template <int N>
bool allFinite(const float (&a)[N][2])
{
    for (int k = 0; k < N; ++k)
        if (!finite(a[k][0]) || !finite(a[k][1]))
            return false;
    return true;
}

bool allFinite(const float (&a)[2]) { return finite(a[0]) && finite(a[1]); }

// The block kernel, written once and compiled twice: the portable build
// (SSE2 on x86-64), whose results the tests pin, and, where the processor
// has them, AVX2 with fused multiply-adds (the same algorithm, rounding
// differently; tests hold it close to the portable one).
enum class Kernel { portable, fused };

// What one block needs besides the signal state.
struct BlockJob {
    const Tables* tables;
    CompressorSetup compressor;
    ValveSetup valve;
    float volumeGain;
    bool powerOn;
    float stepPeriod; // s, one oversampled step (a quarter host sample)
    float tickPeriod; // s, one valve tick
    float envUp, envDown, dcCoef, warmCoef;
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int frames;
};

// The block's meter record.
struct BlockMeters {
    float grLeft = 0.0f, grRight = 0.0f, inPeak = 0.0f, outPeak = 0.0f;
};

// The chain works over chunks of host samples, in passes (compressor and
// up-filter, tick schedule and input interpolation, ticks, tick stream back
// onto the grid, down-filter and output). Each pass is one recursion with
// independent work around it, so the processor overlaps consecutive samples
// instead of waiting on one long dependency path per sample; every value is
// what a sample-by-sample run computes.
constexpr int kChunk = 16;
constexpr int kSteps = 4 * kChunk;
constexpr int kTicks = kSteps * resample::kMaxTicksPerStep;

// The block's working copy of the signal state: both channels in lanes, and
// the filter and tick histories followed by the chunk's new values, oldest
// first.
struct Working {
    DetectorLanes detector;
    ValveLanes valve;
    WarmUp warm;
    float phase;
    F2 grid;
    float inputFollower, outputFollower;
    F2 upIn[9 + kSteps], upOut[8 + kSteps];     // up-filter input (zero-stuffed) and output
    F2 downIn[9 + kSteps], downOut[8 + kSteps]; // down-filter input and output
    F2 tickOut[6 + kTicks];                     // valve tick results
};

// A chunk's values between the passes.
struct ChunkValues {
    F2 input[kChunk];    // processed-path input, both channels
    F2 valveIn[kChunk];  // compressor output
    float rawL[kChunk], rawR[kChunk];
    int stepTicks[kSteps];   // ticks within each step
    float gridFrac[kSteps];  // read position of the grid value in the tick stream
    F2 tickIn[kTicks];       // compressor output held for each tick
    F2 tickClean[kTicks];    // clean signal at each tick
    int ticks;
};

template <int N>
KV_INLINE void loadPairs(F2* dst, const float (&src)[N][2])
{
    for (int k = 0; k < N; ++k)
        dst[k] = load2(src[k]);
}

template <int N>
KV_INLINE void storePairs(float (&dst)[N][2], const F2* src)
{
    for (int k = 0; k < N; ++k)
        store2(dst[k], src[k]);
}

void loadWorking(const SignalState& sig, float inputFollower, float outputFollower, Working& w)
{
    const DetectorState& l = sig.detector[0];
    const DetectorState& r = sig.detector[1];
    w.detector = {pair(l.x1, r.x1),
                  pair(l.x2, r.x2),
                  pair(l.y1, r.y1),
                  pair(l.y2, r.y2),
                  pair(l.envelope, r.envelope),
                  pair(l.smoothedLevel, r.smoothedLevel),
                  pair(l.smoothedGain, r.smoothedGain)};
    const LaneState& ls = sig.lanes;
    w.valve.u = load2(ls.u);
    w.valve.x13 = combine(load2(ls.x[0]), load2(ls.x[2]));
    w.valve.x45 = combine(load2(ls.x[3]), load2(ls.x[4]));
    w.valve.x62 = combine(load2(ls.x[5]), load2(ls.x[1]));
    w.valve.x7 = load2(ls.x[6]);
    w.valve.i12 = combine(load2(ls.i[0]), load2(ls.i[1]));
    w.valve.i34 = combine(load2(ls.i[2]), load2(ls.i[3]));
    w.valve.dcPrevIn = load2(ls.dcPrevIn);
    w.valve.dcPrevOut = load2(ls.dcPrevOut);
    w.warm = sig.warm;
    w.phase = sig.resamplerPhase;
    w.grid = load2(sig.gridValue);
    w.inputFollower = inputFollower;
    w.outputFollower = outputFollower;
    loadPairs(w.upIn, ls.upIn);
    loadPairs(w.upOut, ls.upOut);
    loadPairs(w.downIn, ls.downIn);
    loadPairs(w.downOut, ls.downOut);
    loadPairs(w.tickOut, ls.tickOut);
}

void storeWorking(const Working& w, SignalState& sig, float& inputFollower, float& outputFollower)
{
    const DetectorLanes& d = w.detector;
    sig.detector[0] = {left(d.x1),       left(d.x2),           left(d.y1),          left(d.y2),
                       left(d.envelope), left(d.smoothedLevel), left(d.smoothedGain)};
    sig.detector[1] = {right(d.x1),       right(d.x2),           right(d.y1),          right(d.y2),
                       right(d.envelope), right(d.smoothedLevel), right(d.smoothedGain)};
    LaneState& ls = sig.lanes;
    store2(ls.u, w.valve.u);
    store2(ls.x[0], low(w.valve.x13));
    store2(ls.x[2], high(w.valve.x13));
    store2(ls.x[3], low(w.valve.x45));
    store2(ls.x[4], high(w.valve.x45));
    store2(ls.x[5], low(w.valve.x62));
    store2(ls.x[1], high(w.valve.x62));
    store2(ls.x[6], w.valve.x7);
    store2(ls.i[0], low(w.valve.i12));
    store2(ls.i[1], high(w.valve.i12));
    store2(ls.i[2], low(w.valve.i34));
    store2(ls.i[3], high(w.valve.i34));
    store2(ls.dcPrevIn, w.valve.dcPrevIn);
    store2(ls.dcPrevOut, w.valve.dcPrevOut);
    sig.warm = w.warm;
    sig.resamplerPhase = w.phase;
    store2(sig.gridValue, w.grid);
    inputFollower = w.inputFollower;
    outputFollower = w.outputFollower;
    storePairs(ls.upIn, w.upIn);
    storePairs(ls.upOut, w.upOut);
    storePairs(ls.downIn, w.downIn);
    storePairs(ls.downOut, w.downOut);
    storePairs(ls.tickOut, w.tickOut);
}

// Pass 1: the input limited, the compressor in its three stages, zero
// stuffing and the up-filter.
KV_INLINE void compressAndUpsample(const BlockJob& job, int from, int n, Working& w, ChunkValues& c, F2& gr)
{
    const Tables& t = *job.tables;
    const CompressorSetup& comp = job.compressor;
    const F2 limitLow = splat(-kInputLimit), limitHigh = splat(kInputLimit);
    F2 envelope[kChunk], level[kChunk];
    DetectorLanes detector = w.detector; // in registers, as in runTicks
    for (int j = 0; j < n; ++j) {
        const float l = job.inL[from + j], r = job.inR[from + j];
        c.rawL[j] = l;
        c.rawR[j] = r;
        // A non-finite sample enters the processed path as silence, a
        // finite one limited to +80 dBFS.
        c.input[j] = minOf(maxOf(pair(finite(l) ? l : 0.0f, finite(r) ? r : 0.0f), limitLow), limitHigh);
        envelope[j] = envelopeStage2(comp, job.envUp, job.envDown, detector, c.input[j]);
    }
    for (int j = 0; j < n; ++j)
        level[j] = levelStage2(t, comp, detector, envelope[j]);
    for (int j = 0; j < n; ++j) {
        const CompressorLanesOut o = gainStage2(t, comp, detector, level[j], c.input[j]);
        gr = maxOf(o.m, gr);
        c.valveIn[j] = o.w;
    }
    w.detector = detector;
    const F2 zero = splat(0.0f);
    for (int j = 0; j < n; ++j) {
        F2* e = &w.upIn[9 + 4 * j];
        F2* y = &w.upOut[8 + 4 * j];
        e[0] = c.valveIn[j];
        e[1] = zero;
        e[2] = zero;
        e[3] = zero;
        y[0] = resample::lowpassStuffed<0>(&e[0], &y[0]);
        y[1] = resample::lowpassStuffed<1>(&e[1], &y[1]);
        y[2] = resample::lowpassStuffed<2>(&e[2], &y[2]);
        y[3] = resample::lowpassStuffed<3>(&e[3], &y[3]);
    }
}

// Pass 2a: where the ticks fall, and the clean signal at each of them,
// interpolated from the up-filter output.
KV_INLINE void scheduleTicks(const BlockJob& job, int n, Working& w, ChunkValues& c)
{
    using resample::Interpolator;
    int ticks = 0;
    float phase = w.phase;
    auto step = [&](int i, const Interpolator<F2>& in) {
        const F2 held = c.valveIn[i / 4];
        c.stepTicks[i] = resample::scheduleStep(phase, job.stepPeriod, job.tickPeriod, c.gridFrac[i], [&](float f) {
            c.tickClean[ticks] = in.at(f);
            c.tickIn[ticks] = held;
            ++ticks;
        });
    };
    if (job.stepPeriod > job.tickPeriod) {
        // Every step has a tick (host rates below 48 kHz): the interpolators
        // of two steps at once, one in each half of an F4.
        for (int i = 0; i < 4 * n; i += 2) {
            const F2* y = &w.upOut[3 + i];
            const auto both = Interpolator<F4>::make(combine(y[0], y[1]), combine(y[1], y[2]), combine(y[2], y[3]),
                                                     combine(y[3], y[4]), combine(y[4], y[5]), combine(y[5], y[6]));
            step(i, {low(both.c0), low(both.c1), low(both.c2), low(both.c3), low(both.c4), low(both.c5)});
            step(i + 1, {high(both.c0), high(both.c1), high(both.c2), high(both.c3), high(both.c4), high(both.c5)});
        }
    } else {
        for (int i = 0; i < 4 * n; ++i) {
            Interpolator<F2> in{};
            if (phase < job.stepPeriod) {
                const F2* y = &w.upOut[3 + i];
                in = Interpolator<F2>::make(y[0], y[1], y[2], y[3], y[4], y[5]);
            }
            step(i, in);
        }
    }
    c.ticks = ticks;
    w.phase = phase;
}

// Pass 2b: the valve ticks, nothing else in the way of their chain. Once the
// warm-up gain has settled (it no longer changes) the ticks skip its update.
KV_INLINE void runTicks(const BlockJob& job, Working& w, const ChunkValues& c)
{
    const Tables& t = *job.tables;
    // Local copies keep the state in registers (the results go to memory
    // the compiler cannot tell apart from it).
    ValveLanes valve = w.valve;
    WarmUp warm = w.warm;
    F2* out = &w.tickOut[6];
    const float settle = (1.0f - job.warmCoef) * 1.0f + job.warmCoef * warm.gain;
    if (warm.count >= kWarmTicks && settle == warm.gain) {
        for (int k = 0; k < c.ticks; ++k)
            out[k] = valveTick<true>(t, job.valve, job.dcCoef, job.warmCoef, valve, warm, c.tickIn[k], c.tickClean[k]);
    } else {
        for (int k = 0; k < c.ticks; ++k)
            out[k] = valveTick<false>(t, job.valve, job.dcCoef, job.warmCoef, valve, warm, c.tickIn[k], c.tickClean[k]);
    }
    w.valve = valve;
    w.warm = warm;
}

// Pass 2c: the tick stream back onto the oversampled grid, read at each
// step's first tick; a step without one repeats the latest value read,
// whichever host sample it was read in. Two steps that both have ticks are
// read together, one in each half of an F4 (the same operations per lane).
KV_INLINE void ticksToGrid(int n, Working& w, const ChunkValues& c)
{
    using resample::Interpolator;
    int h = 6; // the step's first tick in tickOut
    F2 grid = w.grid;
    auto one = [&](int i) {
        if (c.stepTicks[i] > 0) {
            const F2* y = &w.tickOut[h - 5];
            grid = Interpolator<F2>::make(y[0], y[1], y[2], y[3], y[4], y[5]).at(c.gridFrac[i]);
            h += c.stepTicks[i];
        }
        w.downIn[9 + i] = grid;
    };
    const int steps = 4 * n;
    int i = 0;
    for (; i + 1 < steps; i += 2) {
        const int ticksA = c.stepTicks[i], ticksB = c.stepTicks[i + 1];
        if (ticksA > 0 && ticksB > 0) {
            const F2* a = &w.tickOut[h - 5];
            const F2* b = &w.tickOut[h + ticksA - 5];
            const auto both = Interpolator<F4>::make(combine(a[0], b[0]), combine(a[1], b[1]), combine(a[2], b[2]),
                                                     combine(a[3], b[3]), combine(a[4], b[4]), combine(a[5], b[5]));
            const F4 r = both.atOffset(constant4(c.gridFrac[i] - 0.5f, c.gridFrac[i + 1] - 0.5f));
            w.downIn[9 + i] = low(r);
            grid = high(r);
            w.downIn[10 + i] = grid;
            h += ticksA + ticksB;
        } else {
            one(i);
            one(i + 1);
        }
    }
    if (i < steps)
        one(i);
    w.grid = grid;
}

// Pass 3: down-filter, one value in four kept, output stage and the level
// followers of the left input and output.
KV_INLINE void downsampleAndOutput(const BlockJob& job, int from, int n, Working& w, const ChunkValues& c,
                                   BlockMeters& m)
{
    constexpr float kFollow = 0.99983f;
    const float k1 = 1.0f - kFollow;
    float inputFollower = w.inputFollower, outputFollower = w.outputFollower;
    float inPeak = m.inPeak, outPeak = m.outPeak;
    for (int j = 0; j < n; ++j) {
        for (int s = 0; s < 4; ++s) {
            const int i = 4 * j + s;
            w.downOut[8 + i] = resample::lowpass(&w.downIn[9 + i], &w.downOut[8 + i]);
        }
        const F2 r = w.downOut[8 + 4 * j + 3];
        const float rL = left(r);
        const float rR = right(r);
        if (job.powerOn) {
            job.outL[from + j] = rL * job.volumeGain;
            job.outR[from + j] = rR * job.volumeGain;
        } else {
            job.outL[from + j] = c.rawL[j];
            job.outR[from + j] = c.rawR[j];
        }
        const float xL = left(c.input[j]);
        const float absIn = xL < 0.0f ? -xL : xL;
        const float absOut = finite(rL) ? (rL < 0.0f ? -rL : rL) : 0.0f;
        inputFollower = k1 * absIn + kFollow * inputFollower;
        outputFollower = k1 * absOut + kFollow * outputFollower;
        if (inputFollower > inPeak)
            inPeak = inputFollower;
        if (outputFollower > outPeak)
            outPeak = outputFollower;
    }
    w.inputFollower = inputFollower;
    w.outputFollower = outputFollower;
    m.inPeak = inPeak;
    m.outPeak = outPeak;
}

// The histories to the front for the next chunk.
KV_INLINE void slideHistories(int n, Working& w, int ticks)
{
    const int steps = 4 * n;
    for (int k = 0; k < 9; ++k) {
        w.upIn[k] = w.upIn[steps + k];
        w.downIn[k] = w.downIn[steps + k];
    }
    for (int k = 0; k < 8; ++k) {
        w.upOut[k] = w.upOut[steps + k];
        w.downOut[k] = w.downOut[steps + k];
    }
    for (int k = 0; k < 6; ++k)
        w.tickOut[k] = w.tickOut[ticks + k];
}

// One block through the whole chain; everything it calls is inlined.
template <Kernel>
KV_INLINE BlockMeters runBlock(const BlockJob& job, Working& w)
{
    BlockMeters meters;
    F2 gr = splat(0.0f);
    ChunkValues c;
    for (int from = 0; from < job.frames; from += kChunk) {
        const int n = job.frames - from < kChunk ? job.frames - from : kChunk;
        compressAndUpsample(job, from, n, w, c, gr);
        scheduleTicks(job, n, w, c);
        runTicks(job, w, c);
        ticksToGrid(n, w, c);
        downsampleAndOutput(job, from, n, w, c, meters);
        slideHistories(n, w, c.ticks);
    }
    meters.grLeft = left(gr);
    meters.grRight = right(gr);
    return meters;
}

__attribute__((flatten)) BlockMeters runBlockPortable(const BlockJob& job, Working& w)
{
    return runBlock<Kernel::portable>(job, w);
}

#if KV_DSP_DISPATCH
// The compiler forms the fused multiply-adds (contraction is allowed here
// and nowhere else). GCC is told so for this function; clang contracts
// within each expression by default and emits fused operations only where
// the target has them, which among our functions is this one alone.
#if defined(__clang__)
#define KV_FUSED_KERNEL __attribute__((target("avx2,fma"), flatten))
#else
#define KV_FUSED_KERNEL __attribute__((target("avx2,fma"), optimize("fp-contract=fast"), flatten))
#endif
KV_FUSED_KERNEL BlockMeters runBlockFused(const BlockJob& job, Working& w)
{
    return runBlock<Kernel::fused>(job, w);
}

bool cpuHasFma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

} // namespace

Engine::Engine() { initDsp(); }

void Engine::initDsp()
{
    tab = &sharedTables();
#if KV_DSP_DISPATCH
    static const bool fma = cpuHasFma();
    // KV_DSP_KERNEL=portable in the environment keeps an instance on the
    // portable kernel (for pinned measurements through the built plug-in).
    const char* choice = std::getenv("KV_DSP_KERNEL");
    useFused = fma && !(choice && std::strcmp(choice, "portable") == 0);
#endif
    hostPeriod = 1.0f / dspRate;
    tickPeriod = 1.0f / kTickRate;
    // The construction-time rate ratio: these three stay at their 44.1 kHz
    // values whatever rate the host sets later.
    const float r0 = 48000.0f / 44100.0f;
    envUp = std::exp(std::log(0.5f) * r0);
    envDown = std::exp(std::log(0.99792004f) * r0);
    dcCoef = std::exp(std::log(0.996f) * r0);
    warmCoef = 0.9999f;
    resetSignal();
    inputLevel = 0.1f;
    outputLevel = 0.1f;
    gainReductionLeft = 0.0f;
    gainReductionRight = 0.0f;
    inputLevelPeak = 0.0f;
    outputLevelPeak = 0.0f;
}

void Engine::resetSignal()
{
    sig = SignalState{};
    sig.lanes = LaneState{};
}

bool Engine::signalFinite() const
{
    for (const DetectorState& d : sig.detector) {
        if (!finite(d.x1) || !finite(d.x2) || !finite(d.y1) || !finite(d.y2) || !finite(d.envelope) ||
            !finite(d.smoothedLevel) || !finite(d.smoothedGain))
            return false;
    }
    const LaneState& l = sig.lanes;
    return allFinite(l.upIn) && allFinite(l.upOut) && allFinite(l.tickOut) && allFinite(l.downIn) &&
           allFinite(l.downOut) && allFinite(l.u) && allFinite(l.x) && allFinite(l.i) && allFinite(l.dcPrevIn) &&
           allFinite(l.dcPrevOut) && finite(sig.warm.gain) && finite(sig.resamplerPhase) &&
           allFinite(sig.gridValue);
}

void Engine::setSampleRate(float rate)
{
    if (!std::isfinite(rate))
        return;
    dspRate = rate < kMinRate ? kMinRate : rate;
    rateRatio = 48000.0f / dspRate;
    hostPeriod = 1.0f / dspRate;
    tickPeriod = 1.0f / kTickRate;
    sig.resamplerPhase = 0.0f;
    sig.gridValue[0] = sig.gridValue[1] = 0.0f;
    for (auto& h : sig.lanes.tickOut)
        h[0] = h[1] = 0.0f;
}

void Engine::processReplacing(const float* const* inputs, float* const* outputs, int frames,
                              const BlockParams& stored)
{
    const BlockParams params = usable(stored);
    const DenormalGuard denormalGuard;

    // A state that went non-finite would poison every later block; start the
    // signal path afresh instead, warm-up included. (The limits on the
    // input and the parameters keep every state finite: this is the last
    // line of defence.)
    if (!signalFinite())
        resetSignal();

    const CompressorSetup comp = setupCompressor(params, rateRatio, dspRate);
    const ValveSetup valve = setupValve(params.leftGrid, params.rightGrid, params.dryWet);
    const float volumeGain = std::pow(10.0f, kv::volumeDb(params.volume) / 20.0f);
    const bool powerOn = kv::switchOn(params.power);

    BlockMeters meters;
    if (frames > 0) {
        const BlockJob job{tab,          comp,      valve,      volumeGain, powerOn,   hostPeriod * 0.25f,
                           tickPeriod,   envUp,     envDown,    dcCoef,     warmCoef,  inputs[0],
                           inputs[1],    outputs[0], outputs[1], frames};
        Working w;
        loadWorking(sig, inputLevel, outputLevel, w);
#if KV_DSP_DISPATCH
        meters = useFused ? runBlockFused(job, w) : runBlockPortable(job, w);
#else
        meters = runBlockPortable(job, w);
#endif
        storeWorking(w, sig, inputLevel, outputLevel);
    }

    gainReductionLeft = meters.grLeft;
    gainReductionRight = meters.grRight;
    inputLevelPeak = meters.inPeak;
    outputLevelPeak = meters.outPeak;
}

} // namespace dsp
