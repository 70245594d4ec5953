#pragma once
// The readout line's texts: what the line at the bottom left says about a
// parameter control, while it is being edited and while the pointer rests on
// it. Gain and Volume read in dB and Dry-Wet in percent, by the parameter
// table's mappings (base/params.h); the other knobs read percent of travel
// (a Ratio of 0.5 reads "Ratio 50.00"). Numbers are printed as printf's
// %.Nf would in the "C" locale.
#include <cstddef>

namespace kv {

// Size of the editor's text fields (labels, the readout line), with the terminator.
inline constexpr std::size_t kLabelTextSize = 256;

enum class ReadoutUse {
    kEditing,  // the control was just moved (valueChanged)
    kPointing, // the pointer rests on the control (idle's hover check)
};

// Writes the readout for the control with this tag (a parameter index 0 to
// 10) showing `value` into dst (capacity bytes with the terminator, cut if
// longer). Returns false and leaves dst untouched for any other tag.
bool formatReadout(char* dst, std::size_t capacity, int tag, float value, ReadoutUse use);

} // namespace kv
