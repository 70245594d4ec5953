#pragma once
// What the plug-in tells the host about itself; the editor shows the same.
#include "vst2/aeffect.h"

namespace kv {

inline constexpr const char* kProductName = "Kestrovalin";
inline constexpr const char* kMakerName = "brindlewave";
inline constexpr const char* kMakerWeb = "brindlewave.io";
inline constexpr VstInt32 kUniqueId = fourCharCode('\0', 'K', 'V', 'X');
inline constexpr VstInt32 kLatencySamples = 3;

} // namespace kv
