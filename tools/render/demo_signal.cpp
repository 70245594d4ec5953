#include "demo_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kvrender {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Small deterministic noise source (xorshift), the same on every machine.
struct Noise {
    std::uint32_t state = 0x9e3779b9u;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};
} // namespace

std::vector<float> makeDemoSignal(int rate, double seconds)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(frames * 2, 0.0f);
    const double beat = 60.0 / 112.0; // 112 BPM
    const double sixteenth = beat / 4.0;
    Noise noise;
    // A minor riff in sixteenths (MIDI notes, 0 = rest).
    const int riff[16] = {33, 0, 33, 45, 0, 33, 43, 0, 36, 0, 36, 48, 38, 0, 31, 43};
    double bassPhase = 0.0, bassLow = 0.0, hatPrev = 0.0, snareTone = 0.0;

    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double inBeat = std::fmod(t, beat);
        const int beatIndex = static_cast<int>(t / beat);
        const double inSixteenth = std::fmod(t, sixteenth);
        const int step = static_cast<int>(t / sixteenth) % 16;

        // Kick on every beat: falling sine with a click.
        double kick = 0.0;
        if (inBeat < 0.45) {
            // Frequency 45 + 110 * exp(-30 t) Hz, integrated.
            double phase = 2 * kPi * (45.0 * inBeat + 110.0 / 30.0 * (1 - std::exp(-inBeat * 30.0)));
            kick = std::sin(phase) * std::exp(-inBeat * 7.0) * 0.9;
        }
        // Snare on beats 2 and 4: noise burst and a tone.
        double snare = 0.0;
        if (beatIndex % 2 == 1 && inBeat < 0.25) {
            snareTone = std::sin(2 * kPi * 185.0 * inBeat);
            snare = (noise.next() * 0.55 + snareTone * 0.35) * std::exp(-inBeat * 18.0);
        }
        // Hats on eighths: differentiated noise.
        double hat = 0.0;
        {
            double w = noise.next();
            double hp = w - hatPrev;
            hatPrev = w;
            double inEighth = std::fmod(t, beat / 2);
            if (inEighth < 0.06)
                hat = hp * std::exp(-inEighth * 70.0) * 0.12;
        }
        // Bass: a soft saw through a one-pole low-pass, enveloped per note.
        double bass = 0.0;
        if (riff[step] != 0) {
            double freq = 440.0 * std::pow(2.0, (riff[step] - 69) / 12.0);
            bassPhase += freq / rate;
            bassPhase -= std::floor(bassPhase);
            double saw = 2.0 * bassPhase - 1.0;
            bassLow += (saw - bassLow) * 0.08;
            double env = std::min(1.0, inSixteenth * 400.0) * std::exp(-inSixteenth * 6.0);
            bass = bassLow * env * 0.55;
        }
        // A short fade in and out keeps the ends clean.
        double fade = std::min(1.0, std::min(t / 0.01, (seconds - t) / 0.05));
        double mid = (kick + snare + bass) * fade;
        out[2 * n] = static_cast<float>((mid + hat * 1.2) * 0.45);
        out[2 * n + 1] = static_cast<float>((mid + hat * 0.8) * 0.45);
    }
    return out;
}

} // namespace kvrender
