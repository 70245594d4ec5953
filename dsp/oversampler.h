#pragma once
// Host rate <-> 192 kHz: four-fold zero stuffing and an 8th-order recursive
// low-pass, a 6-point 5th-order polynomial interpolator from the oversampled
// grid to the tick instants and from the ticks back to the grid, the same
// low-pass again, and one value in four kept. Written over a value type T:
// float (one channel, for measurements) or F2 (both channels, the engine).
#include "dsp/lanes.h"

namespace dsp {
namespace resample {

// Low-pass shared by both directions: pass band to an eighth of the
// oversampled rate (the host Nyquist frequency), DC gain 0.9775, at most
// -80 dB from 0.2 of the oversampled rate up.
inline constexpr float kB[9] = {0.0009299486f,  -0.0005963771f, 0.002155852f, -0.0003243943f, 0.002212866f,
                                -0.0003243943f, 0.002155852f,   -0.0005963771f, 0.0009299486f};
inline constexpr float kA[9] = {0.0f,       5.656637f, -15.062768f, 24.344265f,  -25.960777f,
                                18.640486f, -8.786409f, 2.4853153f, -0.32344225f};

// One output: e[0] is the newest input, e[-j] the one j steps earlier; y[-j]
// is the output j steps back (y[0] is the slot being computed). The sum is
// ordered for a short recursion: the input terms and the four oldest output
// terms first (pairwise), then a3, a2 and a1 one at a time, so a new output
// waits on the previous one for one product and one addition only.
template <class T>
KV_INLINE T lowpassFeedback(T b, const T* y)
{
    const T a = ((kA[4] * y[-4] + kA[5] * y[-5]) + kA[6] * y[-6]) + (kA[7] * y[-7] + kA[8] * y[-8]);
    return (((b + a) + kA[3] * y[-3]) + kA[2] * y[-2]) + kA[1] * y[-1];
}

template <class T>
KV_INLINE T lowpass(const T* e, const T* y)
{
    const T b = (((kB[0] * e[0] + kB[1] * e[-1]) + kB[2] * e[-2]) + (kB[3] * e[-3] + kB[4] * e[-4])) +
                ((kB[5] * e[-5] + kB[6] * e[-6]) + (kB[7] * e[-7] + kB[8] * e[-8]));
    return lowpassFeedback(b, y);
}

// The same output for a zero-stuffed input at step S (0..3) of its host
// sample: only e[-j] with j = S mod 4 can be non-zero, and the exact zero
// products of the others leave the tree's sums as they are.
template <int S, class T>
KV_INLINE T lowpassStuffed(const T* e, const T* y)
{
    static_assert(S >= 0 && S < 4, "four steps per host sample");
    if constexpr (S == 0)
        return lowpassFeedback((kB[0] * e[0] + kB[4] * e[-4]) + kB[8] * e[-8], y);
    else
        return lowpassFeedback(kB[S] * e[-S] + kB[S + 4] * e[-S - 4], y);
}

// Optimal 6-point, 5th-order interpolator for four-fold oversampled audio,
// z-form. Gain exactly 1 for a constant; it does not pass through its
// samples (0.5016 for a lone unit sample at f = 0).
template <class T>
struct Interpolator {
    T c0, c1, c2, c3, c4, c5;

    // Samples y(-2) .. y(3); the value is read between y(0) and y(1).
    KV_INLINE static Interpolator make(T ym2, T ym1, T y0, T y1, T y2, T y3)
    {
        const T e1 = y1 + y0, o1 = y1 - y0;
        const T e2 = y2 + ym1, o2 = y2 - ym1;
        const T e3 = y3 + ym2, o3 = y3 - ym2;
        Interpolator k;
        k.c0 = 0.41496903f * e1 + 0.08343082f * e2 + 0.0016001504f * e3;
        k.c1 = 0.31625515f * o1 + 0.21197848f * o2 + 0.009561666f * o3;
        k.c2 = -0.2032719f * e1 + 0.17989908f * e2 + 0.023372835f * e3;
        k.c3 = -0.20209241f * o1 + 0.017607344f * o2 + 0.02985927f * o3;
        k.c4 = 0.04100949f * e1 - 0.06147761f * e2 + 0.02046803f * e3;
        k.c5 = 0.06607748f * o1 - 0.032550793f * o2 + 0.0062898966f * o3;
        return k;
    }

    // Value at fraction f in [0, 1) from y(0) toward y(1).
    KV_INLINE T at(float f) const
    {
        const float z = f - 0.5f;
        return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
    }

    // The same at z = f - 0.5 given per lane (two interpolators side by side
    // in the halves of an F4, each read at its own place).
    KV_INLINE T atOffset(T z) const { return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0; }
};

// Ticks within one oversampled step. The phase is the time (s) of the next
// tick relative to the step's start. A host rate of 8 kHz or more needs at
// most 7 ticks per step.
constexpr int kMaxTicksPerStep = 8;

struct StepTicks {
    int count = 0;
    float cleanFrac[kMaxTicksPerStep]; // input interpolation fraction per tick
    float gridFrac = 0.0f;             // output interpolation fraction (first tick)
};

// Advances the phase over one step of length q, calls onTick with each
// tick's input interpolation fraction, and returns the number of ticks;
// gridFrac receives the output interpolation fraction of the first tick.
template <class OnTick>
KV_INLINE int scheduleStep(float& phase, float q, float tickPeriod, float& gridFrac, OnTick&& onTick)
{
    int count = 0;
    while (phase < q && count < kMaxTicksPerStep) {
        if (count == 0)
            gridFrac = 1.0f - phase / tickPeriod;
        onTick(phase / q);
        phase = phase + tickPeriod;
        ++count;
    }
    phase = phase - q;
    return count;
}

// The same, listing the step's ticks.
KV_INLINE void scheduleStep(float& phase, float q, float tickPeriod, StepTicks& s)
{
    int k = 0;
    s.count = scheduleStep(phase, q, tickPeriod, s.gridFrac, [&](float f) { s.cleanFrac[k++] = f; });
}

} // namespace resample
} // namespace dsp
