#pragma once
// The parameter table: the one place that names the 24 host parameters,
// their defaults, whether the preset text carries them, which editor
// control shows them, and what each normalised value means in natural
// units (range, unit, mapping). DSP, shell, presets, editor, tools and the
// LV2 ports all read it; it lives in base/ so that every layer may include it.
//
// Parameters travel normalised (nominally 0 to 1) everywhere: host, program
// store, preset text, editor. The mapping functions below turn a normalised
// value into its natural one; the DSP's block set-up calls the same
// functions, so a display and the sound can never disagree. Every mapping
// is written in single precision exactly as the block set-up evaluates it.
//
// To add a parameter: a new index before kNumLiveParams, a row in
// makeParamTable (its range too), a field in dsp::BlockParams read in the
// shell's block snapshot, a control with the index as tag in the editor.
#include "base/meter_scale.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace kv {

enum ParamIndex : int {
    kGain = 0,
    kVolume,
    kAttack,
    kRelease,
    kRatio,
    kLeftGrid,
    kRightGrid,
    kDryWet,
    kPower,
    kAutogain,
    kSidechain,
    kNumLiveParams, // 11: the parameters something reads
    kNumParams = 24,
};

constexpr int kNumPrograms = 1;
constexpr int kNoEditorTag = -1;

// Tags of the editor's controls that are not parameters (a parameter's
// control carries its index, ParamInfo::editorTag). The preset commands
// and the editor both dispatch on the button tags.
enum EditorTag : int {
    kMeterTag = 11, // both needle meters
    kPanelTopLeftTag = 16,
    kPanelBottomRightTag = 17,
    kPanelBottomLeftTag = 18,
    kPanelTopRightTag = 19,
    kLoadTag = 20,
    kSaveTag = 21,
    kCopyTag = 22,
    kPasteTag = 23,
};

// --- natural units ----------------------------------------------------------

// Gain: 0 to +50 dB, linear in the normalised value.
inline constexpr float kGainSpanDb = 50.0f;
// Volume: -50 to 0 dB, linear in the normalised value.
inline constexpr float kVolumeMinDb = -50.0f;
inline constexpr float kVolumeSpanDb = 50.0f;
// Attack: the per-sample smoothing coefficient at 48 kHz runs log-linearly
// from kAttackCoefAt0 to kAttackCoefAt1 along the fourth root of the value.
inline constexpr float kAttackCoefAt0 = 0.95f;
inline constexpr float kAttackCoefAt1 = 0.9995f;
// Release: the coefficient at 48 kHz is kReleaseCoefBase + kReleaseCoefSpan
// * (1 - releasePolynomial(1 - value)).
inline constexpr float kReleaseCoefBase = 0.999948f;
inline constexpr float kReleaseCoefSpan = 0.00004f;
// The rate the attack and release coefficients are given at.
inline constexpr float kCoefRate = 48000.0f;
// Switches (Power, Autogain) are on above this.
inline constexpr float kSwitchOnAbove = 0.5f;

// Gain in dB for a normalised Gain.
constexpr float gainDb(float value) { return kGainSpanDb * value; }
// Volume in dB for a normalised Volume.
constexpr float volumeDb(float value) { return kVolumeSpanDb * value + kVolumeMinDb; }
// The normalised Volume that reads `db` (double: the calibration's own
// precision; the scale is the single-precision 1/50, widened).
constexpr double volumeForDb(double db)
{
    return (db - static_cast<double>(kVolumeMinDb)) * static_cast<double>(1.0f / kVolumeSpanDb);
}
// The release curve P(x), x = 1 - value: 0 at x = 0, not monotonic. The
// DSP evaluates it in float; descriptions in double.
template <class T>
constexpr T releasePolynomial(T x)
{
    const T x2 = x * x;
    const T x3 = x2 * x;
    const T x4 = x3 * x;
    const T x5 = x4 * x;
    return T(7.3841f) * x - T(26.2f) * x2 + T(47.23f) * x3 - T(40.9175f) * x4 + T(13.495f) * x5;
}
// Ratio: the share of the static curve's reduction applied, 0.3 to 1 ...
constexpr float ratioDepth(float value) { return 0.3f + 0.7f * value; }
// ... and the threshold that moves with it: -43 dB (depth 0.3) to -8 dB (1).
constexpr float ratioThresholdDb(float depth) { return -8.0f - 50.0f * (1.0f - depth); }
// LeftGrid: the valve stage's grid coefficient, 0.25 to 0.85, cubic.
constexpr float leftGridCoef(float value)
{
    const float g = 1.0f - value;
    return 0.25f + 0.6f * (1.0f - g * g * g);
}
// RightGrid: the valve path's share of the stage's mix, 0.01 to 1.
constexpr float rightGridShare(float value) { return 0.01f + 0.99f * value; }
// Dry-Wet: the wet share in percent (the DSP takes the value itself).
constexpr float wetPercent(float value) { return value * 100.0f; }
// What the readout shows for the knobs without a unit: percent of travel.
constexpr float travelPercent(float value) { return value * 100.0f; }
// Power, Autogain.
constexpr bool switchOn(float value) { return value > kSwitchOnAbove; }
// Sidechain: 0 flat, 1 a -6 dB shelf below 150 Hz, 2 below 300 Hz (at
// 48 kHz). Anything outside 0..2, NaN included, is flat.
constexpr int sidechainPosition(float value)
{
    const float v = 2.0f * value + 0.49f;
    // Truncation toward zero.
    if (!(v >= 0.0f && v < 3.0f))
        return 0;
    return static_cast<int>(v);
}
// The normalised value the editor's switch gives position n (0, 0.5, 1).
constexpr float sidechainValue(int position) { return 0.5f * static_cast<float>(position); }

namespace detail {
// Enough of sqrt and log for the time constants in constant expressions
// (the DSP uses the library's; these are for display and descriptions).
constexpr double sqrtOf(double x)
{
    if (!(x > 0.0))
        return 0.0;
    double r = x > 1.0 ? x : 1.0;
    for (int i = 0; i < 60; ++i)
        r = 0.5 * (r + x / r);
    return r;
}
// ln x for x in (0, 2): 2 atanh((x - 1) / (x + 1)).
constexpr double logNear1(double x)
{
    const double z = (x - 1.0) / (x + 1.0);
    const double z2 = z * z;
    double term = z, sum = 0.0;
    for (int k = 1; k < 200; k += 2) {
        sum += term / k;
        term *= z2;
    }
    return 2.0 * sum;
}
// Time constant in seconds of a per-sample coefficient at kCoefRate.
constexpr double timeConstant(double coef)
{
    return -1.0 / (static_cast<double>(kCoefRate) * logNear1(coef));
}
} // namespace detail

// Attack: the time constant in ms of the level smoothing at 48 kHz
// (0.41 ms at 0 to 41.7 ms at 1); the inverse gives the setting for one.
constexpr double attackMs(float value)
{
    const double l0 = detail::logNear1(kAttackCoefAt0);
    const double l1 = detail::logNear1(kAttackCoefAt1);
    const double q = detail::sqrtOf(detail::sqrtOf(value));
    return -1000.0 / (static_cast<double>(kCoefRate) * (l0 + q * (l1 - l0)));
}
constexpr double attackValueForMs(double ms)
{
    const double l0 = detail::logNear1(kAttackCoefAt0);
    const double l1 = detail::logNear1(kAttackCoefAt1);
    if (!(ms > 0.0))
        return 0.0;
    double q = (-1000.0 / (static_cast<double>(kCoefRate) * ms) - l0) / (l1 - l0);
    q = q < 0.0 ? 0.0 : q > 1.0 ? 1.0 : q;
    return q * q * q * q;
}
// Release: the time constant in s of the level smoothing at 48 kHz (0.40 s
// at 0 to 1.74 s at 1; flat and slightly uneven below 0.25, steep above
// 0.8). The inverse gives the highest setting whose time is at most `s`.
constexpr double releaseSeconds(float value)
{
    const double r = 1.0 - releasePolynomial(1.0 - static_cast<double>(value));
    return detail::timeConstant(static_cast<double>(kReleaseCoefBase) +
                                static_cast<double>(kReleaseCoefSpan) * r);
}
namespace detail {
inline constexpr int kReleaseSteps = 1024;
// releaseSeconds at every step i / kReleaseSteps, worked out once when the
// library is built (base/params.cpp), so the inverse below costs a scan of
// a table rather than a thousand evaluations when a host moves Release.
extern const std::array<double, kReleaseSteps + 1> kReleaseStepSeconds;
constexpr double releaseStepSeconds(int i)
{
    if (std::is_constant_evaluated())
        return releaseSeconds(static_cast<float>(i) / kReleaseSteps);
    return kReleaseStepSeconds[static_cast<std::size_t>(i)];
}
} // namespace detail
constexpr double releaseValueForSeconds(double s)
{
    constexpr int kSteps = detail::kReleaseSteps;
    int i = kSteps;
    while (i > 0 && detail::releaseStepSeconds(i) > s)
        --i;
    if (i == kSteps || (i == 0 && detail::releaseStepSeconds(0) > s))
        return i == kSteps ? 1.0 : 0.0;
    double lo = static_cast<double>(i) / kSteps, hi = static_cast<double>(i + 1) / kSteps;
    for (int k = 0; k < 30; ++k) {
        const double mid = 0.5 * (lo + hi);
        (releaseSeconds(static_cast<float>(mid)) <= s ? lo : hi) = mid;
    }
    return lo;
}

// --- the table ----------------------------------------------------------------

enum class Mapping : unsigned char {
    kLinear,      // natural = offset + scale * value
    kAttackTime,  // attackMs
    kReleaseTime, // releaseSeconds
    kGridCurve,   // leftGridCoef
    kSwitch,      // 0 off, 1 on (on above 0.5)
    kPositions,   // sidechainPosition: 0, 1, 2
    kNone,        // spare: natural = normalised
};

// What a normalised value means: its natural value at 0 and at 1, unit and
// a short description (for tools' help and plug-in formats' port lists).
struct ParamRange {
    Mapping mapping;
    float atZero; // natural value at 0 (kLinear: the offset)
    float atOne;  // natural value at 1 (rounded for the time mappings)
    std::string_view unit;
    std::string_view meaning;
    int positions; // 0 continuous; 2 a switch; 3 a three-position switch
};

struct ParamInfo {
    int index;
    std::string_view constant; // name of the index constant, e.g. "kGain"
    std::string_view name;     // what getParameterName reports
    float defaultValue;
    bool inPreset;              // written and read by the preset text
    std::string_view presetKey; // key word of its line in the preset text
    int editorTag;              // tag of the editor control, or kNoEditorTag
    ParamRange range;
};

namespace detail {
constexpr std::array<ParamInfo, kNumParams> makeParamTable()
{
    using M = Mapping;
    // One row a parameter, its range on the second line.
    // clang-format off
    std::array<ParamInfo, kNumParams> t{{
        {kGain, "kGain", "Gain", 0.0f, true, "InGain", kGain,
         {M::kLinear, 0.0f, kGainSpanDb, "dB", "input gain into the compressor", 0}},
        {kVolume, "kVolume", "Volume", 1.0f, true, "OutGain", kVolume,
         {M::kLinear, kVolumeMinDb, kVolumeMinDb + kVolumeSpanDb, "dB", "output volume", 0}},
        {kAttack, "kAttack", "Attack", 0.2f, true, "Atk", kAttack,
         {M::kAttackTime, 0.41f, 41.7f, "ms", "attack time constant (at 48 kHz)", 0}},
        {kRelease, "kRelease", "Release", 0.5f, true, "Rls", kRelease,
         {M::kReleaseTime, 0.40f, 1.74f, "s", "release time constant (at 48 kHz)", 0}},
        {kRatio, "kRatio", "Ratio", 0.8f, true, "Ratio", kRatio,
         {M::kLinear, 0.3f, 1.0f, "",
          "compression depth; the threshold moves with it from -43 dB to -8 dB", 0}},
        {kLeftGrid, "kLeftGrid", "LeftGrid", 0.3f, true, "LGrid", kLeftGrid,
         {M::kGridCurve, 0.25f, 0.85f, "", "valve polarisation (grid coefficient)", 0}},
        {kRightGrid, "kRightGrid", "RightGrid", 0.3f, true, "RGrid", kRightGrid,
         {M::kLinear, 0.01f, 1.0f, "", "valve saturation (share of the valve path)", 0}},
        {kDryWet, "kDryWet", "Dry-Wet", 1.0f, true, "DryWetMix", kDryWet,
         {M::kLinear, 0.0f, 100.0f, "%", "wet share of the output", 0}},
        {kPower, "kPower", "Power", 1.0f, true, "ON", kPower,
         {M::kSwitch, 0.0f, 1.0f, "", "processing on (above 0.5) or bypassed", 2}},
        {kAutogain, "kAutogain", "Autogain", 1.0f, true, "AG", kAutogain,
         {M::kSwitch, 0.0f, 1.0f, "", "editor's automatic output volume on (above 0.5)", 2}},
        {kSidechain, "kSidechain", "Sidechain", 0.0f, true, "SC", kSidechain,
         {M::kPositions, 0.0f, 2.0f, "",
          "side-chain shelf: flat (0), -6 dB below 150 Hz (0.5), below 300 Hz (1)", 3}},
    }};
    // Spare indices: real host parameters that nothing reads.
    for (int i = kNumLiveParams; i < kNumParams; ++i)
        t[static_cast<std::size_t>(i)] = {i, "", "-", 0.5f, false, "", kNoEditorTag,
                                          {M::kNone, 0.0f, 1.0f, "", "spare (unused)", 0}};
    // clang-format on
    return t;
}
} // namespace detail

inline constexpr std::array<ParamInfo, kNumParams> kParamTable = detail::makeParamTable();

// Name for any index; "-" outside the named ones.
constexpr std::string_view paramName(int index)
{
    return index >= 0 && index < kNumParams ? kParamTable[static_cast<std::size_t>(index)].name
                                            : std::string_view("-");
}

// The natural value of parameter `index` at normalised `value` (the value
// itself for a spare or unknown index).
constexpr double toNatural(int index, float value)
{
    if (index < 0 || index >= kNumParams)
        return value;
    const ParamRange& r = kParamTable[static_cast<std::size_t>(index)].range;
    switch (r.mapping) {
    case Mapping::kLinear:
        return r.atZero + (r.atOne - r.atZero) * value;
    case Mapping::kAttackTime:
        return attackMs(value);
    case Mapping::kReleaseTime:
        return releaseSeconds(value);
    case Mapping::kGridCurve:
        return leftGridCoef(value);
    case Mapping::kSwitch:
        return switchOn(value) ? 1.0 : 0.0;
    case Mapping::kPositions:
        return sidechainPosition(value);
    case Mapping::kNone:
        break;
    }
    return value;
}

// The normalised value that gives natural value `natural`, limited to 0..1
// (a switch: 0 or 1; a position: its switch value).
constexpr float toNormalised(int index, double natural)
{
    if (index < 0 || index >= kNumParams)
        return static_cast<float>(natural);
    const ParamRange& r = kParamTable[static_cast<std::size_t>(index)].range;
    double v = natural;
    switch (r.mapping) {
    case Mapping::kLinear:
        v = (natural - r.atZero) / (static_cast<double>(r.atOne) - r.atZero);
        break;
    case Mapping::kAttackTime:
        v = attackValueForMs(natural);
        break;
    case Mapping::kReleaseTime:
        v = releaseValueForSeconds(natural);
        break;
    case Mapping::kGridCurve: {
        // coef = 0.25 + 0.6 (1 - g^3), g = 1 - value
        double c = (natural - 0.25) / 0.6;
        c = c < 0.0 ? 0.0 : c > 1.0 ? 1.0 : c;
        double g = 1.0 - c, root = 0.0;
        for (double lo = 0.0, hi = 1.0, k = 0; k < 60; ++k) { // cube root by halving
            root = 0.5 * (lo + hi);
            (root * root * root < g ? lo : hi) = root;
        }
        v = 1.0 - root;
        break;
    }
    case Mapping::kSwitch:
        return natural > 0.5 ? 1.0f : 0.0f;
    case Mapping::kPositions:
        return sidechainValue(natural >= 1.5 ? 2 : natural >= 0.5 ? 1 : 0);
    case Mapping::kNone:
        break;
    }
    return static_cast<float>(v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v);
}

static_assert(kParamTable[kDryWet].name == "Dry-Wet");
static_assert(kParamTable[23].name == "-" && kParamTable[23].defaultValue == 0.5f);
// The single-precision constants the mappings have always used.
static_assert(kMeterPerDb == 0.04f && 1.0f / kVolumeSpanDb == 0.02f);
// The table's ranges agree with the mapping functions.
static_assert(gainDb(1.0f) == kParamTable[kGain].range.atOne);
static_assert(volumeDb(0.0f) == kParamTable[kVolume].range.atZero && volumeDb(1.0f) == 0.0f);
static_assert(ratioDepth(0.0f) == kParamTable[kRatio].range.atZero && ratioDepth(1.0f) == 1.0f);
static_assert(ratioThresholdDb(ratioDepth(0.0f)) == -43.0f &&
              ratioThresholdDb(ratioDepth(1.0f)) == -8.0f);
static_assert(rightGridShare(0.0f) == kParamTable[kRightGrid].range.atZero &&
              rightGridShare(1.0f) == 1.0f);
static_assert(leftGridCoef(0.0f) == 0.25f &&
              leftGridCoef(1.0f) == kParamTable[kLeftGrid].range.atOne);
static_assert(sidechainPosition(sidechainValue(1)) == 1 &&
              sidechainPosition(sidechainValue(2)) == 2);
static_assert(attackMs(0.0f) > 0.40 && attackMs(0.0f) < 0.41 && attackMs(1.0f) > 41.6 &&
              attackMs(1.0f) < 41.7);
static_assert(releaseSeconds(0.0f) > 0.40 && releaseSeconds(0.0f) < 0.41);
static_assert(releaseSeconds(1.0f) > 1.73 && releaseSeconds(1.0f) < 1.74);

} // namespace kv
