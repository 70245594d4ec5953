#include <gtest/gtest.h>

#include <cmath>

#include "dsp/tables.h"
#include "dsp/valve.h"

namespace {

using dsp::F2;

struct Currents {
    float l[4], r[4];
};

// First valve: p1 column (-4..20), p2 curve (50..200); second valve: p3
// column (5..45), p4 curve (100..300). Same voltages on both channels unless
// given.
Currents currents(float p1L, float p1R, float p2, float p3, float p4)
{
    dsp::F4 i12, i34;
    dsp::valve::currents(dsp::sharedTables(), dsp::combine(dsp::splat(p2), dsp::pair(p1L, p1R)),
                         dsp::combine(dsp::splat(p4), dsp::splat(p3)), i12, i34);
    const F2 cur[4] = {dsp::low(i12), dsp::high(i12), dsp::low(i34), dsp::high(i34)};
    Currents c;
    for (int k = 0; k < 4; ++k) {
        c.l[k] = dsp::left(cur[k]);
        c.r[k] = dsp::right(cur[k]);
    }
    return c;
}

TEST(ValveCurrents, ClampsAndCorners)
{
    const dsp::Tables& t = dsp::sharedTables();
    // Below the ranges (and NaN): curve 0, column 0.
    for (float below : {-10.0f, std::nanf("")}) {
        const Currents c = currents(below, below, below, below, below);
        EXPECT_EQ(c.l[0], t.valve(dsp::kTableA1, 0, 0));
        EXPECT_EQ(c.l[1], t.valve(dsp::kTableA2, 0, 0));
        EXPECT_EQ(c.r[2], t.valve(dsp::kTableB1, 0, 0));
        EXPECT_EQ(c.r[3], t.valve(dsp::kTableB2, 0, 0));
    }
    // At and above the top: last curve, last column, no extension at 20.
    const Currents top = currents(20.0f, 20.0f, 250.0f, 45.0f, 300.0f);
    EXPECT_EQ(top.l[0], t.valve(dsp::kTableA1, 9, dsp::kValveLastColumn));
    EXPECT_EQ(top.l[1], t.valve(dsp::kTableA2, 9, dsp::kValveLastColumn));
    EXPECT_EQ(top.l[2], t.valve(dsp::kTableB1, 9, dsp::kValveLastColumn));
    EXPECT_EQ(top.l[3], t.valve(dsp::kTableB2, 9, dsp::kValveLastColumn));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(top.l[k], top.r[k]);
    // An exact grid point reads that entry: p2 = 50 + 150 * 4/9 is curve 4.
    const Currents mid = currents(8.0f, 8.0f, 50.0f + 150.0f * 4.0f / 9.0f, 25.0f, 200.0f);
    EXPECT_NEAR(mid.l[0], t.valve(dsp::kTableA1, 4, 22049) * 0.5f + t.valve(dsp::kTableA1, 4, 22050) * 0.5f,
                1e-3f * t.valve(dsp::kTableA1, 4, 22050));
}

TEST(ValveCurrents, LeftOnlyExtensionAbove20)
{
    const Currents at20 = currents(20.0f, 20.0f, 120.0f, 20.0f, 180.0f);
    const Currents at21 = currents(21.0f, 21.0f, 120.0f, 20.0f, 180.0f);
    EXPECT_NEAR(at21.l[0] - at20.l[0], 1.43245574543015e-5f, 1e-9f);
    EXPECT_NEAR(at21.l[1] - at20.l[1], 4.75537924389167e-5f, 1e-9f);
    EXPECT_EQ(at21.r[0], at20.r[0]);
    EXPECT_EQ(at21.r[1], at20.r[1]);
    EXPECT_EQ(at21.l[2], at20.l[2]); // the second valve has no extension
    const Currents far = currents(120.0f, 120.0f, 120.0f, 20.0f, 180.0f);
    EXPECT_EQ(far.r[0], at20.r[0]);
    EXPECT_NEAR(far.l[0] - at20.l[0], 100.0 * 1.43245574543015e-5, 1e-8);
}

TEST(ValveTick, WarmUpAndSettling)
{
    const dsp::Tables& t = dsp::sharedTables();
    const dsp::ValveSetup s = dsp::setupValve(0.3f, 1.0f, 1.0f); // valve only
    EXPECT_EQ(s.cleanWeight, 0.0f);
    EXPECT_FLOAT_EQ(s.valveWeight, 0.1f);
    const dsp::ValveSetup s0 = dsp::setupValve(0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(s0.gridCoef, 0.25f);
    EXPECT_FLOAT_EQ(s0.valveWeight, 0.001f);
    EXPECT_FLOAT_EQ(s0.cleanWeight, 3.96f);
    EXPECT_FLOAT_EQ(dsp::setupValve(1.0f, 0.0f, 0.0f).gridCoef, 0.85f);

    dsp::ValveLanes v{};
    dsp::WarmUp warm;
    const F2 w = dsp::pair(0.2f, -0.2f);
    F2 y{};
    for (int k = 0; k < 191999; ++k) {
        y = dsp::valveTick(t, s, 0.995647f, 0.9999f, v, warm, w, dsp::splat(0.0f));
        ASSERT_EQ(dsp::left(y), 0.0f) << k; // muted while warming up
    }
    EXPECT_EQ(warm.gain, 0.0f);
    y = dsp::valveTick(t, s, 0.995647f, 0.9999f, v, warm, w, dsp::splat(0.0f));
    EXPECT_EQ(warm.count, 192000.0f);
    EXPECT_EQ(warm.gain, 1.0f - 0.9999f); // the gate opens on the 192,000th tick
    for (int k = 0; k < 200000; ++k)
        y = dsp::valveTick(t, s, 0.995647f, 0.9999f, v, warm, w, dsp::splat(0.0f));
    EXPECT_EQ(warm.count, 192000.0f);
    EXPECT_GT(warm.gain, 0.999f); // single precision stalls just short of 1
    // A constant input: u settles to it, the DC blocker removes the standing
    // output voltage.
    EXPECT_NEAR(dsp::left(v.u), 0.2f, 1e-6f);
    EXPECT_NEAR(dsp::right(v.u), -0.2f, 1e-6f);
    EXPECT_LT(std::fabs(dsp::left(v.dcPrevOut)), 1e-3f * std::fabs(dsp::left(v.dcPrevIn)));
    EXPECT_LT(std::fabs(dsp::left(y)), 1e-3f);
    for (F2 x : {dsp::low(v.x13), dsp::high(v.x13), dsp::low(v.x45), dsp::high(v.x45), dsp::low(v.x62),
                 dsp::high(v.x62), v.x7})
        EXPECT_TRUE(std::isfinite(dsp::left(x)) && std::isfinite(dsp::right(x)));
}

} // namespace
