#pragma once
// Two audio channels side by side: lane 0 is the left channel, lane 1 the
// right. On x86-64 an F2 is an SSE register (baseline of the architecture,
// no dispatch needed) whose upper two lanes carry don't-care values; the
// plain fallback holds two floats. Both do exactly one IEEE single operation
// per lane per operator, in the order written, so every build gives the same
// bits (no FMA: the portable build never contracts a*b+c).
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>
#define KV_DSP_SSE2 1
#endif

// On x86-64 the block kernel is also built for AVX2 with fused multiply-adds
// and chosen at run time (GCC/Clang function targets); the shipped binary
// needs only SSE2.
#if defined(KV_DSP_SSE2) && defined(__GNUC__) && defined(__x86_64__) && !defined(__AVX__) && \
    !defined(KV_DSP_NO_DISPATCH)
#define KV_DSP_DISPATCH 1
#else
#define KV_DSP_DISPATCH 0
#endif

#if defined(__GNUC__)
#define KV_INLINE inline __attribute__((always_inline))
#else
#define KV_INLINE inline
#endif

namespace dsp {

#if KV_DSP_SSE2

struct F2 {
    __m128 v;
};

KV_INLINE F2 operator+(F2 a, F2 b) { return {_mm_add_ps(a.v, b.v)}; }
KV_INLINE F2 operator-(F2 a, F2 b) { return {_mm_sub_ps(a.v, b.v)}; }
KV_INLINE F2 operator*(F2 a, F2 b) { return {_mm_mul_ps(a.v, b.v)}; }
KV_INLINE F2 splat(float x) { return {_mm_set1_ps(x)}; }
// A compile-time constant in both lanes. Spelled with zero upper lanes so the
// compiler keeps it as a 16-byte literal and folds it into the arithmetic
// instruction (a broadcast would cost a shuffle per use).
// (A value known only at run time is broadcast instead, which is cheaper and
// gives the same two lanes.)
KV_INLINE F2 constant(float c)
{
#if defined(__GNUC__)
    if (!__builtin_constant_p(c))
        return {_mm_set1_ps(c)};
#endif
    return {_mm_setr_ps(c, c, 0.0f, 0.0f)};
}
KV_INLINE F2 pair(float left, float right) { return {_mm_setr_ps(left, right, 0.0f, 0.0f)}; }
KV_INLINE float left(F2 a) { return _mm_cvtss_f32(a.v); }
KV_INLINE float right(F2 a) { return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, 0x55)); }
// Loads/stores the two lanes from/to two consecutive floats (no alignment).
KV_INLINE F2 load2(const float* p)
{
    return {_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p))};
}
KV_INLINE void store2(float* p, F2 a) { _mm_storel_pi(reinterpret_cast<__m64*>(p), a.v); }

// Lane masks and the selections built on them; each is exactly the scalar
// comparison or ternary of its comment, lane by lane.
struct M2 {
    __m128 v;
};
KV_INLINE M2 operator>(F2 a, F2 b) { return {_mm_cmpgt_ps(a.v, b.v)}; } // false on NaN
KV_INLINE M2 operator<(F2 a, F2 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
// m ? a : b
KV_INLINE F2 select(M2 m, F2 a, F2 b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
// a > b ? a : b (b when either is NaN)
KV_INLINE F2 maxOf(F2 a, F2 b) { return {_mm_max_ps(a.v, b.v)}; }
// a < b ? a : b (b when either is NaN)
KV_INLINE F2 minOf(F2 a, F2 b) { return {_mm_min_ps(a.v, b.v)}; }
KV_INLINE bool anyLane(M2 m) { return (_mm_movemask_ps(m.v) & 3) != 0; }
// Lanes swapped: [right, left].
KV_INLINE F2 swapped(F2 a) { return {_mm_shuffle_ps(a.v, a.v, 0xE1)}; }
KV_INLINE F2 leftInBoth(F2 a) { return {_mm_shuffle_ps(a.v, a.v, 0x00)}; }

// Four lanes: two channel pairs side by side, [aL, aR, bL, bR].
struct F4 {
    __m128 v;
};

KV_INLINE F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
KV_INLINE F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
KV_INLINE F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
// Constant (a, a, b, b).
KV_INLINE F4 constant4(float a, float b) { return {_mm_setr_ps(a, a, b, b)}; }
// [a, b] from two channel pairs, and back.
KV_INLINE F4 combine(F2 a, F2 b) { return {_mm_movelh_ps(a.v, b.v)}; }
KV_INLINE F2 low(F4 a) { return {a.v}; }
KV_INLINE F2 high(F4 a) { return {_mm_movehl_ps(a.v, a.v)}; }
// A channel pair in both halves.
KV_INLINE F4 dup(F2 a) { return {_mm_movelh_ps(a.v, a.v)}; }
KV_INLINE F4 dupLow(F4 a) { return {_mm_movelh_ps(a.v, a.v)}; }
KV_INLINE F4 dupHigh(F4 a) { return {_mm_movehl_ps(a.v, a.v)}; }

#else

struct F2 {
    float l, r;
};

KV_INLINE F2 operator+(F2 a, F2 b) { return {a.l + b.l, a.r + b.r}; }
KV_INLINE F2 operator-(F2 a, F2 b) { return {a.l - b.l, a.r - b.r}; }
KV_INLINE F2 operator*(F2 a, F2 b) { return {a.l * b.l, a.r * b.r}; }
KV_INLINE F2 splat(float x) { return {x, x}; }
KV_INLINE F2 constant(float c) { return {c, c}; }
KV_INLINE F2 pair(float l, float r) { return {l, r}; }
KV_INLINE float left(F2 a) { return a.l; }
KV_INLINE float right(F2 a) { return a.r; }
KV_INLINE F2 load2(const float* p) { return {p[0], p[1]}; }
KV_INLINE void store2(float* p, F2 a) { p[0] = a.l; p[1] = a.r; }

struct M2 {
    bool l, r;
};
KV_INLINE M2 operator>(F2 a, F2 b) { return {a.l > b.l, a.r > b.r}; }
KV_INLINE M2 operator<(F2 a, F2 b) { return {a.l < b.l, a.r < b.r}; }
KV_INLINE F2 select(M2 m, F2 a, F2 b) { return {m.l ? a.l : b.l, m.r ? a.r : b.r}; }
KV_INLINE F2 maxOf(F2 a, F2 b) { return {a.l > b.l ? a.l : b.l, a.r > b.r ? a.r : b.r}; }
KV_INLINE F2 minOf(F2 a, F2 b) { return {a.l < b.l ? a.l : b.l, a.r < b.r ? a.r : b.r}; }
KV_INLINE bool anyLane(M2 m) { return m.l || m.r; }
KV_INLINE F2 swapped(F2 a) { return {a.r, a.l}; }
KV_INLINE F2 leftInBoth(F2 a) { return {a.l, a.l}; }

struct F4 {
    float v[4];
};

KV_INLINE F4 operator+(F4 a, F4 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
KV_INLINE F4 operator-(F4 a, F4 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
KV_INLINE F4 operator*(F4 a, F4 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
KV_INLINE F4 constant4(float a, float b) { return {{a, a, b, b}}; }
KV_INLINE F4 combine(F2 a, F2 b) { return {{a.l, a.r, b.l, b.r}}; }
KV_INLINE F2 low(F4 a) { return {a.v[0], a.v[1]}; }
KV_INLINE F2 high(F4 a) { return {a.v[2], a.v[3]}; }
KV_INLINE F4 dup(F2 a) { return {{a.l, a.r, a.l, a.r}}; }
KV_INLINE F4 dupLow(F4 a) { return {{a.v[0], a.v[1], a.v[0], a.v[1]}}; }
KV_INLINE F4 dupHigh(F4 a) { return {{a.v[2], a.v[3], a.v[2], a.v[3]}}; }

#endif

// Products and sums with a float: meant for constants (see constant()).
KV_INLINE F2 operator*(float a, F2 b) { return constant(a) * b; }
KV_INLINE F2 operator*(F2 a, float b) { return a * constant(b); }
KV_INLINE F2 operator+(F2 a, float b) { return a + constant(b); }
KV_INLINE F2 operator-(F2 a, float b) { return a - constant(b); }
// The same with a float in all four lanes of a pair of pairs.
KV_INLINE F4 operator*(float a, F4 b) { return constant4(a, a) * b; }

// Flush-to-zero and denormals-are-zero for the life of the object; the
// caller's control word comes back on destruction. Decaying filter and DC
// blocker states would otherwise crawl through subnormal numbers on silence,
// which costs several times the normal price on x86.
class DenormalGuard {
public:
    DenormalGuard() noexcept
    {
#if KV_DSP_SSE2
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u); // FTZ (bit 15) | DAZ (bit 6)
#elif defined(__aarch64__)
        std::uint64_t fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        saved = fpcr;
        fpcr |= (1ull << 24); // FZ
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    ~DenormalGuard()
    {
#if KV_DSP_SSE2
        _mm_setcsr(static_cast<unsigned>(saved));
#elif defined(__aarch64__)
        std::uint64_t fpcr = saved;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    std::uint64_t saved = 0;
};

} // namespace dsp
