#pragma once
// Feed-forward, stereo-linked compressor: side-chain low shelf, input gain,
// polynomial rectifier, envelope, dB conversion, attack/release smoothing of
// the level, static curve, attack smoothing of the gain, linear gain.
// All single precision; the per-sample path has no division and no
// transcendental function (table lookups only).
#include "base/params.h"
#include "dsp/lanes.h"
#include "dsp/tables.h"

namespace dsp {

struct BlockParams;

// Per-block values, from the parameters and the host rate.
struct CompressorSetup {
    float inputGain = 1.0f;   // linear, 0..+50 dB
    float attackCoef = 0.0f;  // per host sample
    float releaseCoef = 0.0f; // per host sample
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, invA0 = 1.0f; // shelf
    float threshold = 0.0f;   // dB
    float curveEnd = 0.0f;    // dB, threshold + 50
    float ratioScale = 1.0f;  // slope factor 0.3..1
    float wetGain = 0.0f;     // Dry-Wet * inputGain, on the compressed share
    float dryShare = 1.0f;    // 1 - Dry-Wet
};

// Side-chain shelf position from the normalised Sidechain value: 0 flat,
// 1 = 0.00312 of the rate (149.76 Hz at 48 kHz), 2 = 0.00625 (300 Hz).
int sidechainPosition(float sidechain);

// rateRatio = 48000 / rate, dspRate = rate (Hz).
CompressorSetup setupCompressor(const BlockParams& p, float rateRatio, float dspRate);

// One channel's persistent detector state.
struct DetectorState {
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f; // shelf memories
    float envelope = 0.0f;      // linear
    float smoothedLevel = 0.0f; // dB
    float smoothedGain = 0.0f;  // dB, <= 0
};

// Rectifier: |s| above 1, else a smooth even polynomial with a floor of
// 0.0312479 at 0 and 0.98863 at 1.
KV_INLINE float rectify(float s)
{
    const float a = s < 0.0f ? -s : s;
    const float s2 = s * s;
    const float s4 = s2 * s2;
    const float poly = 2.0f * ((4.5072875f * s2 - 3.7919977f - 1.9086499f * s4) * s4 + 1.6720511f * s2 + 0.015623941f);
    return a > 1.0f ? a : poly;
}

// Envelope in dB: the table covers -80..+24 dB; above it the value is brought
// down in quarter steps of 12 dB each.
KV_INLINE float envelopeDb(const Tables& t, float envelope)
{
    float v = envelope;
    float extra = 0.0f;
    // A finite float needs at most 64 quarter steps; the bound only stops an
    // infinite envelope (a broken state, reset at the next block) from
    // looping for ever.
    for (int n = 0; v > t.hi && n < 80; ++n) {
        v = v * 0.25f;
        extra = extra + 12.0f;
    }
    const float inTable = linToDbLookup(t, v); // clamped: safe for any v
    const float level = v < t.lo ? -80.0f : (v < t.hi ? inTable : 24.0f);
    return level + extra;
}

// Static curve: gain target in dB (always below 0) for a smoothed level S.
KV_INLINE float gainTarget(const CompressorSetup& c, float s)
{
    const float d = (s < c.curveEnd ? s : c.curveEnd) - c.threshold;
    const float u = 0.02f * d;
    const float w = 0.3f * (u * u) + 0.8f * u;
    const float w2 = w * w;
    const float w4 = w2 * w2;
    const float w6 = w4 * w2;
    const float out = c.threshold + 50.0f * w * (0.16845384f + 0.68190324f * w2 - 1.0679327f * w4 + 0.45596167f * w6);
    const float curve = (out - s) * c.ratioScale - 0.000001f;
    return s < c.threshold ? -0.000001f : curve;
}

// Side-chain shelf, direct form I, on the raw input sample.
KV_INLINE float shelfStep(const CompressorSetup& c, DetectorState& st, float x)
{
    const float y = (c.b0 * x + c.b1 * st.x1 + c.b2 * st.x2 - c.a1 * st.y1 - c.a2 * st.y2) * c.invA0;
    st.x2 = st.x1;
    st.x1 = x;
    st.y2 = st.y1;
    st.y1 = y;
    return y;
}

// Detector of one channel for one raw input sample x: updates the state and
// returns the channel's linear gain; m receives the meter contribution
// (kv::kMeterPerDb per dB of reduction).
KV_INLINE float detectorStep(const Tables& t, const CompressorSetup& c, float envUp, float envDown,
                             DetectorState& st, float x, float& m)
{
    const float y = shelfStep(c, st, x);
    // Each step is written as the selection of a coefficient, which gives
    // exactly the value of the branch it stands for (for an equal level
    // (S - level) * coef + level is level itself, and a gain taken at once is
    // (g - target) * 0 + target); the two-channel form below relies on it.
    const float s = y * c.inputGain;
    const float r = rectify(s);
    const float envCoef = r > st.envelope ? envUp : envDown;
    st.envelope = (st.envelope - r) * envCoef + r;

    const float level = envelopeDb(t, st.envelope);
    const float levelCoef = level > st.smoothedLevel ? c.attackCoef : c.releaseCoef;
    st.smoothedLevel = (st.smoothedLevel - level) * levelCoef + level;

    const float target = gainTarget(c, st.smoothedLevel);
    const float gainCoef = st.smoothedGain > target ? c.attackCoef : 0.0f;
    st.smoothedGain = (st.smoothedGain - target) * gainCoef + target;

    m = 1.0f - (st.smoothedGain + kv::kMeterFullScaleDb) * kv::kMeterPerDb;
    const float lin = dbToLinLookup(t, st.smoothedGain); // clamped: safe below -80 dB
    return st.smoothedGain < -80.0f ? t.lo : lin;
}

struct CompressorOut {
    float wL, wR; // valve-chain inputs
    float mL, mR; // meter contributions
    float gain;   // linked linear gain
};

// Both channels of one sample period: the smaller channel gain acts on both.
KV_INLINE CompressorOut compressorStep(const Tables& t, const CompressorSetup& c, float envUp, float envDown,
                                       DetectorState& left, DetectorState& right, float xL, float xR)
{
    CompressorOut o;
    const float linL = detectorStep(t, c, envUp, envDown, left, xL, o.mL);
    const float linR = detectorStep(t, c, envUp, envDown, right, xR, o.mR);
    o.gain = linR < linL ? linR : linL;
    const float cL = o.gain * xL;
    const float cR = o.gain * xR;
    o.wL = c.wetGain * cL + c.dryShare * xL;
    o.wR = c.wetGain * cR + c.dryShare * xR;
    return o;
}

// Both channels at once, in lanes, without branches; bit for bit the same as
// compressorStep on each channel.
struct DetectorLanes {
    F2 x1, x2, y1, y2, envelope, smoothedLevel, smoothedGain;
};

KV_INLINE F2 envelopeDb2(const Tables& t, F2 envelope)
{
    F2 v = envelope;
    F2 extra = constant(0.0f);
    if (anyLane(v > constant(t.hi))) {
        float vl = left(v), vr = right(v), el = 0.0f, er = 0.0f;
        for (int n = 0; vl > t.hi && n < 80; ++n) {
            vl = vl * 0.25f;
            el = el + 12.0f;
        }
        for (int n = 0; vr > t.hi && n < 80; ++n) {
            vr = vr * 0.25f;
            er = er + 12.0f;
        }
        v = pair(vl, vr);
        extra = pair(el, er);
    }
    const F2 inTable = lookup2(t.linToDb, (v - constant(t.lo)) * constant(t.scale1));
    const F2 level =
        select(v < constant(t.lo), constant(-80.0f), select(v < constant(t.hi), inTable, constant(24.0f)));
    return level + extra;
}

KV_INLINE F2 gainTarget2(const CompressorSetup& c, F2 s)
{
    const F2 end = constant(c.curveEnd), threshold = constant(c.threshold);
    const F2 d = select(s < end, s, end) - threshold;
    const F2 u = 0.02f * d;
    const F2 w = 0.3f * (u * u) + 0.8f * u;
    const F2 w2 = w * w;
    const F2 w4 = w2 * w2;
    const F2 w6 = w4 * w2;
    const F2 out = threshold + 50.0f * w * (constant(0.16845384f) + 0.68190324f * w2 - 1.0679327f * w4 + 0.45596167f * w6);
    const F2 curve = (out - s) * constant(c.ratioScale) - constant(0.000001f);
    return select(s < threshold, constant(-0.000001f), curve);
}

struct CompressorLanesOut {
    F2 w; // valve-chain inputs
    F2 m; // meter contributions
};

// The per-sample step in three stages, each with its own short recursion
// (the engine runs each stage over a chunk of samples so that consecutive
// samples overlap): shelf, rectifier and envelope; level and its smoothing;
// gain computer, gain smoothing and the linked gain.
KV_INLINE F2 envelopeStage2(const CompressorSetup& c, float envUp, float envDown, DetectorLanes& st, F2 x)
{
    const F2 y = (constant(c.b0) * x + constant(c.b1) * st.x1 + constant(c.b2) * st.x2 - constant(c.a1) * st.y1 -
                  constant(c.a2) * st.y2) *
                 constant(c.invA0);
    st.x2 = st.x1;
    st.x1 = x;
    st.y2 = st.y1;
    st.y1 = y;

    const F2 s = y * constant(c.inputGain);
    const F2 a = select(s < constant(0.0f), constant(0.0f) - s, s);
    const F2 s2 = s * s;
    const F2 s4 = s2 * s2;
    const F2 poly = 2.0f * ((4.5072875f * s2 - constant(3.7919977f) - 1.9086499f * s4) * s4 + 1.6720511f * s2 +
                            constant(0.015623941f));
    const F2 r = select(a > constant(1.0f), a, poly);
    const F2 envCoef = select(r > st.envelope, constant(envUp), constant(envDown));
    st.envelope = (st.envelope - r) * envCoef + r;
    return st.envelope;
}

KV_INLINE F2 levelStage2(const Tables& t, const CompressorSetup& c, DetectorLanes& st, F2 envelope)
{
    const F2 level = envelopeDb2(t, envelope);
    const F2 levelCoef = select(level > st.smoothedLevel, constant(c.attackCoef), constant(c.releaseCoef));
    st.smoothedLevel = (st.smoothedLevel - level) * levelCoef + level;
    return st.smoothedLevel;
}

KV_INLINE CompressorLanesOut gainStage2(const Tables& t, const CompressorSetup& c, DetectorLanes& st,
                                        F2 smoothedLevel, F2 x)
{
    const F2 target = gainTarget2(c, smoothedLevel);
    const F2 gainCoef = select(st.smoothedGain > target, constant(c.attackCoef), constant(0.0f));
    st.smoothedGain = (st.smoothedGain - target) * gainCoef + target;

    CompressorLanesOut o;
    o.m = constant(1.0f) - (st.smoothedGain + constant(kv::kMeterFullScaleDb)) * kv::kMeterPerDb;
    const F2 lin = select(st.smoothedGain < constant(-80.0f), constant(t.lo),
                          lookup2(t.dbToLin, (st.smoothedGain + constant(80.0f)) * constant(t.scale2)));
    // linR < linL ? linR : linL, in the left lane, then in both.
    const F2 g = leftInBoth(minOf(swapped(lin), lin));
    o.w = constant(c.wetGain) * (g * x) + constant(c.dryShare) * x;
    return o;
}

} // namespace dsp
