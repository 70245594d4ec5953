// The engine against a plain reference: one channel at a time, histories as
// shifted arrays, every circuit sum over its full row, zero terms included,
// in the engine's tree order, and the filter sums in the engine's order. The
// engine's lanes, ring handling, zero skipping and staging must not change a
// single bit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/compressor.h"
#include "dsp/engine.h"
#include "dsp/oversampler.h"
#include "dsp/tables.h"
#include "dsp/valve.h"
#include "measure.h"

namespace {

// The circuit matrices and the filter coefficients are the engine's own data
// (dsp/valve.h, dsp/oversampler.h); only the arithmetic here is separate.
// Columns x1..x7, u, Vs, i1..i4; the supply column of every row holds the
// whole term (coefficient times the supply voltage), used with Vs = 1.
const auto& kVoltRows = dsp::valve::kVoltage;
const auto& kStateRows = dsp::valve::kState;
const auto& kOutputRow = dsp::valve::kOutput[0];
static_assert(sizeof kVoltRows == 4 * 13 * sizeof(float) && sizeof kStateRows == 7 * 13 * sizeof(float) &&
              sizeof kOutputRow == 13 * sizeof(float));

// Sum of c[k] * in[k] over [lo, hi), zeros included: the first half
// (rounded up) plus the second, recursively.
float pairwise(const float* c, const float* in, int lo, int hi)
{
    if (hi - lo == 1)
        return c[lo] * in[lo];
    const int mid = lo + (hi - lo + 1) / 2;
    return pairwise(c, in, lo, mid) + pairwise(c, in, mid, hi);
}

// Controlling voltages and circuit output: ((x1 + x2) + (x3 + x4)) +
// ((x5 + x6) + (x7 + rest)), rest the pairwise sum of the u, Vs and current
// terms.
float stateLast(const float* c, const float* in)
{
    const float rest = pairwise(c, in, 7, 13);
    return pairwise(c, in, 0, 4) + (pairwise(c, in, 4, 6) + (c[6] * in[6] + rest));
}

// State update: the state, u and Vs terms, plus the current terms.
float stateUpdate(const float* c, const float* in) { return pairwise(c, in, 0, 9) + pairwise(c, in, 9, 13); }

const auto& kB = dsp::resample::kB;
const auto& kA = dsp::resample::kA;

// Pairwise sum of t[lo..hi): first half (rounded up) plus second.
float pairwise(const float* t, int lo, int hi)
{
    if (hi - lo == 1)
        return t[lo];
    const int mid = lo + (hi - lo + 1) / 2;
    return pairwise(t, lo, mid) + pairwise(t, mid, hi);
}

float interp(const float* y /* y(-2)..y(3) */, float f)
{
    const float e1 = y[3] + y[2], o1 = y[3] - y[2];
    const float e2 = y[4] + y[1], o2 = y[4] - y[1];
    const float e3 = y[5] + y[0], o3 = y[5] - y[0];
    const float c0 = 0.41496903f * e1 + 0.08343082f * e2 + 0.0016001504f * e3;
    const float c1 = 0.31625515f * o1 + 0.21197848f * o2 + 0.009561666f * o3;
    const float c2 = -0.2032719f * e1 + 0.17989908f * e2 + 0.023372835f * e3;
    const float c3 = -0.20209241f * o1 + 0.017607344f * o2 + 0.02985927f * o3;
    const float c4 = 0.04100949f * e1 - 0.06147761f * e2 + 0.02046803f * e3;
    const float c5 = 0.06607748f * o1 - 0.032550793f * o2 + 0.0062898966f * o3;
    const float z = f - 0.5f;
    return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

struct Filter {
    float e[9] = {}; // newest first
    float y[8] = {};
    float step(float in)
    {
        for (int j = 8; j > 0; --j)
            e[j] = e[j - 1];
        e[0] = in;
        // Input terms and the outputs 4..8 back pairwise, then a3, a2, a1.
        float bt[9], at[5];
        for (int j = 0; j <= 8; ++j)
            bt[j] = kB[j] * e[j];
        for (int j = 4; j <= 8; ++j)
            at[j - 4] = kA[j] * y[j - 1];
        const float b = pairwise(bt, 0, 9);
        const float a = pairwise(at, 0, 5);
        const float acc = (((b + a) + kA[3] * y[2]) + kA[2] * y[1]) + kA[1] * y[0];
        for (int j = 7; j > 0; --j)
            y[j] = y[j - 1];
        y[0] = acc;
        return acc;
    }
};

float clamp01(float a)
{
    if (!(a > 0.0f))
        return 0.0f;
    return a < 1.0f ? a : 1.0f;
}

float bilinear(const dsp::Tables& t, dsp::ValveTableId id, float curve, float col)
{
    const float a = 9.0f * curve;
    const int ci = static_cast<int>(a);
    const float cf = a - static_cast<float>(ci);
    const int cj = ci + 1 < 9 ? ci + 1 : 9;
    const float tt = 44099.0f * col;
    const int ti = static_cast<int>(tt);
    const float tf = tt - static_cast<float>(ti);
    const int tj = ti + 1 < 44099 ? ti + 1 : 44099;
    const float low = t.valve(id, ci, ti) + (t.valve(id, ci, tj) - t.valve(id, ci, ti)) * tf;
    const float high = t.valve(id, cj, ti) + (t.valve(id, cj, tj) - t.valve(id, cj, ti)) * tf;
    return low + (high - low) * cf;
}

struct Channel {
    dsp::DetectorState det;
    Filter up, down;
    float hist[8] = {}; // newest first
    float u = 0.0f, x[7] = {}, i[4] = {}, dcIn = 0.0f, dcOut = 0.0f;
};

// One tick of one channel; `left` selects the left-only current extension.
float tick(const dsp::Tables& t, const dsp::ValveSetup& s, float dcCoef, float warmGain, Channel& ch, float w,
           float c, bool left)
{
    ch.u = s.gridCoef * ch.u + s.gridInput * w;
    float in[13];
    for (int k = 0; k < 7; ++k)
        in[k] = ch.x[k];
    in[7] = ch.u;
    in[8] = 1.0f;
    for (int k = 0; k < 4; ++k)
        in[9 + k] = ch.i[k];
    float p[4];
    for (int r = 0; r < 4; ++r)
        p[r] = stateLast(kVoltRows[r], in);

    const float a = clamp01((p[1] - 50.0f) * 0.006666667f);
    const float ta = clamp01((p[0] + 4.0f) * 0.041666668f);
    float i1 = bilinear(t, dsp::kTableA1, a, ta);
    float i2 = bilinear(t, dsp::kTableA2, a, ta);
    if (left && p[0] > 20.0f) {
        i1 = static_cast<float>(i1 + (static_cast<double>(p[0]) - 20.0) * 1.43245574543015e-5);
        i2 = static_cast<float>(i2 + (static_cast<double>(p[0]) - 20.0) * 4.75537924389167e-5);
    }
    const float b = clamp01((p[3] - 100.0f) * 0.005f);
    const float tb = clamp01((p[2] - 5.0f) * 0.025f);
    const float i3 = bilinear(t, dsp::kTableB1, b, tb);
    const float i4 = bilinear(t, dsp::kTableB2, b, tb);
    ch.i[0] = i1;
    ch.i[1] = i2;
    ch.i[2] = i3;
    ch.i[3] = i4;

    for (int k = 0; k < 4; ++k)
        in[9 + k] = ch.i[k];
    float nx[7];
    for (int r = 0; r < 7; ++r)
        nx[r] = stateUpdate(kStateRows[r], in);
    for (int k = 0; k < 7; ++k)
        ch.x[k] = in[k] = nx[k];
    const float v = stateLast(kOutputRow, in);
    const float d = (v - ch.dcIn) + dcCoef * ch.dcOut;
    ch.dcIn = v;
    ch.dcOut = d;
    return (s.valveWeight * d + s.cleanWeight * c) * warmGain * s.wetShare + s.dryWeight * c;
}

struct Reference {
    const dsp::Tables& t = dsp::sharedTables();
    float rate = 44100.0f, ratio = 48000.0f / 44100.0f, host = 1.0f / 44100.0f, tickPeriod = 1.0f / 192000.0f;
    float envUp, envDown, dcCoef;
    float phase = 0.0f, warmCount = 0.0f, warmGain = 0.0f;
    // The latest value read from the tick stream onto the oversampled grid,
    // repeated by a step that has no tick.
    float grid[2] = {0.0f, 0.0f};
    Channel ch[2];

    Reference()
    {
        envUp = std::exp(std::log(0.5f) * ratio);
        envDown = std::exp(std::log(0.99792004f) * ratio);
        dcCoef = std::exp(std::log(0.996f) * ratio);
    }
    void setRate(float r)
    {
        rate = r;
        ratio = 48000.0f / r;
        host = 1.0f / r;
        phase = 0.0f;
        grid[0] = grid[1] = 0.0f;
        for (Channel& c : ch)
            for (float& h : c.hist)
                h = 0.0f;
    }

    void process(const kvtest::Stereo& in, kvtest::Stereo& out, const dsp::BlockParams& p)
    {
        const dsp::CompressorSetup cs = dsp::setupCompressor(p, ratio, rate);
        const dsp::ValveSetup vs = dsp::setupValve(p.leftGrid, p.rightGrid, p.dryWet);
        const float vol = std::pow(10.0f, (50.0f * p.volume - 50.0f) / 20.0f);
        const float q = host * 0.25f;
        for (std::size_t k = 0; k < in.size(); ++k) {
            const dsp::CompressorOut c =
                dsp::compressorStep(t, cs, envUp, envDown, ch[0].det, ch[1].det, in.l[k], in.r[k]);
            const float w[2] = {c.wL, c.wR};
            float r[2] = {0.0f, 0.0f};
            for (int n = 0; n < 4; ++n) {
                float coefSrc[2][6];
                for (int c2 = 0; c2 < 2; ++c2) {
                    ch[c2].up.step(n == 0 ? w[c2] : 0.0f);
                    for (int j = 0; j < 6; ++j)
                        coefSrc[c2][j] = ch[c2].up.y[5 - j];
                }
                bool first = true;
                while (phase < q) {
                    const float f = phase / q;
                    if (warmCount < 192000.0f)
                        warmCount += 1.0f;
                    const float gate = warmCount < 192000.0f ? 0.0f : 1.0f;
                    warmGain = (1.0f - 0.9999f) * gate + 0.9999f * warmGain;
                    for (int c2 = 0; c2 < 2; ++c2) {
                        const float clean = interp(coefSrc[c2], f);
                        const float y = tick(t, vs, dcCoef, warmGain, ch[c2], w[c2], clean, c2 == 0);
                        for (int h = 7; h > 0; --h)
                            ch[c2].hist[h] = ch[c2].hist[h - 1];
                        ch[c2].hist[0] = y;
                        if (first) {
                            const float hy[6] = {ch[c2].hist[5], ch[c2].hist[4], ch[c2].hist[3],
                                                 ch[c2].hist[2], ch[c2].hist[1], ch[c2].hist[0]};
                            grid[c2] = interp(hy, 1.0f - phase / tickPeriod);
                        }
                    }
                    first = false;
                    phase = phase + tickPeriod;
                }
                phase = phase - q;
                for (int c2 = 0; c2 < 2; ++c2)
                    r[c2] = ch[c2].down.step(grid[c2]);
            }
            out.l[k] = r[0] * vol;
            out.r[k] = r[1] * vol;
        }
    }
};

void expectSame(const kvtest::Stereo& a, const kvtest::Stereo& b, const char* what)
{
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a.l[k], b.l[k]) << what << " left " << k;
        ASSERT_EQ(a.r[k], b.r[k]) << what << " right " << k;
    }
}

TEST(Reference, EngineMatchesBitForBit)
{
    struct Case {
        float rate;
        dsp::BlockParams p;
        float amp;
    };
    dsp::BlockParams loud;
    loud.gain = 0.8f;
    loud.dryWet = 0.6f;
    loud.leftGrid = 0.9f;
    loud.rightGrid = 1.0f;
    loud.sidechain = 1.0f;
    loud.ratio = 0.1f;
    dsp::BlockParams gentle;
    gentle.attack = 0.9f;
    gentle.release = 0.1f;
    gentle.volume = 0.7f;
    gentle.sidechain = 0.5f;
    const Case cases[] = {{44100.0f, dsp::BlockParams{}, 1.0f}, {48000.0f, loud, 1.0f},
                          {96000.0f, gentle, 2.0f}, {22050.0f, loud, 30.0f}, {88200.0f, dsp::BlockParams{}, 40.0f},
                          {176400.0f, loud, 1.0f}, {192000.0f, gentle, 1.0f}};
    for (const Case& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.rate * 1.2f); // through the warm-up
        kvtest::Stereo in = kvtest::music(n, c.rate);
        for (std::size_t k = 0; k < n; ++k) {
            in.l[k] *= c.amp;
            in.r[k] *= c.amp;
        }
        Reference ref;
        ref.setRate(c.rate);
        kvtest::Stereo want(n);
        ref.process(in, want, c.p);
        // The portable kernel: exactly the reference's numbers.
        dsp::Engine portable;
        portable.usePortableKernel();
        portable.setSampleRate(c.rate);
        expectSame(kvtest::run(portable, in, c.p, 300), want, "portable");
    }
}

} // namespace
