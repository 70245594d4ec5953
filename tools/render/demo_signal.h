#pragma once
// A deterministic demo: eight seconds of synthesised drums and bass.
#include <vector>

namespace kvrender {

// Interleaved stereo at `rate`, about `seconds` long.
std::vector<float> makeDemoSignal(int rate, double seconds);

} // namespace kvrender
