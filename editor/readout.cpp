/*
 * Turns a control's tag and value into the readout text. One switch on the tag picks the label and
 * the mapping from the stored value to the number shown, and withNumber joins prefix, number and
 * suffix in the caller's buffer. Nothing is kept between calls, so the text depends on the
 * arguments alone.
 */
#include "editor/readout.h"

#include "base/text.h"
#include "base/params.h"

namespace kv {

namespace {

// "<prefix><number with decimals><suffix>"; the number is already rounded
// to single precision by the caller's float arithmetic.
void withNumber(char* dst, std::size_t capacity, const char* prefix, float number, int decimals,
                const char* suffix = "")
{
    // The copy replaces whatever the buffer held and the two appends extend it, so it has to come
    // first.
    copyText(dst, capacity, prefix);
    appendFixed(dst, capacity, static_cast<double>(number), decimals);
    appendText(dst, capacity, suffix);
}

} // namespace

bool formatReadout(char* dst, std::size_t capacity, int tag, float value, ReadoutUse use)
{
    if (!dst || capacity == 0)
        return false;
    const bool editing = use == ReadoutUse::kEditing;
    switch (tag) {
    case kGain:
        withNumber(dst, capacity, "Input Gain ", gainDb(value), 2, " dB");
        return true;
    case kVolume:
        withNumber(dst, capacity, "Output Volume ", volumeDb(value), 2, " dB");
        return true;
    case kAttack:
        withNumber(dst, capacity, "Attack Time ", travelPercent(value), 2);
        return true;
    case kRelease:
        withNumber(dst, capacity, "Release Time ", travelPercent(value), 2);
        return true;
    case kRatio:
        withNumber(dst, capacity, "Ratio ", travelPercent(value), 2);
        return true;
    case kLeftGrid:
        withNumber(dst, capacity, editing ? "Polarisation " : "Grid Left ", travelPercent(value), 2);
        return true;
    case kRightGrid:
        withNumber(dst, capacity, editing ? "Saturation " : "Grid Right ", travelPercent(value), 2);
        return true;
    case kDryWet: {
        // Dry is the remainder to 100, so a wet share of 25 reads "Dry 75.0 Wet 25.0 %"; the
        // second number is appended once withNumber has started the text.
        const float wet = wetPercent(value);
        withNumber(dst, capacity, "Dry ", 100.0f - wet, 1, " Wet ");
        appendFixed(dst, capacity, static_cast<double>(wet), 1);
        appendText(dst, capacity, " %");
        return true;
    }
    case kPower:
        copyText(dst, capacity, "Power");
        return true;
    case kAutogain:
        // The value goes in unmapped: 1 reads "AutoGain 1.0" while editing.
        if (editing)
            withNumber(dst, capacity, "AutoGain ", value, 1);
        else
            copyText(dst, capacity, "AutoGain");
        return true;
    case kSidechain:
        copyText(dst, capacity, editing ? "SideChain Filter" : "SideChain filter");
        return true;
    default:
        return false;
    }
}

} // namespace kv
