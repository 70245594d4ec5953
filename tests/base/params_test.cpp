// The parameter table's natural units: the numbers users are told (tools'
// help, plug-in port lists, the readout) against what the DSP does with a
// value, and the mappings' inverses.
#include "base/params.h"
#include "dsp/compressor.h"
#include "dsp/engine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Time constant in seconds of a per-sample coefficient at `rate`.
double seconds(float coef, double rate)
{
    return -1.0 / (rate * std::log(static_cast<double>(coef)));
}

dsp::CompressorSetup setupAt48k(int index, float value)
{
    dsp::BlockParams p;
    float* fields[] = {&p.gain,      &p.volume, &p.attack, &p.release,  &p.ratio,    &p.leftGrid,
                       &p.rightGrid, &p.dryWet, &p.power,  &p.autogain, &p.sidechain};
    *fields[index] = value;
    return dsp::setupCompressor(p, 1.0f, 48000.0f);
}

TEST(ParamTable, TimesAreTheCompressorsTimeConstantsAt48k)
{
    for (float v : {0.0f, 0.01f, 0.2f, 0.5f, 0.77f, 1.0f}) {
        const dsp::CompressorSetup a = setupAt48k(kv::kAttack, v);
        EXPECT_NEAR(kv::toNatural(kv::kAttack, v), 1000.0 * seconds(a.attackCoef, 48000.0),
                    1e-4 * kv::toNatural(kv::kAttack, v))
            << v;
        const dsp::CompressorSetup r = setupAt48k(kv::kRelease, v);
        // The coefficient is a float a few ulps below 1: compare to 0.2 %.
        EXPECT_NEAR(kv::toNatural(kv::kRelease, v), seconds(r.releaseCoef, 48000.0),
                    2e-3 * kv::toNatural(kv::kRelease, v))
            << v;
    }
}

TEST(ParamTable, LinearScalesAreTheDspsAndTheReadouts)
{
    struct Case {
        int index;
        float value;
        double natural;
    };
    const Case cases[] = {
        {kv::kGain, 0.0f, 0.0},       {kv::kGain, 0.5f, 25.0},
        {kv::kGain, 1.0f, 50.0},      {kv::kVolume, 0.0f, -50.0},
        {kv::kVolume, 0.5f, -25.0},   {kv::kVolume, 1.0f, 0.0},
        {kv::kRatio, 0.0f, 0.3},      {kv::kRatio, 1.0f, 1.0},
        {kv::kDryWet, 0.25f, 25.0},   {kv::kRightGrid, 0.0f, 0.01},
        {kv::kRightGrid, 1.0f, 1.0},  {kv::kLeftGrid, 0.0f, 0.25},
        {kv::kLeftGrid, 1.0f, 0.85},  {kv::kPower, 0.5f, 0.0},
        {kv::kPower, 0.51f, 1.0},     {kv::kSidechain, 0.25f, 0.0},
        {kv::kSidechain, 0.26f, 1.0}, {kv::kSidechain, 0.755f, 2.0},
        {kv::kSidechain, 2.0f, 0.0},  {17, 0.3f, 0.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(kv::toNatural(c.index, c.value), c.natural, 1e-6)
            << kv::paramName(c.index) << " at " << c.value;

    // What the DSP makes of Gain and Ratio is what the table says.
    const dsp::CompressorSetup g = setupAt48k(kv::kGain, 0.5f);
    EXPECT_NEAR(20.0 * std::log10(g.inputGain), 25.0, 1e-4);
    EXPECT_FLOAT_EQ(setupAt48k(kv::kRatio, 0.0f).threshold, -43.0f);
    EXPECT_FLOAT_EQ(setupAt48k(kv::kRatio, 1.0f).threshold, -8.0f);
    EXPECT_EQ(dsp::sidechainPosition(kv::sidechainValue(1)), 1);
}

TEST(ParamTable, NormalisedFromNaturalInvertsEveryMapping)
{
    for (int i = 0; i < kv::kNumLiveParams; ++i) {
        const kv::ParamRange& r = kv::kParamTable[static_cast<std::size_t>(i)].range;
        for (float v : {0.0f, 0.1f, 0.3f, 0.5f, 0.8f, 0.95f, 1.0f}) {
            const double natural = kv::toNatural(i, v);
            const float back = kv::toNormalised(i, natural);
            if (r.positions == 0 && r.mapping != kv::Mapping::kReleaseTime) {
                EXPECT_NEAR(back, v, 1e-5f) << kv::paramName(i) << " at " << v;
            } else {
                // Switches, positions, and a release below 0.25 (where the
                // curve is not monotonic): the same natural value again.
                EXPECT_NEAR(kv::toNatural(i, back), natural, 1e-4 * (1.0 + std::fabs(natural)))
                    << kv::paramName(i) << " at " << v;
            }
        }
    }
    // Out of range: limited to the knob's travel.
    EXPECT_EQ(kv::toNormalised(kv::kGain, 80.0), 1.0f);
    EXPECT_EQ(kv::toNormalised(kv::kVolume, -90.0), 0.0f);
    EXPECT_EQ(kv::toNormalised(kv::kAttack, 1e6), 1.0f);
    EXPECT_EQ(kv::toNormalised(kv::kRelease, 0.1), 0.0f);
    EXPECT_EQ(kv::toNormalised(kv::kRelease, 10.0), 1.0f);
    EXPECT_EQ(kv::toNormalised(kv::kSidechain, 2.0), 1.0f);
}

TEST(ParamTable, RangesAgreeWithTheirMappings)
{
    for (int i = 0; i < kv::kNumLiveParams; ++i) {
        const kv::ParamRange& r = kv::kParamTable[static_cast<std::size_t>(i)].range;
        // The stated ends, rounded as stated (3 significant digits).
        EXPECT_NEAR(kv::toNatural(i, 0.0f), r.atZero, 0.005 * (1.0 + std::fabs(r.atZero))) << i;
        EXPECT_NEAR(kv::toNatural(i, 1.0f), r.atOne, 0.005 * (1.0 + std::fabs(r.atOne))) << i;
        EXPECT_FALSE(r.meaning.empty()) << i;
    }
}

} // namespace
