// The valve current polynomials, evaluated exactly as the table builder does
// (single precision, powers summed from the lowest up, x = j * (2/44099) - 1),
// against the reference samples and the character of the curves.
#include "dsp/valve_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using dsp::kValveCurves;
using dsp::kValveOrder;
using dsp::kValveTableData;

constexpr int kColumns = 44100;
constexpr double kNearZero = -1.0; // reference value below 1e-7 A in magnitude
constexpr double kOrderTolerance = 2e-7; // A, between adjacent curves

float columnX(int j) {
    return static_cast<float>(j) * (2.0f / 44099.0f) - 1.0f;
}

// value = scale * sum_p c_p x^p, coeff[] holding x^20 first.
float evalCurve(int table, int curve, float x) {
    const dsp::ValveTableData& t = kValveTableData[table];
    float sum = 0.0f;
    float pw = 1.0f;
    for (int p = 0; p <= kValveOrder; ++p) {
        sum += t.coeff[curve][kValveOrder - p] * pw;
        pw *= x;
    }
    return t.scale[curve] * sum;
}

// Columns 0 .. 44099 of one curve (column 44100 repeats 44099).
std::vector<float> buildCurve(int table, int curve) {
    std::vector<float> v(kColumns);
    for (int j = 0; j < kColumns - 1; ++j) v[j] = evalCurve(table, curve, columnX(j));
    v[kColumns - 1] = v[kColumns - 2];
    return v;
}

const char* const kNames[4] = {"A1", "A2", "B1", "B2"};
const float kSampleX[5] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
const int kSampled[4] = {0, 3, 6, 9};

// Reference currents in amperes at kSampleX for curves 0, 3, 6, 9.
const double kReference[4][4][5] = {
    {{kNearZero, 1.807e-05, 0.0001044, 0.0001911, 0.000278},
     {kNearZero, 4.972e-06, 8.852e-05, 0.0001736, 0.0002588},
     {kNearZero, kNearZero, 7.148e-05, 0.000156, 0.0002406},
     {kNearZero, kNearZero, 5.351e-05, 0.000138, 0.000222}},
    {{kNearZero, 0.0005253, 0.0007107, 0.000884, 0.001051},
     {kNearZero, 0.001102, 0.001388, 0.001629, 0.001871},
     {kNearZero, 0.001486, 0.002112, 0.002379, 0.002636},
     {kNearZero, 0.001695, 0.002876, 0.003147, 0.003435}},
    {{kNearZero, 1.444e-05, 5.132e-05, 8.891e-05, 0.0001269},
     {kNearZero, kNearZero, 1.94e-05, 5.606e-05, 9.308e-05},
     {kNearZero, kNearZero, kNearZero, 2.33e-05, 5.996e-05},
     {kNearZero, kNearZero, kNearZero, kNearZero, 2.667e-05}},
    {{0.0002229, 0.0004621, 0.0004942, 0.0005195, 0.0005406},
     {0.0002501, 0.0006209, 0.0008167, 0.0008513, 0.0008825},
     {0.0002791, 0.0006484, 0.001024, 0.001182, 0.001217},
     {0.0003085, 0.0006752, 0.001049, 0.001426, 0.001553}},
};

const float kScale[4][kValveCurves] = {
    {0.000278055f, 0.000271189f, 0.000264858f, 0.000258759f, 0.000252732f, 0.000246702f, 0.000240636f,
     0.000234518f, 0.000228343f, 0.000222108f},
    {0.0010479f, 0.00134038f, 0.00161003f, 0.00186981f, 0.00212654f, 0.00238337f, 0.00264176f, 0.00290234f,
     0.00316537f, 0.00343095f},
    {0.000126928f, 0.000115421f, 0.000104183f, 9.30782e-05f, 8.20233e-05f, 7.09741e-05f, 5.99101e-05f,
     4.88261e-05f, 3.77328e-05f, 2.66688e-05f},
    {0.000540536f, 0.000656727f, 0.000770205f, 0.000882337f, 0.000993964f, 0.00110553f, 0.00121726f,
     0.00132919f, 0.00144124f, 0.00155304f},
};

// Curve 0 of table A1 as delivered, x^0 first.
const float kGivenA1Curve0[kValveOrder + 1] = {
    0.3754218f, 0.6164077f, 0.08899686f, 0.3077647f, -3.332484f, -4.915469f, 47.35023f,
    30.80615f,  -327.193f,  -79.60251f,  1246.238f,  40.53513f,  -2789.541f, 184.6635f,
    3778.744f,  -375.39f,   -3054.149f,  278.9947f,  1357.701f,  -75.51567f, -255.7826f};

TEST(ValveData, ScaleFactorsAreTheListedOnes) {
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < kValveCurves; ++i)
            EXPECT_EQ(kValveTableData[t].scale[i], kScale[t][i]) << kNames[t] << " curve " << i;
}

TEST(ValveData, A1Curve0IsTheReferencePolynomial) {
    for (int p = 0; p <= kValveOrder; ++p)
        EXPECT_EQ(kValveTableData[dsp::kTableA1].coeff[0][kValveOrder - p], kGivenA1Curve0[p]) << "x^" << p;
}

TEST(ValveData, CurvesMeetTheReferenceSamples) {
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 4; ++k)
            for (int s = 0; s < 5; ++s) {
                const int curve = kSampled[k];
                const double v = evalCurve(t, curve, kSampleX[s]);
                const double ref = kReference[t][k][s];
                if (ref == kNearZero)
                    EXPECT_LT(std::fabs(v), 2e-7) << kNames[t] << " curve " << curve << " x " << kSampleX[s];
                else
                    EXPECT_NEAR(v, ref, 0.02 * ref) << kNames[t] << " curve " << curve << " x " << kSampleX[s];
            }
}

TEST(ValveData, PolynomialsAreNormalisedAtTheTop) {
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < kValveCurves; ++i) {
            double sum = 0.0;
            for (float c : kValveTableData[t].coeff[i]) sum += c;
            EXPECT_NEAR(sum, 1.0, 0.004) << kNames[t] << " curve " << i;
            const std::vector<float> v = buildCurve(t, i);
            EXPECT_NEAR(v[kColumns - 1], kScale[t][i], 0.004 * kScale[t][i]) << kNames[t] << " curve " << i;
        }
}

// Currents rise with the column: no fall below the running maximum by more
// than 1e-7 A anywhere. The reference curve 0 of A1 ripples by about 1e-6 A
// below x = -0.65 (it dips to -7.9e-7 A); it is held to that.
TEST(ValveData, CurvesRiseWithTheColumn) {
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < kValveCurves; ++i) {
            const std::vector<float> v = buildCurve(t, i);
            const bool reference = t == dsp::kTableA1 && i == 0;
            const double tolerance = reference ? 1e-6 : 1e-7;
            float runMax = v[0];
            double worst = 0.0;
            int worstColumn = 0;
            for (int j = 1; j < kColumns; ++j) {
                runMax = std::max(runMax, v[j]);
                if (runMax - v[j] > worst) {
                    worst = runMax - v[j];
                    worstColumn = j;
                }
            }
            EXPECT_LE(worst, tolerance) << kNames[t] << " curve " << i << " at column " << worstColumn;
        }
}

// First table of each valve falls, second rises with the curve index.
TEST(ValveData, CurvesAreOrderedByIndexAtTheSamplePoints) {
    for (int t = 0; t < 4; ++t) {
        const double sign = (t == dsp::kTableA1 || t == dsp::kTableB1) ? -1.0 : 1.0;
        for (float x : kSampleX)
            for (int i = 0; i + 1 < kValveCurves; ++i) {
                const double step = sign * (evalCurve(t, i + 1, x) - evalCurve(t, i, x));
                EXPECT_GE(step, -2e-7) << kNames[t] << " curves " << i << ", " << i + 1 << " x " << x;
            }
    }
}

// At every column too: adjacent curves keep their order within 2e-7 A, except
// where the reference curve 0 of A1 ripples around nil (up to 1e-6 A).
TEST(ValveData, CurvesAreOrderedByIndexAcrossTheColumns) {
    for (int t = 0; t < 4; ++t) {
        const double sign = (t == dsp::kTableA1 || t == dsp::kTableB1) ? -1.0 : 1.0;
        std::vector<std::vector<float>> curves;
        for (int i = 0; i < kValveCurves; ++i) curves.push_back(buildCurve(t, i));
        for (int i = 0; i + 1 < kValveCurves; ++i) {
            double worst = 0.0;
            int worstColumn = 0;
            for (int j = 0; j < kColumns; ++j) {
                const double back = -sign * (curves[i + 1][j] - curves[i][j]);
                if (back > worst) {
                    worst = back;
                    worstColumn = j;
                }
            }
            const double tolerance = t == dsp::kTableA1 && i == 0 ? 1e-6 : kOrderTolerance;
            EXPECT_LE(worst, tolerance) << kNames[t] << " curves " << i << ", " << i + 1 << " at column " << worstColumn;
        }
    }
}

} // namespace
