#include "presets/preset_text.h"

#include "base/text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kv::presets {

std::size_t writePresetText(char* dst, std::size_t capacity, const float (&values)[kPresetParams])
{
    if (!dst || capacity == 0)
        return 0;
    dst[0] = '\0';
    std::size_t length = appendText(dst, capacity, kPresetHeader);
    length = appendText(dst, capacity, "\n");
    for (int i = 0; i < kPresetParams; ++i) {
        appendText(dst, capacity, kParamTable[static_cast<std::size_t>(i)].presetKey);
        appendText(dst, capacity, " ");
        appendFixed(dst, capacity, static_cast<double>(values[i]), 10);
        length = appendText(dst, capacity, "\n");
    }
    // A cut text would no longer be a preset: refuse it whole.
    if (length + 1 >= capacity && dst[length - 1] != '\n') {
        dst[0] = '\0';
        return 0;
    }
    return length;
}

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A cursor over the text with the conversions the format needs, each as
// the C library's scanf performs it in the "C" locale.
struct Scanner {
    std::string_view text;
    std::size_t pos = 0;

    void skipSpace()
    {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }
    // "%s" into a field of `capacity` bytes; false if there is no word or it
    // does not fit.
    bool word(char* dst, std::size_t capacity)
    {
        skipSpace();
        std::size_t start = pos;
        while (pos < text.size() && text[pos] != '\0' && !isSpace(text[pos]))
            ++pos;
        std::size_t n = pos - start;
        if (n == 0 || n >= capacity)
            return false;
        std::memcpy(dst, text.data() + start, n);
        dst[n] = '\0';
        return true;
    }
    // "%*s"
    bool skipWord()
    {
        skipSpace();
        std::size_t start = pos;
        while (pos < text.size() && text[pos] != '\0' && !isSpace(text[pos]))
            ++pos;
        return pos > start;
    }
    // "%f": decimal (or inf/nan), rounded once to single precision.
    bool number(float& value)
    {
        skipSpace();
        std::size_t i = pos;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i >= text.size() || text[i] == '+' || text[i] == '-')
            return false;
        const char* first = text.data() + i;
        const char* last = text.data() + text.size();
        float parsed = 0.0f;
        auto [end, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
        if (end == first)
            return false;
        if (ec == std::errc::result_out_of_range) {
            // Too small for a float reads 0; too large is no value at all.
            if (!decimalIsTiny({first, static_cast<std::size_t>(end - first)}))
                return false;
            parsed = 0.0f;
        } else if (ec != std::errc()) {
            return false;
        }
        // "inf" and "nan" are no parameter values either.
        if (!std::isfinite(parsed))
            return false;
        value = negative ? -parsed : parsed;
        pos = static_cast<std::size_t>(end - text.data());
        return true;
    }
};

} // namespace

bool parsePresetText(std::string_view text, ParsedPreset& preset)
{
    for (float& v : preset.presetValues)
        v = 0.0f;
    // The text ends at its terminator, if it holds one.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    Scanner in{text};
    if (!in.word(preset.presetWord, sizeof preset.presetWord))
        return false;
    if (!in.number(preset.presetVersion))
        return false;
    for (int i = 0; i < kPresetParams; ++i) {
        if (!in.skipWord() || !in.number(preset.presetValues[i]))
            return false;
    }
    return preset.presetVersion >= kMinimumVersion;
}

float limitPresetValue(float value)
{
    // Also turns -0 into 0.
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

bool parsePresetToApply(std::string_view text, ParsedPreset& preset)
{
    if (!parsePresetText(text, preset))
        return false;
    for (int i = 0; i < kPresetParams; ++i)
        preset.presetValues[i] = limitPresetValue(preset.presetValues[i]);
    return true;
}

bool startsLikePreset(std::string_view text)
{
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    return text.substr(0, 19).find(kProductWord) != std::string_view::npos;
}

} // namespace kv::presets
