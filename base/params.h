#pragma once
// The parameter table: the one place that names the 24 host parameters,
// their defaults, whether the preset text carries them and which editor
// control shows them. DSP, shell, presets and editor all read it; it lives
// in base/ so that every layer may include it.
#include <array>
#include <string_view>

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

struct ParamInfo {
    int index;
    std::string_view constant; // name of the index constant, e.g. "kGain"
    std::string_view name;     // what getParameterName reports
    float defaultValue;
    bool inPreset;   // written and read by the preset text
    std::string_view presetKey; // key word of its line in the preset text
    int editorTag;   // tag of the editor control, or kNoEditorTag
};

namespace detail {
constexpr std::array<ParamInfo, kNumParams> makeParamTable()
{
    std::array<ParamInfo, kNumParams> t{{
        {kGain, "kGain", "Gain", 0.0f, true, "InGain", kGain},
        {kVolume, "kVolume", "Volume", 1.0f, true, "OutGain", kVolume},
        {kAttack, "kAttack", "Attack", 0.2f, true, "Atk", kAttack},
        {kRelease, "kRelease", "Release", 0.5f, true, "Rls", kRelease},
        {kRatio, "kRatio", "Ratio", 0.8f, true, "Ratio", kRatio},
        {kLeftGrid, "kLeftGrid", "LeftGrid", 0.3f, true, "LGrid", kLeftGrid},
        {kRightGrid, "kRightGrid", "RightGrid", 0.3f, true, "RGrid", kRightGrid},
        {kDryWet, "kDryWet", "Dry-Wet", 1.0f, true, "DryWetMix", kDryWet},
        {kPower, "kPower", "Power", 1.0f, true, "ON", kPower},
        {kAutogain, "kAutogain", "Autogain", 1.0f, true, "AG", kAutogain},
        {kSidechain, "kSidechain", "Sidechain", 0.0f, true, "SC", kSidechain},
    }};
    // Spare indices: real host parameters that nothing reads.
    for (int i = kNumLiveParams; i < kNumParams; ++i)
        t[static_cast<std::size_t>(i)] = {i, "", "-", 0.5f, false, "", kNoEditorTag};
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

static_assert(kParamTable[kDryWet].name == "Dry-Wet");
static_assert(kParamTable[23].name == "-" && kParamTable[23].defaultValue == 0.5f);

} // namespace kv
