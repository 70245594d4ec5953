#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "dsp/engine.h"
#include "dsp/tables.h"

namespace {

using dsp::kValveColumns;
using dsp::kValveCurves;
using dsp::kValveLastColumn;

const dsp::ValveTableId kAll[] = {dsp::kTableA1, dsp::kTableA2, dsp::kTableB1, dsp::kTableB2};

TEST(LevelTables, EndsAndScales)
{
    const dsp::Tables& t = dsp::sharedTables();
    EXPECT_FLOAT_EQ(t.lo, 1e-4f);
    EXPECT_NEAR(t.hi, 15.848932f, 1e-5f);
    EXPECT_NEAR(t.linToDb[0], -80.0f, 1e-4f);
    EXPECT_NEAR(t.linToDb[9999], 24.0f, 1e-4f);
    EXPECT_EQ(t.linToDb[10000], t.linToDb[9999]);
    EXPECT_FLOAT_EQ(t.dbToLin[0], 1e-4f);
    EXPECT_NEAR(t.dbToLin[9999], t.hi, 1e-5f);
    EXPECT_EQ(t.dbToLin[10000], t.dbToLin[9999]);
    EXPECT_NEAR(t.scale1, 630.898f, 0.01f);
    EXPECT_NEAR(t.scale2, 96.1442f, 0.001f);
}

TEST(LevelTables, LookupsInvertEachOther)
{
    const dsp::Tables& t = dsp::sharedTables();
    for (float dbv : {-30.1f, -20.0f, -6.0f, 0.0f, 12.0f, 23.5f}) {
        const float lin = dsp::dbToLinLookup(t, dbv);
        EXPECT_NEAR(lin, std::pow(10.0f, dbv / 20.0f), 2e-4f * lin) << dbv;
        // The dB table is linear in amplitude (steps of 0.00158), so the
        // interpolation error of the log curve grows toward low levels:
        // about 8.69 * (step / v)^2 / 8 dB.
        const float step = 1.0f / t.scale1;
        const float tol = 1.1f * 8.69f * (step / lin) * (step / lin) / 8.0f + 2e-4f;
        EXPECT_NEAR(dsp::linToDbLookup(t, lin), dbv, tol) << dbv;
    }
    // A broken position cannot read outside the table.
    EXPECT_TRUE(std::isfinite(dsp::dbToLinLookup(t, std::nanf(""))));
    EXPECT_TRUE(std::isfinite(dsp::linToDbLookup(t, 1e30f)));
}

// Every curve of every table, against an independent evaluation of the
// stored polynomials in double precision (x^20 coefficient first).
TEST(ValveTables, BuiltFromPolynomialData)
{
    const dsp::Tables& t = dsp::sharedTables();
    for (dsp::ValveTableId id : kAll) {
        const dsp::ValveTableData& d = dsp::kValveTableData[id];
        for (int i = 0; i < kValveCurves; ++i) {
            for (int j : {0, 1, 7000, 22049, 22050, 30001, 44098, kValveLastColumn}) {
                const double x = static_cast<double>(static_cast<float>(j) * (2.0f / 44099.0f) - 1.0f);
                double sum = 0.0, xp = 1.0;
                for (int p = 0; p <= dsp::kValveOrder; ++p) {
                    sum += static_cast<double>(d.coeff[i][dsp::kValveOrder - p]) * xp;
                    xp *= x;
                }
                const double want = d.scale[i] * sum;
                // Single-precision accumulation of terms up to ~4000: a few
                // 1e-4 of the scale at most.
                EXPECT_NEAR(t.valve(id, i, j), want, 5e-4 * d.scale[i]) << id << " " << i << " " << j;
            }
            EXPECT_EQ(t.valve(id, i, kValveColumns - 1), t.valve(id, i, kValveLastColumn)) << id << " " << i;
            // Normalised polynomials: the value at x = +1 is the scale factor.
            EXPECT_NEAR(t.valve(id, i, kValveLastColumn), d.scale[i], 0.004 * d.scale[i]) << id << " " << i;
        }
    }
}

// Curve 0 of table A1 is the given data: its sample values.
TEST(ValveTables, FirstCurveOfA1)
{
    const dsp::Tables& t = dsp::sharedTables();
    struct Case {
        double x, value;
    };
    const Case cases[] = {{-1.0, 0.0}, {-0.5, 1.807e-05}, {0.0, 0.0001044}, {0.5, 0.0001911}, {1.0, 0.000278}};
    for (const Case& c : cases) {
        const double pos = (c.x + 1.0) * 44099.0 / 2.0;
        const int j = static_cast<int>(pos);
        const double f = pos - j;
        const double v = t.valve(dsp::kTableA1, 0, j) * (1.0 - f) + t.valve(dsp::kTableA1, 0, j + 1) * f;
        if (c.value == 0.0)
            EXPECT_LT(std::fabs(v), 2e-7) << c.x;
        else
            EXPECT_NEAR(v, c.value, 0.02 * c.value) << c.x;
    }
    // The data dips slightly below zero (about -7e-7 A) below x = -0.65.
    float least = 1.0f;
    for (int j = 0; j < 44099 / 6; ++j)
        least = std::fmin(least, t.valve(dsp::kTableA1, 0, j));
    EXPECT_LT(least, 0.0f);
    EXPECT_GT(least, -2e-6f);
}

TEST(ValveTables, SharedByEveryInstance)
{
    dsp::Engine a, b;
    EXPECT_EQ(&a.tables(), &b.tables());
    EXPECT_EQ(&a.tables(), &dsp::sharedTables());
    EXPECT_LT(sizeof(dsp::Engine), 16u * 1024u);
}

} // namespace

namespace {

// The tables built by the portable loops equal the shared ones (which may
// come from the AVX-encoded loops) bit for bit.
TEST(ValveTables, PortableBuildGivesTheSameBits)
{
    std::unique_ptr<dsp::Tables> t(new dsp::Tables);
    dsp::buildTables(*t, false);
    const dsp::Tables& shared = dsp::sharedTables();
    EXPECT_EQ(std::memcmp(t->valveA, shared.valveA, sizeof t->valveA), 0);
    EXPECT_EQ(std::memcmp(t->valveB, shared.valveB, sizeof t->valveB), 0);
    EXPECT_EQ(std::memcmp(t->linToDb, shared.linToDb, sizeof t->linToDb), 0);
    EXPECT_EQ(std::memcmp(t->dbToLin, shared.dbToLin, sizeof t->dbToLin), 0);
}

} // namespace
