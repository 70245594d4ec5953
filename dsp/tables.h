#pragma once
// Constant tables: the level conversions and the four valve current tables.
// They are built once per process on first use and never written again, so
// every engine instance reads the same copy.
#include "dsp/lanes.h"
#include "dsp/valve_data.h"

namespace dsp {

// Level range of the conversion tables: 1e-4 (-80 dB) .. 10^1.2 (+24 dB).
constexpr int kLevelTableSize = 10001;
// Columns per valve curve: 44,100 on the axis plus a copy of the last one, so
// an interpolating read of column i and i + 1 never leaves the curve.
constexpr int kValveColumns = 44101;
constexpr int kValveLastColumn = 44099;
// Curves stored per valve table: the last curve is stored twice, so an
// interpolating read of curve c and c + 1 never leaves the table either (at
// the last curve the second read has weight 0 and equals the first).
constexpr int kValveRows = kValveCurves + 1;

struct Tables {
    float lo = 0.0f;     // 10^-4, single precision
    float hi = 0.0f;     // 10^1.2
    float scale1 = 0.0f; // lookup scale of linToDb, 1/step
    float scale2 = 0.0f; // lookup scale of dbToLin
    float linToDb[kLevelTableSize];
    float dbToLin[kLevelTableSize];

    // Each valve's two tables interleaved column by column:
    // valveA[(curve * kValveColumns + col) * 2 + 0] is tableA1, + 1 is tableA2
    // (likewise B1/B2), so one 16-byte read gives both tables at two
    // neighbouring columns.
    float valveA[kValveRows * kValveColumns * 2];
    float valveB[kValveRows * kValveColumns * 2];

    // One value of tableA1, A2, B1 or B2.
    float valve(ValveTableId table, int curve, int column) const
    {
        const float* t = (table == kTableA1 || table == kTableA2) ? valveA : valveB;
        const int which = (table == kTableA2 || table == kTableB2) ? 1 : 0;
        return t[(curve * kValveColumns + column) * 2 + which];
    }
};

// The process-wide tables, built on the first call (thread-safe).
const Tables& sharedTables();

// Builds a set of tables into `t` (what sharedTables() does once), with the
// AVX-encoded loops where the processor has them unless allowAvx is false;
// both give the same bits. Exposed for the build-cost benchmark and tests.
void buildTables(Tables& t, bool allowAvx = true);

// Level in dB of a linear amplitude in [lo, hi), interpolated.
inline float linToDbLookup(const Tables& t, float v)
{
    float pos = (v - t.lo) * t.scale1;
    // Clamp into the table (and NaN to 0) so a broken value cannot read
    // outside it. Entries 9999 and 10000 are equal, so the upper clamp never
    // changes a result.
    pos = pos > 0.0f ? pos : 0.0f;
    pos = pos < 9999.0f ? pos : 9999.0f;
    const int i = static_cast<int>(pos);
    const float frac = pos - static_cast<float>(i);
    return t.linToDb[i] + (t.linToDb[i + 1] - t.linToDb[i]) * frac;
}

// Linear amplitude of a level in [-80, +24] dB, interpolated.
inline float dbToLinLookup(const Tables& t, float db)
{
    float pos = (db + 80.0f) * t.scale2;
    pos = pos > 0.0f ? pos : 0.0f;
    pos = pos < 9999.0f ? pos : 9999.0f;
    const int i = static_cast<int>(pos);
    const float frac = pos - static_cast<float>(i);
    return t.dbToLin[i] + (t.dbToLin[i + 1] - t.dbToLin[i]) * frac;
}

// Both channels' interpolated reads of a level table at positions pos (the
// same clamp as the scalar lookups).
KV_INLINE F2 lookup2(const float* table, F2 pos)
{
    pos = minOf(maxOf(pos, constant(0.0f)), constant(9999.0f));
#if KV_DSP_SSE2
    const __m128i i = _mm_cvttps_epi32(pos.v);
    const int iL = _mm_cvtsi128_si32(i);
    const int iR = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0x55));
    const F2 frac = {_mm_sub_ps(pos.v, _mm_cvtepi32_ps(i))};
    const __m128 l = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + iL));
    const __m128 r = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + iR));
    const __m128 ab = _mm_unpacklo_ps(l, r); // t[iL] t[iR] t[iL+1] t[iR+1]
    const F2 a = {ab};
    const F2 b = {_mm_movehl_ps(ab, ab)};
#else
    const int iL = static_cast<int>(pos.l), iR = static_cast<int>(pos.r);
    const F2 frac = {pos.l - static_cast<float>(iL), pos.r - static_cast<float>(iR)};
    const F2 a = {table[iL], table[iR]};
    const F2 b = {table[iL + 1], table[iR + 1]};
#endif
    return a + (b - a) * frac;
}

} // namespace dsp
