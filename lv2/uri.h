#pragma once
// The plug-in's LV2 identity: one URI under the maker's domain, formed from
// the names the VST2 build reports. The UI and the shipped preset are named
// below it. The Turtle files are written from these at build time.
#include "shell/identity.h"

#include <array>
#include <cstddef>

namespace kv::lv2 {

namespace detail {
constexpr std::size_t kUriCapacity = 96;

constexpr std::array<char, kUriCapacity> makeUri(const char* suffix)
{
    std::array<char, kUriCapacity> out{};
    std::size_t n = 0;
    auto put = [&](const char* s, bool lower) {
        for (; *s && n + 1 < kUriCapacity; ++s)
            out[n++] = lower && *s >= 'A' && *s <= 'Z' ? static_cast<char>(*s - 'A' + 'a') : *s;
    };
    put("https://", false);
    put(kMakerWeb, false);
    put("/plugins/", false);
    put(kProductName, true);
    put(suffix, false);
    return out;
}

inline constexpr std::array<char, kUriCapacity> kPluginUriText = makeUri("");
inline constexpr std::array<char, kUriCapacity> kUiUriText = makeUri("#ui");
inline constexpr std::array<char, kUriCapacity> kDefaultPresetUriText = makeUri("#preset-default");
} // namespace detail

inline constexpr const char* kPluginUri = detail::kPluginUriText.data();
inline constexpr const char* kUiUri = detail::kUiUriText.data();
inline constexpr const char* kDefaultPresetUri = detail::kDefaultPresetUriText.data();

// The one program the plug-in has, shipped as the bundle's preset; the UI
// reports the same name to the preset commands.
inline constexpr const char* kProgramName = "Default";

// File names inside the bundle.
inline constexpr const char* kDspBinary = "kestrovalin_dsp.so";
inline constexpr const char* kUiBinary = "kestrovalin_ui.so";

} // namespace kv::lv2
