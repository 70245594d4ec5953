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

enum class Unit { None, Decibel, Millisecond, Second };
enum class Kind { Continuous, Toggle, Enumeration };

// One control input as a host shows it: its range, unit and kind, and the
// conversions between that scale and the DSP's normalised value.
struct ControlScale {
    Kind kind = Kind::Continuous;
    Unit unit = Unit::None;
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool logarithmic = false;
};

// Side-chain positions, named for the host's generic controls; position k
// is the normalised value k / 2, which the DSP reads as position k.
inline constexpr std::string_view kSidechainLabels[3] = {"Off", "150 Hz", "300 Hz"};

// Attack time at 48 kHz in ms: the detector coefficient runs log-linear
// between 0.95 and 0.9995 per sample along the fourth root of the value.
namespace detail {
inline const double kAttackLogLow = std::log(0.95);
inline const double kAttackLogHigh = std::log(0.9995);
inline double attackMs(double p)
{
    const double q = std::sqrt(std::sqrt(p));
    const double lq = kAttackLogLow + q * (kAttackLogHigh - kAttackLogLow);
    return -1000.0 / (48000.0 * lq);
}
inline double attackValue(double ms)
{
    const double lq = -1000.0 / (48000.0 * ms);
    const double q = (lq - kAttackLogLow) / (kAttackLogHigh - kAttackLogLow);
    return q * q * q * q;
}
} // namespace detail

inline ControlScale controlScale(int index)
{
    ControlScale s;
    switch (index) {
    case kGain:
        s.unit = Unit::Decibel;
        s.maximum = 50.0f;
        break;
    case kVolume:
        s.unit = Unit::Decibel;
        s.minimum = -50.0f;
        s.maximum = 0.0f;
        break;
    case kAttack:
        s.unit = Unit::Millisecond;
        s.minimum = static_cast<float>(detail::attackMs(0.0));
        s.maximum = static_cast<float>(detail::attackMs(1.0));
        s.logarithmic = true;
        break;
    case kPower:
    case kAutogain:
        s.kind = Kind::Toggle;
        break;
    case kSidechain:
        s.kind = Kind::Enumeration;
        s.maximum = 2.0f;
        break;
    default:
        break;
    }
    return s;
}

// Normalised value -> the port's value (used for defaults and presets).
inline float toPortValue(int index, float normalised)
{
    switch (index) {
    case kGain:
        return 50.0f * normalised;
    case kVolume:
        return 50.0f * normalised - 50.0f;
    case kAttack:
        return static_cast<float>(detail::attackMs(normalised));
    case kSidechain:
        return std::floor(2.0f * normalised + 0.49f);
    default:
        return normalised;
    }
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
    if (value < s.minimum)
        value = s.minimum;
    if (value > s.maximum)
        value = s.maximum;
    switch (index) {
    case kGain:
        return value / 50.0f;
    case kVolume:
        return (value + 50.0f) / 50.0f;
    case kAttack: {
        const double p = detail::attackValue(value);
        return static_cast<float>(p < 0.0 ? 0.0 : p > 1.0 ? 1.0 : p);
    }
    case kPower:
    case kAutogain:
        return value > 0.5f ? 1.0f : 0.0f;
    case kSidechain:
        return std::round(value) * 0.5f;
    default:
        return value;
    }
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

// The meter outputs: gain reduction in dB (the engine's meter value is 0.04
// per dB) and the level followers in dBFS, floored at kLevelFloorDb.
inline constexpr float kMeterPerDb = 0.04f;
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
