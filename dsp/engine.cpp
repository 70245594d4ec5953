#include "dsp/engine.h"

#include <cmath>

#include "dsp/lanes.h"
#include "dsp/oversampler.h"

namespace dsp {

namespace {

constexpr float kTickRate = 192000.0f;
constexpr float kMinRate = 8000.0f;

template <int N>
KV_INLINE void loadLanes(F2 (&dst)[N], const float (&src)[N][2])
{
    for (int k = 0; k < N; ++k)
        dst[k] = load2(src[k]);
}

template <int N>
KV_INLINE void storeLanes(float (&dst)[N][2], const F2 (&src)[N])
{
    for (int k = 0; k < N; ++k)
        store2(dst[k], src[k]);
}

KV_INLINE bool finite(float v) { return std::isfinite(v); }

template <int N>
bool allFinite(const float (&a)[N][2])
{
    for (int k = 0; k < N; ++k)
        if (!finite(a[k][0]) || !finite(a[k][1]))
            return false;
    return true;
}

bool allFinite(const float (&a)[2]) { return finite(a[0]) && finite(a[1]); }

} // namespace

Engine::Engine() { initDsp(); }

void Engine::initDsp()
{
    tab = &sharedTables();
    hostPeriod = 1.0f / dspRate;
    tickPeriod = 1.0f / kTickRate;
    const float r0 = rateRatio;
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
           allFinite(l.dcPrevOut) && finite(sig.warm.gain) && finite(sig.resamplerPhase);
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
    for (auto& h : sig.lanes.tickOut)
        h[0] = h[1] = 0.0f;
}

void Engine::processReplacing(const float* const* inputs, float* const* outputs, int frames,
                              const BlockParams& params)
{
    const DenormalGuard denormalGuard;

    // A state that went non-finite (absurd input levels) would poison every
    // later block; start the signal path afresh instead, warm-up included.
    if (!signalFinite())
        resetSignal();

    const CompressorSetup comp = setupCompressor(params, rateRatio, dspRate);
    const ValveSetup valve = setupValve(params.leftGrid, params.rightGrid, params.dryWet);
    const float volumeGain = std::pow(10.0f, (50.0f * params.volume - 50.0f) / 20.0f);
    const bool powerOn = params.power > 0.5f;

    float grLeft = 0.0f, grRight = 0.0f, inPeak = 0.0f, outPeak = 0.0f;

    if (frames > 0) {
        const Tables& t = *tab;
        const float q = hostPeriod * 0.25f;
        const float tp = tickPeriod;
        const float up = envUp, down = envDown, dc = dcCoef, wc = warmCoef;
        const float k1 = 1.0f - 0.99983f;

        // Work on local copies; the compiler keeps them out of reach of the
        // output pointers.
        DetectorState detL = sig.detector[0], detR = sig.detector[1];
        WarmUp warm = sig.warm;
        float phase = sig.resamplerPhase;
        float inLevel = inputLevel, outLevel = outputLevel;
        const LaneState& ls = sig.lanes;
        resample::ResamplerLanes rs;
        loadLanes(rs.upIn, ls.upIn);
        loadLanes(rs.upOut, ls.upOut);
        loadLanes(rs.tickOut, ls.tickOut);
        loadLanes(rs.downIn, ls.downIn);
        loadLanes(rs.downOut, ls.downOut);
        ValveLanes vl;
        vl.u = load2(ls.u);
        loadLanes(vl.x, ls.x);
        loadLanes(vl.i, ls.i);
        vl.dcPrevIn = load2(ls.dcPrevIn);
        vl.dcPrevOut = load2(ls.dcPrevOut);

        const float* inL = inputs[0];
        const float* inR = inputs[1];
        float* outL = outputs[0];
        float* outR = outputs[1];

        for (int k = 0; k < frames; ++k) {
            const float rawL = inL[k];
            const float rawR = inR[k];
            // A non-finite sample enters the processed path as silence.
            const float xL = finite(rawL) ? rawL : 0.0f;
            const float xR = finite(rawR) ? rawR : 0.0f;

            const CompressorOut c = compressorStep(t, comp, up, down, detL, detR, xL, xR);
            if (c.mL > grLeft)
                grLeft = c.mL;
            if (c.mR > grRight)
                grRight = c.mR;

            const F2 r = resample::processSample(rs, phase, q, tp, pair(c.wL, c.wR), [&](F2 w, F2 clean) {
                return valveTick(t, valve, dc, wc, vl, warm, w, clean);
            });
            const float rL = left(r);
            const float rR = right(r);

            if (powerOn) {
                outL[k] = rL * volumeGain;
                outR[k] = rR * volumeGain;
            } else {
                outL[k] = rawL;
                outR[k] = rawR;
            }

            const float absIn = xL < 0.0f ? -xL : xL;
            const float absOut = finite(rL) ? (rL < 0.0f ? -rL : rL) : 0.0f;
            inLevel = k1 * absIn + 0.99983f * inLevel;
            outLevel = k1 * absOut + 0.99983f * outLevel;
            if (inLevel > inPeak)
                inPeak = inLevel;
            if (outLevel > outPeak)
                outPeak = outLevel;
        }

        sig.detector[0] = detL;
        sig.detector[1] = detR;
        sig.warm = warm;
        sig.resamplerPhase = phase;
        inputLevel = inLevel;
        outputLevel = outLevel;
        LaneState& ws = sig.lanes;
        storeLanes(ws.upIn, rs.upIn);
        storeLanes(ws.upOut, rs.upOut);
        storeLanes(ws.tickOut, rs.tickOut);
        storeLanes(ws.downIn, rs.downIn);
        storeLanes(ws.downOut, rs.downOut);
        store2(ws.u, vl.u);
        storeLanes(ws.x, vl.x);
        storeLanes(ws.i, vl.i);
        store2(ws.dcPrevIn, vl.dcPrevIn);
        store2(ws.dcPrevOut, vl.dcPrevOut);
    }

    gainReductionLeft = grLeft;
    gainReductionRight = grRight;
    inputLevelPeak = inPeak;
    outputLevelPeak = outPeak;
}

} // namespace dsp
