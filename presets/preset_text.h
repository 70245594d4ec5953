#pragma once
// The preset text: a header line and one line per user parameter (indices
// 0 to 10), the same in preset files and on the clipboard.
//
//   Kestrovalin 010000
//   InGain 0.5000000000
//   ...
//   SC 0.5000000000
//
// Pure text handling: no files, no clipboard, no locale.
#include "base/params.h"

#include <cstddef>
#include <string_view>

namespace kv::presets {

inline constexpr std::string_view kPresetHeader = "Kestrovalin 010000";
inline constexpr std::string_view kProductWord = "Kestrovalin";
constexpr std::size_t kPresetTextSize = 10000; // text fields and the clipboard block, with the terminator
constexpr std::size_t kPresetWordSize = 43;    // up to 42 characters and the terminator
constexpr int kPresetValueCount = 200;
constexpr float kMinimumVersion = 10000.0f;
constexpr int kPresetParams = kNumLiveParams; // 11

// What a parse leaves behind; overwritten by every parse.
struct ParsedPreset {
    char presetWord[kPresetWordSize] = {};
    float presetVersion = 0.0f;
    float presetValues[kPresetValueCount] = {};
};

// Writes the text for values[0..10] into dst (capacity bytes with the
// terminator). Returns the text's length, or 0 (and an empty text) if it
// does not fit.
std::size_t writePresetText(char* dst, std::size_t capacity, const float (&values)[kPresetParams]);

// Reads a header word, the version and eleven (key, value) pairs, values by
// position, separated by any white space; the keys themselves are not
// checked, nor is anything after the eleventh value. Succeeds when all
// thirteen items were read and the version is at least 10000. A header word
// longer than 42 characters fails the parse, and so does a number that is
// not finite ("inf", "nan") or too large for a float ("1e39"); one too small
// for a float reads 0. Numbers are read the same in every locale. Values are
// kept as written, also outside [0, 1].
bool parsePresetText(std::string_view text, ParsedPreset& preset);

// A preset value as it may be applied: limited to [0, 1].
float limitPresetValue(float value);

// What LOAD, PASTE and the render tool's --preset use: parsePresetText,
// then the eleven values limited to [0, 1], ready to set.
bool parsePresetToApply(std::string_view text, ParsedPreset& preset);

// True when the product word lies wholly within the first 19 characters.
bool startsLikePreset(std::string_view text);

} // namespace kv::presets
