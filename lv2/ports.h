#pragma once
// The LV2 plug-in's ports: their order, and how a control port's value in
// its natural unit maps onto the DSP's normalised parameter value. Names,
// defaults and the order of the controls come from the parameter table; the
// Turtle description (written at build time by kv-lv2-ttl) and the plug-in
// binary both read this header, so the two never disagree.
//
// Std-only: no LV2 header here.
#include "base/params.h"

#include <cmath>
#include <string>
#include <string_view>

namespace kv::lv2 {

// Port indices. The eleven controls come first, at their parameter index.
enum PortIndex : int {
    kPortFirstControl = 0,
    kPortInputLeft = kNumLiveParams, // 11
    kPortInputRight,
    kPortOutputLeft,
    kPortOutputRight,
    kPortGainReductionLeft,
    kPortGainReductionRight,
    kPortInputLevel,
    kPortOutputLevel,
    kPortLatency,
    kNumPorts,
};

// How a control input shows on a host: its range and kind, and the
// conversions between its value and the DSP's normalised value. A parameter
// whose table row has a unit (dB, ms, s, %) is on its natural scale;
// the others (Ratio and the grids) on their normalised 0..1 scale.
enum class Kind { Continuous, Toggle, Enumeration };

struct ControlScale {
    Kind kind = Kind::Continuous;
    bool natural = false;  // on the table's natural scale
    std::string_view unit; // the table's unit ("" for none)
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool logarithmic = false;
};

// Side-chain positions, named for the host's generic controls; position k
// is the DSP's position k.
inline constexpr std::string_view kSidechainLabels[3] = {"Off", "150 Hz", "300 Hz"};

inline ControlScale controlScale(int index)
{
    const ParamRange& r = kParamTable[static_cast<std::size_t>(index)].range;
    ControlScale s;
    s.unit = r.unit;
    if (r.positions == 2) {
        s.kind = Kind::Toggle;
        return s;
    }
    if (r.positions == 3) {
        s.kind = Kind::Enumeration;
        s.maximum = 2.0f;
        return s;
    }
    if (r.unit.empty())
        return s;
    s.natural = true;
    s.minimum = static_cast<float>(toNatural(index, 0.0f));
    s.maximum = static_cast<float>(toNatural(index, 1.0f));
    s.logarithmic = r.mapping == Mapping::kAttackTime;
    return s;
}

// Normalised value -> the port's value (for defaults and presets).
inline float toPortValue(int index, float normalised)
{
    const ControlScale s = controlScale(index);
    if (s.kind != Kind::Continuous || s.natural)
        return static_cast<float>(toNatural(index, normalised));
    return normalised;
}

// The port's default: the table's default on the port's scale.
inline float portDefault(int index)
{
    return toPortValue(index, kParamTable[static_cast<std::size_t>(index)].defaultValue);
}

// The port's value -> the DSP's normalised value. A value outside the
// port's range is taken at the nearest end, a non-finite one as the
// default; the default itself maps back exactly onto the table's default.
inline float toNormalised(int index, float value)
{
    const float def = kParamTable[static_cast<std::size_t>(index)].defaultValue;
    if (!std::isfinite(value))
        return def;
    if (value == portDefault(index))
        return def;
    const ControlScale s = controlScale(index);
    // The ends of the range are the ends of the normalised scale.
    if (value <= s.minimum)
        return 0.0f;
    if (value >= s.maximum)
        return 1.0f;
    if (s.kind == Kind::Enumeration)
        value = std::round(value);
    if (s.kind != Kind::Continuous || s.natural)
        return kv::toNormalised(index, value);
    return value;
}

// A port symbol from the parameter's name: lower case, anything that is
// not a letter or digit becomes '_' ("Dry-Wet" -> "dry_wet").
inline std::string portSymbol(int index)
{
    std::string s;
    for (char c : kParamTable[static_cast<std::size_t>(index)].name) {
        if (c >= 'A' && c <= 'Z')
            s += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            s += c;
        else
            s += '_';
    }
    return s;
}

// The meter outputs: gain reduction in dB (the engine's meter value is
// kMeterPerDb per dB) and the level followers in dBFS, floored at
// kLevelFloorDb.
inline constexpr float kLevelFloorDb = -90.0f;
inline constexpr float kGainReductionMaxDb = 40.0f;
inline constexpr float kLevelMaxDb = 20.0f;

inline float gainReductionDb(float meter) { return meter / kMeterPerDb; }
inline float meterFromDb(float db) { return db * kMeterPerDb; }
inline float levelDb(float level)
{
    if (!(level > 0.0f))
        return kLevelFloorDb;
    const float db = 20.0f * std::log10(level);
    return db < kLevelFloorDb ? kLevelFloorDb : db;
}
inline float levelFromDb(float db) { return db <= kLevelFloorDb ? 0.0f : std::pow(10.0f, db / 20.0f); }

} // namespace kv::lv2
