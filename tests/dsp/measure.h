#pragma once
// Small signal helpers for the DSP tests: deterministic noise, a sine's
// amplitude by correlation, and running an engine over whole buffers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/engine.h"

namespace kvtest {

constexpr double kPi = 3.14159265358979323846;

// Deterministic noise in [-amp, amp).
class Noise {
public:
    explicit Noise(std::uint32_t seed = 12345u) : state(seed) {}
    float next(float amp = 1.0f)
    {
        state = state * 1664525u + 1013904223u;
        return amp * (static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }

private:
    std::uint32_t state;
};

// Amplitude of the component at `cycles` per sample in x[from, to), by
// correlation with sine and cosine (use a whole number of periods).
inline double amplitudeAt(const std::vector<float>& x, double cycles, std::size_t from, std::size_t to)
{
    double s = 0.0, c = 0.0;
    for (std::size_t k = from; k < to; ++k) {
        const double ph = 2.0 * kPi * cycles * static_cast<double>(k);
        s += x[k] * std::sin(ph);
        c += x[k] * std::cos(ph);
    }
    const double n = static_cast<double>(to - from);
    return 2.0 * std::sqrt(s * s + c * c) / n;
}

inline double db(double v) { return 20.0 * std::log10(v); }

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(std::size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    std::size_t size() const { return l.size(); }
};

// Runs the engine over the whole input in blocks of `block` frames.
inline Stereo run(dsp::Engine& e, const Stereo& in, const dsp::BlockParams& p, int block = 512)
{
    Stereo out(in.size());
    const int n = static_cast<int>(in.size());
    for (int k = 0; k < n; k += block) {
        const int len = (n - k) < block ? (n - k) : block;
        const float* ins[2] = {in.l.data() + k, in.r.data() + k};
        float* outs[2] = {out.l.data() + k, out.r.data() + k};
        e.processReplacing(ins, outs, len, p);
    }
    return out;
}

inline Stereo sine(std::size_t n, double cycles, float amp)
{
    Stereo s(n);
    for (std::size_t k = 0; k < n; ++k) {
        s.l[k] = s.r[k] = amp * static_cast<float>(std::sin(2.0 * kPi * cycles * static_cast<double>(k)));
    }
    return s;
}

// Music-like test material: noise with a decaying low burst every 0.25 s.
inline Stereo music(std::size_t n, float rate, std::uint32_t seed = 7u)
{
    Stereo s(n);
    Noise a(seed), b(seed + 1u);
    const std::size_t period = static_cast<std::size_t>(rate / 4.0f);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k % period) / rate;
        const float burst = static_cast<float>(0.5 * std::exp(-t * 12.0) * std::sin(2.0 * kPi * 60.0 * t));
        const float shared = a.next(0.08f);
        s.l[k] = burst + shared + b.next(0.03f);
        s.r[k] = 0.8f * burst + shared + b.next(0.03f);
    }
    return s;
}

inline bool sameBits(float a, float b)
{
    std::uint32_t x, y;
    static_assert(sizeof x == sizeof a);
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

} // namespace kvtest
