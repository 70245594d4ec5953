#pragma once
// The valve tick of valve.h in 256-bit form, for the AVX kernel only: one
// operation covers four circuit rows of both channels,
// [rowA L R, rowB L R, rowC L R, rowD L R]. Every lane does the same IEEE
// single multiplies and adds as the plain reference, in its tree order and
// without FMA; columns are left out only where all four rows are zero (the
// reference sums those zeros, which for finite inputs changes nothing), so
// the bits are those of valveTick.
#include "dsp/valve.h"

#if KV_DSP_AVX_DISPATCH
#include <immintrin.h>

#define KV_AVX_INLINE inline __attribute__((target("avx"), always_inline))

namespace dsp {
namespace valve {

struct F8 {
    __m256 v;
};

KV_AVX_INLINE F8 operator+(F8 a, F8 b) { return {_mm256_add_ps(a.v, b.v)}; }
KV_AVX_INLINE F8 operator*(F8 a, F8 b) { return {_mm256_mul_ps(a.v, b.v)}; }

// The channel pair in lanes 0, 1 (quadLow) or 2, 3 (quadHigh) of a in all
// four quarters.
KV_AVX_INLINE F8 quadLow(__m128 a)
{
    const __m128 d = _mm_movelh_ps(a, a);
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(d), d, 1)};
}
KV_AVX_INLINE F8 quadHigh(__m128 a)
{
    const __m128 d = _mm_movehl_ps(a, a);
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(d), d, 1)};
}
KV_AVX_INLINE F4 lowHalf(F8 a) { return {_mm256_castps256_ps128(a.v)}; }
KV_AVX_INLINE F4 highHalf(F8 a) { return {_mm256_extractf128_ps(a.v, 1)}; }

// Rows<> of valve.h for four rows A, B, C, D of M: the same trees.
template <const auto& M, int A, int B, int C, int D>
struct Rows4 {
    static constexpr bool none(int lo, int hi)
    {
        for (int k = lo; k < hi; ++k)
            if (M[A][k] != 0.0f || M[B][k] != 0.0f || M[C][k] != 0.0f || M[D][k] != 0.0f)
                return false;
        return true;
    }

    template <int K>
    static KV_AVX_INLINE F8 term(const F8* in)
    {
        const F8 c{_mm256_setr_ps(M[A][K], M[A][K], M[B][K], M[B][K], M[C][K], M[C][K], M[D][K], M[D][K])};
        if constexpr (K == kVs)
            return c;
        else
            return c * in[K];
    }

    template <int Lo, int Hi>
    static KV_AVX_INLINE F8 range(const F8* in)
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

    template <int K>
    static KV_AVX_INLINE F8 termPlus(const F8* in, F8 rest)
    {
        if constexpr (none(K, K + 1))
            return rest;
        else
            return term<K>(in) + rest;
    }

    static KV_AVX_INLINE F8 stateLast(const F8* in)
    {
        static_assert(!none(0, 4) && !none(4, 6), "both halves of the state terms are used");
        const F8 rest = range<kU, kCols>(in);
        return range<0, 4>(in) + (range<4, 6>(in) + termPlus<6>(in, rest));
    }

    static KV_AVX_INLINE F8 beforeCurrents(const F8* in) { return range<0, kI>(in); }
    static KV_AVX_INLINE F8 withCurrents(F8 early, const F8* in) { return early + range<kI, kCols>(in); }
};

// bilinear() of valve.h for both channels of one valve at once: the left
// channel's read in the low 128 bits, the right's in the high; f holds
// [curveL curveR columnL columnR] fractions.
KV_AVX_INLINE __m256 bilinearPair(const float* tab, const int* idx, __m128 f)
{
    const float* pl = tab + (idx[0] * kValveColumns + idx[2]) * 2;
    const float* pr = tab + (idx[1] * kValveColumns + idx[3]) * 2;
    const __m256 q0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(pl)), _mm_loadu_ps(pr), 1);
    const __m256 q1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(pl + kValveColumns * 2)),
                                           _mm_loadu_ps(pr + kValveColumns * 2), 1);
    // Per half: column ti (curve ci pair, curve cj pair) and column ti + 1.
    const __m256 v0 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(q0), _mm256_castps_pd(q1)));
    const __m256 v1 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(q0), _mm256_castps_pd(q1)));
    const __m256 ff = _mm256_insertf128_ps(_mm256_castps128_ps256(f), f, 1);
    const __m256 tf = _mm256_permutevar_ps(ff, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
    const __m256 cf = _mm256_permutevar_ps(ff, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    const __m256 lh = _mm256_add_ps(v0, _mm256_mul_ps(_mm256_sub_ps(v1, v0), tf));
    const __m256 hi = _mm256_permute_ps(lh, 0xEE);
    return _mm256_add_ps(lh, _mm256_mul_ps(_mm256_sub_ps(hi, lh), cf));
}

// currents() of valve.h with the two channels' reads of a valve paired.
KV_AVX_INLINE void currentsWide(const Tables& t, F4 p21, F4 p43, F4& i12, F4& i34)
{
    alignas(16) int ia[4];
    alignas(16) int ib[4];
    const __m128 fa = coords(p21.v, _mm_setr_ps(50.0f, 50.0f, -4.0f, -4.0f),
                             _mm_setr_ps(0.006666667f, 0.006666667f, 0.041666668f, 0.041666668f),
                             _mm_setr_ps(9.0f, 9.0f, 44099.0f, 44099.0f), ia);
    const __m128 fb = coords(p43.v, _mm_setr_ps(100.0f, 100.0f, 5.0f, 5.0f),
                             _mm_setr_ps(0.005f, 0.005f, 0.025f, 0.025f),
                             _mm_setr_ps(9.0f, 9.0f, 44099.0f, 44099.0f), ib);
    const __m256 a = bilinearPair(t.valveA, ia, fa);
    const __m256 b = bilinearPair(t.valveB, ib, fb);
    __m128 aL = _mm256_castps256_ps128(a);
    const float p1L = _mm_cvtss_f32(_mm_movehl_ps(p21.v, p21.v));
    if (p1L > 20.0f) {
        alignas(16) float v[4];
        _mm_store_ps(v, aL);
        extendLeft(p1L, v[0], v[1]);
        aL = _mm_load_ps(v);
    }
    i12.v = _mm_unpacklo_ps(aL, _mm256_extractf128_ps(a, 1));
    i34.v = _mm_unpacklo_ps(_mm256_castps256_ps128(b), _mm256_extractf128_ps(b, 1));
}

} // namespace valve

// valveTick (valve.h) with the voltage rows in one 256-bit sum and the state
// rows in two: [x1 x3 x4 x5] and [x6 x2 x7 x7].
KV_AVX_INLINE F2 valveTickWide(const Tables& t, const ValveSetup& s, float dcCoef, float warmCoef, ValveLanes& v,
                               WarmUp& warm, F2 w, F2 c)
{
    using namespace valve;
    if (warm.count < kWarmTicks)
        warm.count += 1.0f;
    const float gate = warm.count < kWarmTicks ? 0.0f : 1.0f;
    warm.gain = (1.0f - warmCoef) * gate + warmCoef * warm.gain;

    v.u = splat(s.gridCoef) * v.u + splat(s.gridInput) * w;

    F8 in[kCols];
    in[0] = quadLow(v.x13.v);
    in[1] = quadHigh(v.x62.v);
    in[2] = quadHigh(v.x13.v);
    in[3] = quadLow(v.x45.v);
    in[4] = quadHigh(v.x45.v);
    in[5] = quadLow(v.x62.v);
    in[6] = quadLow(v.x7.v);
    in[kU] = quadLow(v.u.v);
    in[kVs] = in[kU]; // unused: supply terms are constants
    in[kI + 0] = quadLow(v.i12.v);
    in[kI + 1] = quadHigh(v.i12.v);
    in[kI + 2] = quadLow(v.i34.v);
    in[kI + 3] = quadHigh(v.i34.v);

    // [p2 p1 | p4 p3], the layouts of the two table lookups.
    const F8 p = Rows4<kVoltage, 1, 0, 3, 2>::stateLast(in);

    const F8 sa = Rows4<kState, 0, 2, 3, 4>::beforeCurrents(in);
    const F8 sb = Rows4<kState, 5, 1, 6, 6>::beforeCurrents(in);

    currentsWide(t, lowHalf(p), highHalf(p), v.i12, v.i34);
    in[kI + 0] = quadLow(v.i12.v);
    in[kI + 1] = quadHigh(v.i12.v);
    in[kI + 2] = quadLow(v.i34.v);
    in[kI + 3] = quadHigh(v.i34.v);
    const F8 na = Rows4<kState, 0, 2, 3, 4>::withCurrents(sa, in);
    const F8 nb = Rows4<kState, 5, 1, 6, 6>::withCurrents(sb, in);
    v.x13 = lowHalf(na);
    v.x45 = highHalf(na);
    v.x62 = lowHalf(nb);
    v.x7 = {highHalf(nb).v};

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

// Pass 2b of the AVX kernel: the chunk's ticks in the 256-bit form.
__attribute__((target("avx"), noinline)) inline void valveTicksWide(const Tables& t, const ValveSetup& s,
                                                                      float dcCoef, float warmCoef, ValveLanes& v,
                                                                      WarmUp& warm, const F2* w, const F2* c,
                                                                      F2* out, int ticks)
{
    // Local copies, so the state stays in registers (out may alias v).
    ValveLanes lv = v;
    WarmUp lw = warm;
    for (int k = 0; k < ticks; ++k)
        out[k] = valveTickWide(t, s, dcCoef, warmCoef, lv, lw, w[k], c[k]);
    v = lv;
    warm = lw;
}

} // namespace dsp

#endif
