#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/oversampler.h"
#include "measure.h"

namespace {

using dsp::resample::Interpolator;

// Runs the 8th-order low-pass over x (one channel).
std::vector<float> lowpass(const std::vector<float>& x)
{
    std::vector<float> e(x.size() + 8, 0.0f), y(x.size() + 8, 0.0f);
    for (std::size_t k = 0; k < x.size(); ++k) {
        e[k + 8] = x[k];
        y[k + 8] = dsp::resample::lowpass(&e[k + 8], &y[k + 8]);
    }
    return std::vector<float>(y.begin() + 8, y.end());
}

TEST(Lowpass, DcGainAndStopBand)
{
    // The direct-form recursion in single precision carries rounding noise
    // of a few 1e-4 on a settled step (the feedback sum nearly cancels), so
    // the DC gain is the mean.
    const std::vector<float> step = lowpass(std::vector<float>(20000, 1.0f));
    double mean = 0.0, dev = 0.0;
    for (std::size_t k = 10000; k < step.size(); ++k)
        mean += step[k];
    mean /= 10000.0;
    for (std::size_t k = 10000; k < step.size(); ++k)
        dev = std::fmax(dev, std::fabs(step[k] - mean));
    EXPECT_NEAR(mean, 0.9775, 0.0002);
    EXPECT_LT(dev, 0.003);

    struct Case {
        double cycles; // per oversampled sample
        double lo, hi; // dB
    };
    const Case cases[] = {
        {0.02, -0.5, 0.3}, {0.06, -0.5, 0.3}, {0.1, -0.5, 0.3}, {0.12, -0.5, 0.3},
        {0.13, -8.4, -6.4}, {0.15, -47.0, -43.0}, {0.2, -200.0, -80.0}, {0.3, -200.0, -80.0}, {0.45, -200.0, -80.0},
    };
    const std::size_t n = 40000;
    for (const Case& c : cases) {
        std::vector<float> x(n);
        for (std::size_t k = 0; k < n; ++k)
            x[k] = static_cast<float>(std::sin(2.0 * kvtest::kPi * c.cycles * static_cast<double>(k)));
        const double g = kvtest::db(kvtest::amplitudeAt(lowpass(x), c.cycles, 20000, n));
        EXPECT_GE(g, c.lo) << c.cycles;
        EXPECT_LE(g, c.hi) << c.cycles;
    }
}

TEST(Interpolator, ConstantAndUnitSample)
{
    const auto flat = Interpolator<float>::make(0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f);
    for (float f : {0.0f, 0.25f, 0.5f, 0.9f})
        EXPECT_NEAR(flat.at(f), 0.7f, 1e-6f) << f;
    const auto unit = Interpolator<float>::make(0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(unit.at(0.0f), 0.5016f, 1e-4f);
    // Symmetric kernel: the value at 1 - f from the other side is the same.
    const auto other = Interpolator<float>::make(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(other.at(0.7f), unit.at(0.3f), 1e-6f);
    // A ramp is reproduced (to within its polynomial's accuracy).
    const auto ramp = Interpolator<float>::make(-2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f);
    EXPECT_NEAR(ramp.at(0.25f), 0.25f, 1e-3f);
}

// Tick counts per oversampled step over one second at the host rate.
std::vector<int> ticksPerStep(float rate)
{
    const float host = 1.0f / rate;
    const float q = host * 0.25f;
    const float tp = 1.0f / 192000.0f;
    float phase = 0.0f;
    std::vector<int> counts;
    dsp::resample::StepTicks st;
    for (int k = 0; k < static_cast<int>(rate) * 4; ++k) {
        dsp::resample::scheduleStep(phase, q, tp, st);
        counts.push_back(st.count);
        EXPECT_GE(phase, -1e-9f);
        EXPECT_LT(phase, tp);
    }
    return counts;
}

int total(const std::vector<int>& v)
{
    int n = 0;
    for (int c : v)
        n += c;
    return n;
}

TEST(Schedule, TickCountsPerStep)
{
    {
        const std::vector<int> c = ticksPerStep(48000.0f);
        for (int v : c)
            ASSERT_EQ(v, 1);
        // q equals the tick period exactly: the phase stays at 0.
        float phase = 0.0f;
        dsp::resample::StepTicks st;
        dsp::resample::scheduleStep(phase, (1.0f / 48000.0f) * 0.25f, 1.0f / 192000.0f, st);
        EXPECT_EQ(phase, 0.0f);
        EXPECT_EQ(st.cleanFrac[0], 0.0f);
        EXPECT_EQ(st.gridFrac, 1.0f);
    }
    {
        const std::vector<int> c = ticksPerStep(44100.0f);
        EXPECT_EQ(c[0], 2); // the first step after a phase of 0 runs two
        int doubles = 0;
        for (std::size_t k = 0; k < c.size(); ++k) {
            ASSERT_TRUE(c[k] == 1 || c[k] == 2) << k;
            doubles += c[k] == 2;
        }
        EXPECT_NEAR(static_cast<double>(c.size()) / doubles, 11.5, 0.5); // about every eleventh
        EXPECT_NEAR(total(c), 192000, 2);
    }
    {
        const std::vector<int> c = ticksPerStep(96000.0f);
        for (std::size_t k = 0; k < c.size(); ++k)
            ASSERT_EQ(c[k], k % 2 == 0 ? 1 : 0) << k;
        EXPECT_NEAR(total(c), 192000, 2);
    }
    {
        const std::vector<int> c = ticksPerStep(88200.0f);
        int emptyFirstSteps = 0;
        for (std::size_t k = 0; k < c.size(); ++k) {
            ASSERT_TRUE(c[k] == 0 || c[k] == 1) << k;
            if (k % 4 == 0 && c[k] == 0)
                ++emptyFirstSteps;
        }
        EXPECT_GT(emptyFirstSteps, 1000);
        EXPECT_NEAR(total(c), 192000, 2);
    }
}

} // namespace
