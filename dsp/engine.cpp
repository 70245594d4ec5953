#include "dsp/engine.h"

#include <cmath>

#include "base/params.h"

#include "dsp/lanes.h"
#include "dsp/oversampler.h"
#include "dsp/valve_wide.h"

namespace dsp {

namespace {

constexpr float kTickRate = 192000.0f;
constexpr float kMinRate = 8000.0f;

// Histories between blocks, oldest first, to and from the local arrays.
KV_INLINE void loadLanes9(F2* dst, const float (&src)[9][2])
{
    for (int k = 0; k < 9; ++k)
        dst[k] = load2(src[k]);
}
KV_INLINE void loadLanes8(F2* dst, const float (&src)[8][2])
{
    for (int k = 0; k < 8; ++k)
        dst[k] = load2(src[k]);
}
KV_INLINE void storeLanes9(float (&dst)[9][2], const F2* src)
{
    for (int k = 0; k < 9; ++k)
        store2(dst[k], src[k]);
}
KV_INLINE void storeLanes8(float (&dst)[8][2], const F2* src)
{
    for (int k = 0; k < 8; ++k)
        store2(dst[k], src[k]);
}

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

// One block through the whole chain. Written once and compiled for two
// instruction sets (see below); everything it calls is inlined into it.
struct BlockJob {
    const Tables* tables;
    CompressorSetup comp;
    ValveSetup valve;
    float volumeGain;
    bool powerOn;
    float q, tp, up, down, dc, wc;
    SignalState* sig;
    float* inputLevel;
    float* outputLevel;
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int frames;
    float grLeft, grRight, inPeak, outPeak; // out
};

// Wide: the AVX kernel, whose ticks use 256-bit operations (same bits).
template <bool Wide>
KV_INLINE void runBlock(BlockJob& job)
{
    const Tables& t = *job.tables;
    const CompressorSetup& comp = job.comp;
    const ValveSetup& valve = job.valve;
    const float volumeGain = job.volumeGain;
    const bool powerOn = job.powerOn;
    const float q = job.q, tp = job.tp, up = job.up, down = job.down, dc = job.dc, wc = job.wc;
    SignalState& sig = *job.sig;
    const float* inL = job.inL;
    const float* inR = job.inR;
    float* outL = job.outL;
    float* outR = job.outR;
    const int frames = job.frames;
    float grLeft = 0.0f, grRight = 0.0f, inPeak = 0.0f, outPeak = 0.0f;
    const float k1 = 1.0f - 0.99983f;

    // Work on local copies; the compiler keeps them out of reach of the
    // output pointers.
    const DetectorState& dl = sig.detector[0];
    const DetectorState& dr = sig.detector[1];
    DetectorLanes det{pair(dl.x1, dr.x1),
                      pair(dl.x2, dr.x2),
                      pair(dl.y1, dr.y1),
                      pair(dl.y2, dr.y2),
                      pair(dl.envelope, dr.envelope),
                      pair(dl.smoothedLevel, dr.smoothedLevel),
                      pair(dl.smoothedGain, dr.smoothedGain)};
    F2 gr = pair(grLeft, grRight);
    WarmUp warm = sig.warm;
    float phase = sig.resamplerPhase;
    F2 grid = load2(sig.gridValue);
    float inLevel = *job.inputLevel, outLevel = *job.outputLevel;
    LaneState& ls = sig.lanes;
    ValveLanes vl;
    vl.u = load2(ls.u);
    vl.x13 = combine(load2(ls.x[0]), load2(ls.x[2]));
    vl.x45 = combine(load2(ls.x[3]), load2(ls.x[4]));
    vl.x62 = combine(load2(ls.x[5]), load2(ls.x[1]));
    vl.x7 = load2(ls.x[6]);
    vl.i12 = combine(load2(ls.i[0]), load2(ls.i[1]));
    vl.i34 = combine(load2(ls.i[2]), load2(ls.i[3]));
    vl.dcPrevIn = load2(ls.dcPrevIn);
    vl.dcPrevOut = load2(ls.dcPrevOut);

    // The chain runs in three passes over chunks of host samples:
    // compressor and up-filter, then the ticks, then the down-filter and
    // output. Each pass is one recursion with independent work around it,
    // so the processor overlaps consecutive samples instead of waiting on
    // one long dependency path per sample. Every value is computed exactly
    // as in a sample-by-sample run.
    constexpr int kChunk = 8;
    constexpr int kSteps = 4 * kChunk;
    constexpr int kTicks = kSteps * resample::kMaxTicksPerStep;
    F2 ue[9 + kSteps], uy[8 + kSteps], de[9 + kSteps], dy[8 + kSteps];
    F2 hist[6 + kTicks], clean[kTicks], tickW[kTicks];
    F2 x[kChunk], w[kChunk], env[kChunk], lvl[kChunk];
    float rawL[kChunk], rawR[kChunk];
    int stepTicks[kSteps];
    float gridFrac[kSteps];
    loadLanes9(ue, ls.upIn);
    loadLanes8(uy, ls.upOut);
    loadLanes9(de, ls.downIn);
    loadLanes8(dy, ls.downOut);
    for (int k = 0; k < 6; ++k)
        hist[k] = load2(ls.tickOut[k]);
    const F2 zero = splat(0.0f);
    const F2 limitLow = splat(-kInputLimit), limitHigh = splat(kInputLimit);

    for (int base = 0; base < frames; base += kChunk) {
        const int n = frames - base < kChunk ? frames - base : kChunk;

        // Pass 1: compressor (three stages), zero stuffing and up-filter.
        for (int j = 0; j < n; ++j) {
            rawL[j] = inL[base + j];
            rawR[j] = inR[base + j];
            // A non-finite sample enters the processed path as silence, a
            // finite one limited to +80 dBFS.
            x[j] = minOf(maxOf(pair(finite(rawL[j]) ? rawL[j] : 0.0f, finite(rawR[j]) ? rawR[j] : 0.0f), limitLow),
                         limitHigh);
            env[j] = envelopeStage2(comp, up, down, det, x[j]);
        }
        for (int j = 0; j < n; ++j)
            lvl[j] = levelStage2(t, comp, det, env[j]);
        for (int j = 0; j < n; ++j) {
            const CompressorLanesOut c = gainStage2(t, comp, det, lvl[j], x[j]);
            gr = maxOf(c.m, gr);
            w[j] = c.w;
        }
        for (int j = 0; j < n; ++j) {
            const int i = 4 * j;
            ue[9 + i] = w[j];
            ue[10 + i] = zero;
            ue[11 + i] = zero;
            ue[12 + i] = zero;
            uy[8 + i] = resample::lowpassStuffed<0>(&ue[9 + i], &uy[8 + i]);
            uy[9 + i] = resample::lowpassStuffed<1>(&ue[10 + i], &uy[9 + i]);
            uy[10 + i] = resample::lowpassStuffed<2>(&ue[11 + i], &uy[10 + i]);
            uy[11 + i] = resample::lowpassStuffed<3>(&ue[12 + i], &uy[11 + i]);
        }

        // Pass 2a: where the ticks fall, and the clean signal at each of
        // them, interpolated from the up-filter output.
        int ticks = 0;
        resample::StepTicks st;
        for (int i = 0; i < 4 * n; ++i) {
            resample::scheduleStep(phase, q, tp, st);
            stepTicks[i] = st.count;
            gridFrac[i] = st.gridFrac;
            if (st.count == 0)
                continue;
            const auto in =
                resample::Interpolator<F2>::make(uy[3 + i], uy[4 + i], uy[5 + i], uy[6 + i], uy[7 + i], uy[8 + i]);
            for (int k = 0; k < st.count; ++k) {
                clean[ticks] = in.at(st.cleanFrac[k]);
                tickW[ticks] = w[i / 4];
                ++ticks;
            }
        }

        // Pass 2b: the valve ticks, nothing else in the way of their chain.
#if KV_DSP_AVX_DISPATCH
        if constexpr (Wide)
            valveTicksWide(t, valve, dc, wc, vl, warm, tickW, clean, &hist[6], ticks);
        else
#endif
            for (int k = 0; k < ticks; ++k)
                hist[6 + k] = valveTick(t, valve, dc, wc, vl, warm, tickW[k], clean[k]);

        // Pass 2c: the tick stream back onto the oversampled grid, read at
        // each step's first tick; a step without one repeats the latest
        // value read, whichever host sample it was read in.
        {
            int h = 6;
            for (int i = 0; i < 4 * n; ++i) {
                if (stepTicks[i] > 0) {
                    grid = resample::Interpolator<F2>::make(hist[h - 5], hist[h - 4], hist[h - 3], hist[h - 2],
                                                            hist[h - 1], hist[h])
                               .at(gridFrac[i]);
                    h += stepTicks[i];
                }
                de[9 + i] = grid;
            }
        }

        // Pass 3: down-filter, keep one value in four, output stage and
        // level followers.
        for (int j = 0; j < n; ++j) {
            for (int s = 0; s < 4; ++s) {
                const int i = 4 * j + s;
                dy[8 + i] = resample::lowpass(&de[9 + i], &dy[8 + i]);
            }
            const F2 r = dy[8 + 4 * j + 3];
            const float rL = left(r);
            const float rR = right(r);
            if (powerOn) {
                outL[base + j] = rL * volumeGain;
                outR[base + j] = rR * volumeGain;
            } else {
                outL[base + j] = rawL[j];
                outR[base + j] = rawR[j];
            }
            const float xL = left(x[j]);
            const float absIn = xL < 0.0f ? -xL : xL;
            const float absOut = finite(rL) ? (rL < 0.0f ? -rL : rL) : 0.0f;
            inLevel = k1 * absIn + 0.99983f * inLevel;
            outLevel = k1 * absOut + 0.99983f * outLevel;
            if (inLevel > inPeak)
                inPeak = inLevel;
            if (outLevel > outPeak)
                outPeak = outLevel;
        }
        const int h = 6 + ticks;

        // Slide the histories to the front for the next chunk.
        const int steps = 4 * n;
        for (int k = 0; k < 9; ++k) {
            ue[k] = ue[steps + k];
            de[k] = de[steps + k];
        }
        for (int k = 0; k < 8; ++k) {
            uy[k] = uy[steps + k];
            dy[k] = dy[steps + k];
        }
        for (int k = 0; k < 6; ++k)
            hist[k] = hist[h - 6 + k];
    }

    sig.detector[0] = {left(det.x1), left(det.x2), left(det.y1), left(det.y2), left(det.envelope),
                       left(det.smoothedLevel), left(det.smoothedGain)};
    sig.detector[1] = {right(det.x1), right(det.x2), right(det.y1), right(det.y2), right(det.envelope),
                       right(det.smoothedLevel), right(det.smoothedGain)};
    grLeft = left(gr);
    grRight = right(gr);
    sig.warm = warm;
    sig.resamplerPhase = phase;
    store2(sig.gridValue, grid);
    *job.inputLevel = inLevel;
    *job.outputLevel = outLevel;
    storeLanes9(ls.upIn, ue);
    storeLanes8(ls.upOut, uy);
    storeLanes9(ls.downIn, de);
    storeLanes8(ls.downOut, dy);
    for (int k = 0; k < 6; ++k)
        store2(ls.tickOut[k], hist[k]);
    store2(ls.u, vl.u);
    store2(ls.x[0], low(vl.x13));
    store2(ls.x[2], high(vl.x13));
    store2(ls.x[3], low(vl.x45));
    store2(ls.x[4], high(vl.x45));
    store2(ls.x[5], low(vl.x62));
    store2(ls.x[1], high(vl.x62));
    store2(ls.x[6], vl.x7);
    store2(ls.i[0], low(vl.i12));
    store2(ls.i[1], high(vl.i12));
    store2(ls.i[2], low(vl.i34));
    store2(ls.i[3], high(vl.i34));
    store2(ls.dcPrevIn, vl.dcPrevIn);
    store2(ls.dcPrevOut, vl.dcPrevOut);
    job.grLeft = grLeft;
    job.grRight = grRight;
    job.inPeak = inPeak;
    job.outPeak = outPeak;
}

// The portable build (SSE2 on x86-64) and, where the processor has it, the
// same code in the three-operand AVX encoding: fewer register copies, the
// same IEEE single operations in the same order, so the same bits (no FMA).
__attribute__((flatten)) void runBlockPortable(BlockJob& job) { runBlock<false>(job); }

#if KV_DSP_AVX_DISPATCH
__attribute__((target("avx"), flatten)) void runBlockAvx(BlockJob& job) { runBlock<true>(job); }

bool cpuHasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
#endif

} // namespace

Engine::Engine() { initDsp(); }

void Engine::initDsp()
{
    tab = &sharedTables();
#if KV_DSP_AVX_DISPATCH
    static const bool avx = cpuHasAvx();
    useAvx = avx;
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

    float grLeft = 0.0f, grRight = 0.0f, inPeak = 0.0f, outPeak = 0.0f;

    if (frames > 0) {
        BlockJob job{tab, comp, valve, volumeGain, powerOn, hostPeriod * 0.25f, tickPeriod, envUp, envDown,
                     dcCoef, warmCoef, &sig, &inputLevel, &outputLevel, inputs[0], inputs[1], outputs[0],
                     outputs[1], frames, 0.0f, 0.0f, 0.0f, 0.0f};
#if KV_DSP_AVX_DISPATCH
        if (useAvx)
            runBlockAvx(job);
        else
#endif
            runBlockPortable(job);
        grLeft = job.grLeft;
        grRight = job.grRight;
        inPeak = job.inPeak;
        outPeak = job.outPeak;
    }

    gainReductionLeft = grLeft;
    gainReductionRight = grRight;
    inputLevelPeak = inPeak;
    outputLevelPeak = outPeak;
}

} // namespace dsp
