/*
 * Holds one preset in two forms that must stay in step: writing kExampleValues has to give
 * kExample byte for byte, and tests derive altered texts from kExample through replaceAll.
 */
#pragma once
// The reference preset: its text, the values it carries, and a small text
// edit helper, shared by the preset tests.
#include "presets/preset_text.h"

#include <string>

namespace kv::presets::test {

inline const std::string kExample = "Kestrovalin 010000\n"
                                    "InGain 0.5000000000\n"
                                    "OutGain 0.6999999881\n"
                                    "Atk 0.2500000000\n"
                                    "Rls 0.4000000060\n"
                                    "Ratio 0.3000000119\n"
                                    "LGrid 0.5000000000\n"
                                    "RGrid 0.5000000000\n"
                                    "DryWetMix 1.0000000000\n"
                                    "ON 1.0000000000\n"
                                    "AG 0.0000000000\n"
                                    "SC 0.5000000000\n";

// In the order of the lines in kExample; 0.7f appears there as 0.6999999881, the nearest float to
// ten decimals.
inline constexpr float kExampleValues[kPresetParams] = {0.5f, 0.7f, 0.25f, 0.4f, 0.3f, 0.5f,
                                                        0.5f, 1.0f, 1.0f,  0.0f, 0.5f};

// from must not be empty, since an empty string matches at every position and the loop would not
// end.
inline std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    // Searching resumes behind the inserted text, so turning "\n" into "\r\n" does not find the
    // new "\n" again.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace kv::presets::test
