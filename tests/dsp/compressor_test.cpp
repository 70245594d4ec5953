/*
 * Checks the compressor's building blocks one at a time, then as a linked stereo pair. A block of
 * knob values goes through setupCompressor, and the resulting setup drives the shelf, detector and
 * gain curve step by step, with the filter and smoothing memory held in a DetectorState that the
 * test owns. Since nothing resets that state, a test that needs a fresh start declares a new one.
 * Expected values are levels in dB or coefficients worked out beforehand, with tolerances matched
 * to float precision or to the time allowed for settling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/compressor.h"
#include "dsp/engine.h"
#include "measure.h"

namespace {

using kvtest::kPi;

// The second argument is 48000 divided by the sample rate, so 1.0f belongs with 48000.0f. At this
// pairing the coefficients appear unscaled; change one argument and the other must follow.
dsp::CompressorSetup setup48(dsp::BlockParams p) { return dsp::setupCompressor(p, 1.0f, 48000.0f); }

TEST(CompressorSetup, AttackAndRelease)
{
    dsp::BlockParams p;
    struct Case {
        float attack, release, wantAttack, wantRelease;
    };
    // Both ends of each knob. As time constants at 48 kHz, attack 0.95 is about 0.41 ms and 0.9995
    // about 42 ms; release 0.99994834 is about 0.40 s and 0.999988 about 1.7 s.
    const Case cases[] = {{0.0f, 0.0f, 0.95f, 0.99994834f}, {1.0f, 1.0f, 0.9995f, 0.999988f}};
    for (const Case& c : cases) {
        p.attack = c.attack;
        p.release = c.release;
        const dsp::CompressorSetup s = setup48(p);
        EXPECT_NEAR(s.attackCoef, c.wantAttack, 2e-6f);
        // Tighter than the attack check because the release coefficient differs from 1 by only
        // 1.2e-5 at the slow end. Floats just below 1 are about 6e-8 apart, so 2e-7 allows roughly
        // three steps.
        EXPECT_NEAR(s.releaseCoef, c.wantRelease, 2e-7f);
    }
    // At other rates the attack exponent scales with the square of the rate
    // ratio, the release exponent with the ratio itself.
    p.attack = 0.0f;
    p.release = 1.0f;
    const float ratio = 48000.0f / 44100.0f;
    const dsp::CompressorSetup s = dsp::setupCompressor(p, ratio, 44100.0f);
    // With ratio 1.0884 the attack exponent is 1.1847, giving about 0.9410; an unsquared exponent
    // would give about 0.9457 and fail.
    EXPECT_NEAR(s.attackCoef, std::pow(0.95, ratio * ratio), 2e-6);
    EXPECT_NEAR(s.releaseCoef, std::pow(0.999988, ratio), 2e-7);
}

// The ratio knob moves the threshold from -43 to -8 dB while the curve keeps a span of 50 dB,
// hence an end at -43 + 50 = 7. Full gain is 50 dB, and 10^(50/20) = 316.2278.
TEST(CompressorSetup, GainComputerRange)
{
    dsp::BlockParams p;
    p.ratio = 0.0f;
    p.gain = 1.0f;
    dsp::CompressorSetup s = setup48(p);
    EXPECT_FLOAT_EQ(s.threshold, -43.0f);
    EXPECT_FLOAT_EQ(s.curveEnd, 7.0f);
    EXPECT_FLOAT_EQ(s.ratioScale, 0.3f);
    EXPECT_NEAR(s.inputGain, 316.2278f, 0.01f);
    p.ratio = 1.0f;
    p.gain = 0.0f;
    s = setup48(p);
    EXPECT_FLOAT_EQ(s.threshold, -8.0f);
    EXPECT_FLOAT_EQ(s.ratioScale, 1.0f);
    EXPECT_EQ(s.inputGain, 1.0f);
}

// The rectifier never reaches zero here: silence comes out near 1/32, which is -30.1 dB. That
// floor is what the detector settles to without input, so thresholds below it compress silence. By
// 1.5 the rectifier is the plain absolute value.
TEST(Detector, RectifierAndSilenceLevel)
{
    EXPECT_NEAR(dsp::rectify(0.0f), 0.0312479f, 1e-6f);
    EXPECT_NEAR(dsp::rectify(1.0f), 0.98863f, 1e-5f);
    EXPECT_EQ(dsp::rectify(-1.5f), 1.5f);
    EXPECT_EQ(dsp::rectify(0.3f), dsp::rectify(-0.3f));

    const dsp::Tables& t = dsp::sharedTables();
    dsp::Engine e;
    dsp::BlockParams p;
    const dsp::CompressorSetup s = dsp::setupCompressor(p, e.getRateRatio(), 44100.0f);
    dsp::DetectorState st;
    float m;
    // Runs long enough for the envelope to settle; the meter value m is required by the call but
    // not examined.
    for (int k = 0; k < 2000; ++k)
        dsp::detectorStep(t, s, e.getEnvUp(), e.getEnvDown(), st, 0.0f, m);
    EXPECT_NEAR(st.envelope, 0.03125f, 1e-5f);
    EXPECT_NEAR(dsp::envelopeDb(t, st.envelope), -30.1f, 0.02f);
}

// Inputs below the table stop at -80 dB: 5e-5 would really be -86 dB. Inputs above it are divided
// by 4 until they fit, and 12 dB is added back for each division.
TEST(Detector, LevelOutsideTheTable)
{
    const dsp::Tables& t = dsp::sharedTables();
    EXPECT_EQ(dsp::envelopeDb(t, 5e-5f), -80.0f);
    // Above +24 dB: quarter steps of 12 dB each.
    EXPECT_NEAR(dsp::envelopeDb(t, 20.0f), 20.0f * std::log10(5.0f) + 12.0f, 0.005f);
    // 1000 becomes 250, 62.5, then 15.625, which lies below +24 dB (about 15.85), so three steps
    // add 36 dB. The result is 59.88 rather than 60 because a factor of 4 is really 12.04 dB.
    EXPECT_NEAR(dsp::envelopeDb(t, 1000.0f), 20.0f * std::log10(15.625f) + 36.0f, 0.005f);
    // Dividing infinity by 4 leaves infinity, so the number of steps needs its own limit.
    EXPECT_TRUE(std::isfinite(dsp::envelopeDb(t, INFINITY))); // bounded, no endless loop
}

TEST(GainCurve, Values)
{
    dsp::BlockParams p;
    p.ratio = 1.0f;
    dsp::CompressorSetup s = setup48(p);
    // 0 dB is 8 dB over the threshold of -8. A target of -6.77 puts the output at -6.77 dB, so
    // those 8 dB come out as 1.23.
    EXPECT_NEAR(dsp::gainTarget(s, 0.0f), -6.77f, 0.01f);
    // Below the threshold the target is a tiny negative number instead of zero; the sweep at the
    // end of this test relies on it staying strictly below 0.
    EXPECT_EQ(dsp::gainTarget(s, -8.5f), -0.000001f);
    // At the end of the curve range the output is 13.08 dB above the
    // threshold; beyond it the target falls 1 dB per dB (times the slope).
    EXPECT_NEAR(dsp::gainTarget(s, s.curveEnd), 13.08f - 50.0f, 0.01f);
    EXPECT_NEAR(dsp::gainTarget(s, s.curveEnd + 10.0f) - dsp::gainTarget(s, s.curveEnd), -10.0f, 1e-3f);
    // Slope 0.135 just above the threshold: the target falls 0.865 dB per dB.
    EXPECT_NEAR((dsp::gainTarget(s, s.threshold + 0.01f) + 0.000001f) / 0.01f, 0.135f - 1.0f, 0.01f);

    p.ratio = 0.0f;
    s = setup48(p);
    // 0 dB now lies 43 dB over the threshold instead of 8, yet the reduction grows only from 6.77
    // to 9.35 dB, as ratioScale is 0.3 here.
    EXPECT_NEAR(dsp::gainTarget(s, 0.0f), -9.35f, 0.01f);
    for (float level = -100.0f; level < 100.0f; level += 0.5f)
        EXPECT_LT(dsp::gainTarget(s, level), 0.0f) << level;
}

// At ratio 0 the threshold of -43 dB is below the detector's silence level of -30.1 dB, so silence
// counts as 12.9 dB over and is reduced by 3.19 dB. The meter reports that at 0.04 per dB, about
// 0.128. Forty seconds of samples let the slow smoothing finish.
TEST(GainCurve, SilenceSettlesAtRatioZero)
{
    const dsp::Tables& t = dsp::sharedTables();
    dsp::Engine e;
    dsp::BlockParams p;
    p.ratio = 0.0f;
    const dsp::CompressorSetup s = dsp::setupCompressor(p, e.getRateRatio(), 44100.0f);
    dsp::DetectorState l, r;
    dsp::CompressorOut o{};
    for (int k = 0; k < 44100 * 40; ++k)
        o = dsp::compressorStep(t, s, e.getEnvUp(), e.getEnvDown(), l, r, 0.0f, 0.0f);
    EXPECT_NEAR(l.smoothedLevel, -30.1f, 0.02f);
    EXPECT_NEAR(l.smoothedGain, -3.19f, 0.01f);
    EXPECT_NEAR(o.mL, 3.19f * 0.04f, 0.001f);

    // Above p4 = 0.369 the threshold is above the silence level: no reduction.
    p.ratio = 0.4f;
    // The threshold is now -43 + 35 × 0.4 = -29 dB, just above the settled level of -30.1 dB.
    const dsp::CompressorSetup s2 = dsp::setupCompressor(p, e.getRateRatio(), 44100.0f);
    EXPECT_EQ(dsp::gainTarget(s2, l.smoothedLevel), -0.000001f);
}

TEST(Detector, SmoothingEdges)
{
    const dsp::Tables& t = dsp::sharedTables();
    dsp::BlockParams p;
    const dsp::CompressorSetup s = setup48(p);
    // Less reduction is taken at once, more comes in with the attack.
    dsp::DetectorState st;
    float m;
    // Plants a state with 20 dB of reduction but a level of -60 dB, where no reduction is wanted.
    // A single step must then land exactly on the new target, which an exponential release would
    // not do.
    st.smoothedGain = -20.0f;
    st.smoothedLevel = -60.0f;
    st.envelope = 0.001f;
    dsp::detectorStep(t, s, 0.5f, 0.99f, st, 0.0f, m);
    EXPECT_EQ(st.smoothedGain, dsp::gainTarget(s, st.smoothedLevel));
    EXPECT_NEAR(m, 0.0f, 1e-6f);
}

TEST(Shelf, CornersAndGains)
{
    struct Case {
        float sidechain;
        double corner; // Hz at 48 kHz, 0 for flat
    };
    // The values on either side of 0.25 and 0.75 pin where the switch changes: each boundary still
    // belongs to the lower position.
    const Case cases[] = {{0.0f, 0.0}, {0.25f, 0.0}, {0.26f, 149.76}, {0.75f, 149.76}, {0.76f, 300.0}, {1.0f, 300.0}};
    for (const Case& c : cases) {
        dsp::BlockParams p;
        p.sidechain = c.sidechain;
        const dsp::CompressorSetup s = setup48(p);
        auto gainAt = [&](double hz) {
            // A fresh filter state for each frequency, so that one tone's tail cannot leak into
            // the next measurement.
            dsp::DetectorState st;
            const int n = 48000 * 2;
            std::vector<float> y(n);
            for (int k = 0; k < n; ++k)
                y[k] = dsp::shelfStep(s, st, static_cast<float>(std::sin(2.0 * kPi * hz / 48000.0 * k)));
            // The second second, after the filter has settled.
            return kvtest::db(kvtest::amplitudeAt(y, hz / 48000.0, n / 2, n));
        };
        if (c.corner == 0.0) {
            EXPECT_NEAR(gainAt(20.0), 0.0, 0.001) << c.sidechain;
            EXPECT_NEAR(gainAt(1000.0), 0.0, 0.001) << c.sidechain;
        } else {
            EXPECT_NEAR(gainAt(10.0), -6.0, 0.1) << c.sidechain;
            EXPECT_NEAR(gainAt(c.corner), -3.0, 0.1) << c.sidechain;
            EXPECT_NEAR(gainAt(12000.0), 0.0, 0.1) << c.sidechain;
        }
    }
    EXPECT_EQ(dsp::sidechainPosition(0.25f), 0);
    EXPECT_EQ(dsp::sidechainPosition(0.26f), 1);
    EXPECT_EQ(dsp::sidechainPosition(0.755f), 2);
    // A value beyond the knob's range falls back to position 0, the flat one, instead of sticking
    // at the last position.
    EXPECT_EQ(dsp::sidechainPosition(2.0f), 0);
}

// Runs a linked pair beside two independent detectors fed the same samples. The linked gain must
// equal the smaller of the two independent gains on each sample, meaning the channel that needs
// more reduction decides for both.
TEST(Compressor, LinkedGain)
{
    const dsp::Tables& t = dsp::sharedTables();
    dsp::BlockParams p;
    p.gain = 0.6f;
    p.dryWet = 1.0f;
    const dsp::CompressorSetup s = setup48(p);
    dsp::DetectorState l, r, aloneL, aloneR;
    kvtest::Noise quiet(3);
    float grL = 0.0f, grR = 0.0f;
    for (int k = 0; k < 48000; ++k) {
        const float xL = 0.5f * static_cast<float>(std::sin(2.0 * kPi * 440.0 / 48000.0 * k));
        const float xR = quiet.next(1e-4f);
        const dsp::CompressorOut o = dsp::compressorStep(t, s, 0.47f, 0.9977f, l, r, xL, xR);
        float m;
        const float linL = dsp::detectorStep(t, s, 0.47f, 0.9977f, aloneL, xL, m);
        const float linR = dsp::detectorStep(t, s, 0.47f, 0.9977f, aloneR, xR, m);
        ASSERT_EQ(o.gain, std::fmin(linL, linR)) << k;
        // Compared exactly, so the grouping matters: multiplying in another order could round
        // differently and fail.
        ASSERT_EQ(o.wR, s.wetGain * (o.gain * xR) + s.dryShare * xR) << k;
        grL = o.mL;
        grR = o.mR;
    }
    // The loud left channel sets the gain of both.
    EXPECT_GT(grL, 0.2f);
    // The meters stay separate per channel: the quiet right side shows its own smaller reduction
    // although the left's gain is applied to it.
    EXPECT_LT(grR, grL);
    EXPECT_LT(l.smoothedGain, r.smoothedGain);

    // With no Dry-Wet share the compressor output is the raw input.
    p.dryWet = 0.0f;
    const dsp::CompressorSetup dry = setup48(p);
    dsp::DetectorState a, b;
    kvtest::Noise n(9);
    for (int k = 0; k < 1000; ++k) {
        const float x = n.next(0.9f);
        const dsp::CompressorOut o = dsp::compressorStep(t, dry, 0.47f, 0.9977f, a, b, x, -x);
        // Exact equality requires the dry share to be exactly 1 and the compressed term to add
        // nothing, even while the detector is working.
        ASSERT_EQ(o.wL, x);
        ASSERT_EQ(o.wR, -x);
    }
}

} // namespace
