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
KV_INLINE F2 operator/(F2 a, F2 b) { return {_mm_div_ps(a.v, b.v)}; }
KV_INLINE F2 splat(float x) { return {_mm_set1_ps(x)}; }
// A compile-time constant in both lanes. Spelled with zero upper lanes so the
// compiler keeps it as a 16-byte literal and folds it into the arithmetic
// instruction (a broadcast would cost a shuffle per use).
KV_INLINE F2 constant(float c) { return {_mm_setr_ps(c, c, 0.0f, 0.0f)}; }
KV_INLINE F2 pair(float left, float right) { return {_mm_setr_ps(left, right, 0.0f, 0.0f)}; }
KV_INLINE float left(F2 a) { return _mm_cvtss_f32(a.v); }
KV_INLINE float right(F2 a) { return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, 0x55)); }
// Loads/stores the two lanes from/to two consecutive floats (no alignment).
KV_INLINE F2 load2(const float* p)
{
    return {_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p))};
}
KV_INLINE void store2(float* p, F2 a) { _mm_storel_pi(reinterpret_cast<__m64*>(p), a.v); }

#else

struct F2 {
    float l, r;
};

KV_INLINE F2 operator+(F2 a, F2 b) { return {a.l + b.l, a.r + b.r}; }
KV_INLINE F2 operator-(F2 a, F2 b) { return {a.l - b.l, a.r - b.r}; }
KV_INLINE F2 operator*(F2 a, F2 b) { return {a.l * b.l, a.r * b.r}; }
KV_INLINE F2 operator/(F2 a, F2 b) { return {a.l / b.l, a.r / b.r}; }
KV_INLINE F2 splat(float x) { return {x, x}; }
KV_INLINE F2 constant(float c) { return {c, c}; }
KV_INLINE F2 pair(float l, float r) { return {l, r}; }
KV_INLINE float left(F2 a) { return a.l; }
KV_INLINE float right(F2 a) { return a.r; }
KV_INLINE F2 load2(const float* p) { return {p[0], p[1]}; }
KV_INLINE void store2(float* p, F2 a) { p[0] = a.l; p[1] = a.r; }

#endif

// Products and sums with a float: meant for constants (see constant()).
KV_INLINE F2 operator*(float a, F2 b) { return constant(a) * b; }
KV_INLINE F2 operator*(F2 a, float b) { return a * constant(b); }
KV_INLINE F2 operator+(F2 a, float b) { return a + constant(b); }
KV_INLINE F2 operator-(F2 a, float b) { return a - constant(b); }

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
