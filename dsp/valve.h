#pragma once
// Valve stage at the fixed tick rate of 192 kHz: input smoother, a linear
// seven-state circuit with two triodes whose four currents come from the
// valve tables, a DC blocker, the warm-up gate and the blend with the clean
// signal. Both channels run together in the two lanes of F2.
#include <cstddef>
#include <utility>

#include "dsp/lanes.h"
#include "dsp/tables.h"

namespace dsp {

constexpr float kSupplyVolts = 270.0f;
constexpr float kWarmTicks = 192000.0f; // one second of ticks

namespace valve {

// Columns of the circuit matrices: state x1..x7, smoothed input u, the
// supply term (stored already multiplied by the supply voltage), currents
// i1..i4.
constexpr int kU = 7;
constexpr int kVs = 8;
constexpr int kI = 9;
constexpr int kCols = 13;

constexpr float vs(float coef) { return coef * kSupplyVolts; }

// Controlling voltages of the two valves from the state before the update
// and the previous tick's currents: grid-cathode (p1) and plate-cathode (p2)
// of the first valve, likewise p3, p4 of the second.
inline constexpr float kVoltage[4][kCols] = {
    {-62530.0234f, -0.10415943f, 93.0328293f, 0.471078426f, 0.538294315f, 0.0315261036f, 0.0f, 0.942372322f,
     14.5826416f, 0.0f, 0.0f, 0.0f, 0.0f},
    {24753.8965f, -0.10415943f, 1577.54871f, 7.98803139f, 9.12780476f, 0.534585059f, 0.0f, 0.0228131916f,
     247.276459f, 0.0f, 0.0f, -26271.0117f, -24727.6465f},
    {24721.7305f, 0.0f, 1575.49878f, -122.061478f, 9.16108036f, -19.7717247f, -0.10415943f, 0.0227835476f,
     246.955139f, 0.0f, -26271.0117f, 0.0f, 0.0f},
    {23269.3809f, 0.0f, -136.27536f, 7.50898123f, 8.58040142f, 0.502525449f, -0.10415943f, 0.021445062f,
     248.639221f, 0.0f, -24727.6465f, 0.0f, 0.0f},
};

// State update x' = A x + B (u, Vs) + C i.
inline constexpr float kState[7][kCols] = {
    {-0.839118302f, 0.0f, 0.00273625972f, 1.38552477e-05f, 1.58321855e-05f, 9.27238318e-07f, 0.0f,
     -1.69493137e-06f, vs(1.58852311e-06f), 0.115255333f, -0.0456263833f, -0.0455670953f, -0.042890124f},
    {0.0f, 0.999861121f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, vs(0.0f), 1.99986112f, 1.99986112f, 0.0f, 0.0f},
    {1.71016228f, 0.0f, 0.974325299f, 0.000551865844f, 0.000630608876f, 3.6932659e-05f, 0.0f, 1.57608554e-06f,
     vs(-5.81441509e-06f), -0.107173815f, -1.81733608f, -1.81497455f, 0.156989202f},
    {0.115460396f, 0.0f, 0.00735821109f, 0.999429941f, -0.000651417475f, -3.81513491e-05f, 0.0f, 1.06408301e-07f,
     vs(4.27177611e-06f), -0.00723576453f, -0.122696161f, 1.87486434f, -0.115337953f},
    {0.0659674406f, 0.0f, 0.00420405949f, -0.000325708737f, 0.999330223f, 1.43168654e-06f, 0.0f, 6.07955926e-08f,
     vs(2.44064745e-06f), -0.0041341004f, -0.0701015443f, -0.0703570992f, -0.0658974871f},
    {0.000193174652f, 0.0f, 1.23108857e-05f, -9.53783683e-07f, 7.15843314e-08f, 0.959342837f, 0.0f,
     1.78029758e-10f, vs(7.14702919e-09f), -1.2106023e-05f, -0.000205280667f, 0.00759234279f, -0.000192969776f},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.999861121f, 0.0f, vs(0.0f), 0.0f, 0.0f, 1.99986112f, 1.99986112f},
};

// Output voltage from the updated state, this tick's u and the new currents.
inline constexpr float kOutput[1][kCols] = {
    {23269.3809f, 0.0f, -136.27536f, 7.50898123f, 8.58040142f, 0.502525449f, 0.0f, 0.021445062f,
     vs(0.92088598f), -1458.26416f, -24727.6465f, -24695.5137f, -39863.9219f},
};

// Row sums in a fixed tree order, so that the terms that arrive last on the
// tick's dependency chain pass through as few additions as possible. A range
// of columns [Lo, Hi) of a row pair (rows A and B of M side by side; A == B
// for one row) is summed pairwise: the first half (rounded up) plus the
// second. Columns where both rows are zero are left out at compile time;
// for finite inputs that is exactly the sum with their zero products in it.
// tests/dsp/reference_test.cpp sums the full rows, zeros included, in the
// same tree.
KV_INLINE F4 coefs(F4, float a, float b) { return constant4(a, b); }
KV_INLINE F2 coefs(F2, float a, float) { return constant(a); }

template <class V, const auto& M, int A, int B>
struct Rows {
    static constexpr bool none(int lo, int hi)
    {
        for (int k = lo; k < hi; ++k)
            if (M[A][k] != 0.0f || M[B][k] != 0.0f)
                return false;
        return true;
    }

    template <int K>
    static KV_INLINE V term(const V* in)
    {
        // The supply column holds the whole term (coefficient times Vs).
        if constexpr (K == kVs)
            return coefs(V{}, M[A][K], M[B][K]);
        else
            return coefs(V{}, M[A][K], M[B][K]) * in[K];
    }

    // Sum over columns [Lo, Hi); needs at least one term in the range.
    template <int Lo, int Hi>
    static KV_INLINE V range(const V* in)
    {
        static_assert(!none(Lo, Hi), "an empty column range has no sum");
        constexpr int mid = Lo + (Hi - Lo + 1) / 2;
        if constexpr (Hi - Lo == 1)
            return term<Lo>(in);
        else if constexpr (none(Lo, mid))
            return range<mid, Hi>(in);
        else if constexpr (none(mid, Hi))
            return range<Lo, mid>(in);
        else
            return range<Lo, mid>(in) + range<mid, Hi>(in);
    }

    // Term of column K plus rest (rest alone where the column is zero).
    template <int K>
    static KV_INLINE V termPlus(const V* in, V rest)
    {
        if constexpr (none(K, K + 1))
            return rest;
        else
            return term<K>(in) + rest;
    }

    // Controlling voltages and the output: the seven state terms and, as an
    // eighth, the sum of the input, supply and current terms, in a tree of
    // eight: ((x1 + x2) + (x3 + x4)) + ((x5 + x6) + (x7 + rest)). The state
    // is what a tick computes last; rest is ready before it.
    static KV_INLINE V stateLast(const V* in)
    {
        static_assert(!none(0, 4) && !none(4, 6), "both halves of the state terms are used");
        const V rest = range<kU, kCols>(in);
        return range<0, 4>(in) + (range<4, 6>(in) + termPlus<6>(in, rest));
    }

    // State update, first part: state, input and supply terms, formed before
    // the new currents exist (while the table reads run).
    static KV_INLINE V beforeCurrents(const V* in) { return range<0, kI>(in); }

    // State update: that part plus the current terms ((i1 + i2) + (i3 + i4)).
    static KV_INLINE V withCurrents(V early, const V* in) { return early + range<kI, kCols>(in); }
};

} // namespace valve

// Per-block values of the valve stage.
struct ValveSetup {
    float gridCoef = 0.25f;     // input smoother pole
    float gridInput = 0.75f;    // 1 - gridCoef
    float valveWeight = 0.001f; // share of the valve output
    float cleanWeight = 3.96f;  // share of the clean signal (x4 for zero stuffing)
    float wetShare = 1.0f;      // Dry-Wet
    float dryWeight = 0.0f;     // 4 (1 - Dry-Wet)
};

ValveSetup setupValve(float leftGrid, float rightGrid, float dryWet);

// Both channels' valve state. The circuit state is kept in row pairs, the
// way the update computes it: x13 = [x1L x1R x3L x3R], x45, x62 = [x6, x2],
// and x7; the currents as i12 = [i1L i1R i2L i2R] and i34.
struct ValveLanes {
    F2 u;
    F4 x13, x45, x62;
    F2 x7;
    F4 i12, i34;
    F2 dcPrevIn, dcPrevOut;
};

// Warm-up shared by both channels.
struct WarmUp {
    float count = 0.0f; // ticks, stops at 192,000
    float gain = 0.0f;  // 0..1
};

namespace valve {

// Curve and column coordinates of one valve for both channels:
// [curveL, curveR, columnL, columnR] in, integer parts and fractions out.
struct Coords {
    int curve[2];
    int column[2];
    float curveFrac[2];
    float columnFrac[2];
};

#if KV_DSP_SSE2
// The clamp maps NaN to 0 (maxps returns its second operand on NaN).
KV_INLINE __m128 coords(__m128 pv, __m128 offset, __m128 scale, __m128 size, int* idx)
{
    __m128 a = _mm_mul_ps(_mm_sub_ps(pv, offset), scale);
    a = _mm_min_ps(_mm_max_ps(a, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    a = _mm_mul_ps(a, size);
    const __m128i ii = _mm_cvttps_epi32(a);
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), ii);
    return _mm_sub_ps(a, _mm_cvtepi32_ps(ii));
}

// Currents of both tables of one valve for one channel (lanes 0, 1), read
// bilinearly at curves ci/ci+1 and columns ti/ti+1 (the copied last column
// and curve make them equal to min(ti + 1, last) and min(ci + 1, last)).
KV_INLINE __m128 bilinear(const float* tab, int ci, int ti, __m128 tf, __m128 cf)
{
    const float* p = tab + (ci * kValveColumns + ti) * 2;
    const __m128 q0 = _mm_loadu_ps(p);
    const __m128 q1 = _mm_loadu_ps(p + kValveColumns * 2);
    const __m128 v0 = _mm_movelh_ps(q0, q1); // column ti: curve ci pair, curve cj pair
    const __m128 v1 = _mm_movehl_ps(q1, q0); // column ti + 1
    const __m128 lh = _mm_add_ps(v0, _mm_mul_ps(_mm_sub_ps(v1, v0), tf));
    const __m128 hi = _mm_movehl_ps(lh, lh);
    return _mm_add_ps(lh, _mm_mul_ps(_mm_sub_ps(hi, lh), cf));
}
#else
KV_INLINE float clamp01(float a)
{
    a = a > 0.0f ? a : 0.0f;
    return a < 1.0f ? a : 1.0f;
}

KV_INLINE void coord(float p, float offset, float scale, float size, int& i, float& f)
{
    const float a = clamp01((p - offset) * scale) * size;
    i = static_cast<int>(a);
    f = a - static_cast<float>(i);
}

KV_INLINE void bilinear(const float* tab, int ci, int ti, float tf, float cf, float& first, float& second)
{
    const float* r0 = tab + (ci * kValveColumns + ti) * 2;
    const float* r1 = r0 + kValveColumns * 2; // the last curve is stored twice
    const float low1 = r0[0] + (r0[2] - r0[0]) * tf;
    const float low2 = r0[1] + (r0[3] - r0[1]) * tf;
    const float high1 = r1[0] + (r1[2] - r1[0]) * tf;
    const float high2 = r1[1] + (r1[3] - r1[1]) * tf;
    first = low1 + (high1 - low1) * cf;
    second = low2 + (high2 - low2) * cf;
}
#endif

// Above the column range the first valve's currents of the LEFT channel keep
// growing linearly with p1 (double precision); the right channel stays at
// the last column. This asymmetry is part of the circuit's character.
KV_INLINE void extendLeft(float p1, float& i1, float& i2)
{
    const double over = static_cast<double>(p1) - 20.0;
    i1 = static_cast<float>(static_cast<double>(i1) + over * 1.43245574543015e-5);
    i2 = static_cast<float>(static_cast<double>(i2) + over * 4.75537924389167e-5);
}

// New currents of both channels from the controlling voltages
// p21 = [p2L p2R p1L p1R] (first valve: curve, column) and p43 (second).
KV_INLINE void currents(const Tables& t, F4 p21, F4 p43, F4& i12, F4& i34)
{
#if KV_DSP_SSE2
    alignas(16) int ia[4];
    alignas(16) int ib[4];
    const __m128 fa = coords(p21.v, _mm_setr_ps(50.0f, 50.0f, -4.0f, -4.0f),
                             _mm_setr_ps(0.006666667f, 0.006666667f, 0.041666668f, 0.041666668f),
                             _mm_setr_ps(9.0f, 9.0f, 44099.0f, 44099.0f), ia);
    const __m128 fb = coords(p43.v, _mm_setr_ps(100.0f, 100.0f, 5.0f, 5.0f),
                             _mm_setr_ps(0.005f, 0.005f, 0.025f, 0.025f),
                             _mm_setr_ps(9.0f, 9.0f, 44099.0f, 44099.0f), ib);
    __m128 aL = bilinear(t.valveA, ia[0], ia[2], _mm_shuffle_ps(fa, fa, 0xAA), _mm_shuffle_ps(fa, fa, 0x00));
    const __m128 aR = bilinear(t.valveA, ia[1], ia[3], _mm_shuffle_ps(fa, fa, 0xFF), _mm_shuffle_ps(fa, fa, 0x55));
    const __m128 bL = bilinear(t.valveB, ib[0], ib[2], _mm_shuffle_ps(fb, fb, 0xAA), _mm_shuffle_ps(fb, fb, 0x00));
    const __m128 bR = bilinear(t.valveB, ib[1], ib[3], _mm_shuffle_ps(fb, fb, 0xFF), _mm_shuffle_ps(fb, fb, 0x55));
    const float p1L = _mm_cvtss_f32(_mm_movehl_ps(p21.v, p21.v));
    if (p1L > 20.0f) {
        alignas(16) float v[4];
        _mm_store_ps(v, aL);
        extendLeft(p1L, v[0], v[1]);
        aL = _mm_load_ps(v);
    }
    i12.v = _mm_unpacklo_ps(aL, aR);
    i34.v = _mm_unpacklo_ps(bL, bR);
#else
    float i[2][4];
    for (int ch = 0; ch < 2; ++ch) {
        int ci, ti;
        float cf, tf;
        coord(p21.v[ch], 50.0f, 0.006666667f, 9.0f, ci, cf);
        coord(p21.v[2 + ch], -4.0f, 0.041666668f, 44099.0f, ti, tf);
        bilinear(t.valveA, ci, ti, tf, cf, i[ch][0], i[ch][1]);
        coord(p43.v[ch], 100.0f, 0.005f, 9.0f, ci, cf);
        coord(p43.v[2 + ch], 5.0f, 0.025f, 44099.0f, ti, tf);
        bilinear(t.valveB, ci, ti, tf, cf, i[ch][2], i[ch][3]);
    }
    if (p21.v[2] > 20.0f)
        extendLeft(p21.v[2], i[0][0], i[0][1]);
    i12 = {{i[0][0], i[1][0], i[0][1], i[1][1]}};
    i34 = {{i[0][2], i[1][2], i[0][3], i[1][3]}};
#endif
}

} // namespace valve

// One 192 kHz tick for both channels: w is the compressor output of the
// current host sample, c the clean signal at the tick's instant. Returns the
// blended tick result.
// Settled: the warm-up is over and its gain no longer changes, so the tick
// leaves both as they are (the same result as updating them).
template <bool Settled = false>
KV_INLINE F2 valveTick(const Tables& t, const ValveSetup& s, float dcCoef, float warmCoef, ValveLanes& v,
                       WarmUp& warm, F2 w, F2 c)
{
    using namespace valve;
    if constexpr (!Settled) {
        if (warm.count < kWarmTicks)
            warm.count += 1.0f;
        const float gate = warm.count < kWarmTicks ? 0.0f : 1.0f;
        warm.gain = (1.0f - warmCoef) * gate + warmCoef * warm.gain;
    }

    v.u = splat(s.gridCoef) * v.u + splat(s.gridInput) * w;

    // Columns as channel pairs in both halves, for the row-pair sums.
    F4 in[kCols];
    in[0] = dupLow(v.x13);
    in[1] = dupHigh(v.x62);
    in[2] = dupHigh(v.x13);
    in[3] = dupLow(v.x45);
    in[4] = dupHigh(v.x45);
    in[5] = dupLow(v.x62);
    in[6] = dup(v.x7);
    in[kU] = dup(v.u);
    in[kVs] = in[kU]; // unused: supply terms are constants
    in[kI + 0] = dupLow(v.i12);
    in[kI + 1] = dupHigh(v.i12);
    in[kI + 2] = dupLow(v.i34);
    in[kI + 3] = dupHigh(v.i34);

    // Controlling voltages from the state before the update and the previous
    // currents: [p2 p1] and [p4 p3], the layouts of the two table lookups.
    const F4 p21 = Rows<F4, kVoltage, 1, 0>::stateLast(in);
    const F4 p43 = Rows<F4, kVoltage, 3, 2>::stateLast(in);

    // The state update's terms without the currents, while the lookups run.
    F2 in7[kCols];
    in7[6] = v.x7;
    const F4 x13 = Rows<F4, kState, 0, 2>::beforeCurrents(in);
    const F4 x45 = Rows<F4, kState, 3, 4>::beforeCurrents(in);
    const F4 x62 = Rows<F4, kState, 5, 1>::beforeCurrents(in);
    const F2 x7 = Rows<F2, kState, 6, 6>::beforeCurrents(in7);

    currents(t, p21, p43, v.i12, v.i34);
    in[kI + 0] = dupLow(v.i12);
    in[kI + 1] = dupHigh(v.i12);
    in[kI + 2] = dupLow(v.i34);
    in[kI + 3] = dupHigh(v.i34);
    in7[kI + 2] = low(v.i34);
    in7[kI + 3] = high(v.i34);
    v.x13 = Rows<F4, kState, 0, 2>::withCurrents(x13, in);
    v.x45 = Rows<F4, kState, 3, 4>::withCurrents(x45, in);
    v.x62 = Rows<F4, kState, 5, 1>::withCurrents(x62, in);
    v.x7 = Rows<F2, kState, 6, 6>::withCurrents(x7, in7);

    F2 out[kCols];
    out[0] = low(v.x13);
    out[2] = high(v.x13);
    out[3] = low(v.x45);
    out[4] = high(v.x45);
    out[5] = low(v.x62);
    out[kU] = v.u;
    out[kI + 0] = low(v.i12);
    out[kI + 1] = high(v.i12);
    out[kI + 2] = low(v.i34);
    out[kI + 3] = high(v.i34);
    const F2 volts = Rows<F2, kOutput, 0, 0>::stateLast(out);

    const F2 d = (volts - v.dcPrevIn) + splat(dcCoef) * v.dcPrevOut;
    v.dcPrevIn = volts;
    v.dcPrevOut = d;

    return (splat(s.valveWeight) * d + splat(s.cleanWeight) * c) * splat(warm.gain) * splat(s.wetShare) +
           splat(s.dryWeight) * c;
}

} // namespace dsp
