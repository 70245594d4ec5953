#include "dsp/tables.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace dsp {

namespace {

constexpr int kPowers = kValveOrder + 1;
constexpr int kBlock = 128; // columns per pass: powers and sums stay in L1

void buildLevelTables(Tables& t)
{
    t.lo = std::pow(10.0f, -4.0f);
    t.hi = std::pow(10.0f, 1.2f);
    const float step1 = (t.hi - t.lo) / 9999.0f;
    for (int k = 0; k < 10000; ++k)
        t.linToDb[k] = 20.0f * std::log10(t.lo + static_cast<float>(k) * step1);
    t.linToDb[10000] = t.linToDb[9999];
    t.scale1 = 1.0f / step1;

    const float step2 = 104.0f / 9999.0f;
    for (int k = 0; k < 10000; ++k)
        t.dbToLin[k] = std::pow(10.0f, (-80.0f + static_cast<float>(k) * step2) / 20.0f);
    t.dbToLin[10000] = t.dbToLin[9999];
    t.scale2 = 1.0f / step2;
}

// Both tables of one valve. value(i, j) = scale[i] * sum_p c[i][p] x^p with
// x = j * (2/44099) - 1, the sum accumulated in single precision from x^0 up.
// The powers are formed once per column and serve all 20 curves; each is the
// single-precision rounding of a double running product (at most a few
// double ulps from the exact power, so the rounding is that of x^p itself).
// The inner loops run over columns, which the compiler vectorises without
// changing a single operation per column.
KV_INLINE void buildValve(const ValveTableData& first, const ValveTableData& second, float* out)
{
    const ValveTableData* data[2] = {&first, &second};
    alignas(64) float pw[kPowers][kBlock];
    alignas(64) float acc[kBlock];
    const float dx = 2.0f / 44099.0f;

    for (int j0 = 0; j0 <= kValveLastColumn; j0 += kBlock) {
        const int n = (kValveLastColumn + 1 - j0) < kBlock ? (kValveLastColumn + 1 - j0) : kBlock;
        for (int k = 0; k < n; ++k) {
            const float x = static_cast<float>(j0 + k) * dx - 1.0f;
            double p = 1.0;
            pw[0][k] = 1.0f;
            for (int e = 1; e < kPowers; ++e) {
                p *= static_cast<double>(x);
                pw[e][k] = static_cast<float>(p);
            }
        }
        for (int tab = 0; tab < 2; ++tab) {
            for (int curve = 0; curve < kValveCurves; ++curve) {
                const float* c = data[tab]->coeff[curve]; // x^20 first
                const float scale = data[tab]->scale[curve];
                for (int k = 0; k < n; ++k)
                    acc[k] = c[kValveOrder] * pw[0][k];
                for (int e = 1; e < kPowers; ++e) {
                    const float ce = c[kValveOrder - e];
                    for (int k = 0; k < n; ++k)
                        acc[k] = acc[k] + ce * pw[e][k];
                }
                float* dst = out + (curve * kValveColumns + j0) * 2 + tab;
                for (int k = 0; k < n; ++k)
                    dst[2 * k] = scale * acc[k];
            }
        }
    }
    for (int curve = 0; curve < kValveCurves; ++curve) {
        float* row = out + curve * kValveColumns * 2;
        row[(kValveColumns - 1) * 2 + 0] = row[kValveLastColumn * 2 + 0];
        row[(kValveColumns - 1) * 2 + 1] = row[kValveLastColumn * 2 + 1];
    }
    const float* last = out + (kValveCurves - 1) * kValveColumns * 2;
    std::copy(last, last + kValveColumns * 2, out + kValveCurves * kValveColumns * 2);
}

void buildBothValves(Tables& t)
{
    buildValve(kValveTableData[kTableA1], kValveTableData[kTableA2], t.valveA);
    buildValve(kValveTableData[kTableB1], kValveTableData[kTableB2], t.valveB);
}

// The same loops in the AVX encoding (twice the columns per instruction; the
// same single and double operations, so the same bits).
#if KV_DSP_DISPATCH
__attribute__((target("avx"), flatten)) void buildBothValvesAvx(Tables& t) { buildBothValves(t); }
#endif

} // namespace

void buildTables(Tables& t, bool allowAvx)
{
    buildLevelTables(t);
#if KV_DSP_DISPATCH
    __builtin_cpu_init();
    if (allowAvx && __builtin_cpu_supports("avx")) {
        buildBothValvesAvx(t);
        return;
    }
#else
    (void)allowAvx;
#endif
    buildBothValves(t);
}

const Tables& sharedTables()
{
    // Built by the first caller; the language guarantees one build even when
    // several instances are created on different threads at once. Released
    // when the library is unloaded.
    static const std::unique_ptr<const Tables> tables = [] {
        // Default-initialised: every entry is written by the build.
        std::unique_ptr<Tables> t(new Tables);
        buildTables(*t);
        return std::unique_ptr<const Tables>(std::move(t));
    }();
    return *tables;
}

} // namespace dsp
