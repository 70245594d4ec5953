#pragma once
// The scale of the gain-reduction meters, part of the parameter table
// (base/params.h includes it) kept in a header of its own so that code
// with names of its own for the controls (the artwork) can use it alone.
namespace kv {

// The meter value is dB of gain reduction times kMeterPerDb (0.04): 0 for
// none, 1 at full scale (25 dB), not limited. The needle shows 1 - value.
inline constexpr float kMeterFullScaleDb = 25.0f;
inline constexpr float kMeterPerDb = 1.0f / kMeterFullScaleDb;

} // namespace kv
