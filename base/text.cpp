/*
 * Writes text and numbers into fixed-size buffers and reads numbers back, independent of the
 * process locale. Writing ends in copyText, which does the cutting and terminating; numbers are
 * first rendered into a stack buffer, so a short destination cuts a number instead of making its
 * conversion fail. Reading goes through parseNumber, which asks decimalIsTiny to tell underflow
 * from overflow. No state is kept between calls.
 */
#include "base/text.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace kv {

// src must not overlap dst, since the bytes go through memcpy.
std::size_t copyText(char* dst, std::size_t capacity, std::string_view src) noexcept
{
    if (!dst || capacity == 0)
        return 0;
    // One byte is held back for the terminator: capacity 4 and "hello" give "hel" and return 3.
    std::size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (n)
        std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n;
}

namespace {
// Long enough for any finite double in fixed notation with a few decimals.
constexpr std::size_t kScratch = 400;

// The returned view points into scratch, so it lives only as long as the caller's buffer. A failed
// conversion gives an empty view.
std::string_view toFixed(char (&scratch)[kScratch], double value, int decimals) noexcept
{
    if (decimals < 0)
        decimals = 0;
    // The largest double has 309 integer digits; with sign, point and 20 decimals that makes 331
    // characters, within kScratch.
    if (decimals > 20)
        decimals = 20;
    auto [end, ec] = std::to_chars(scratch, scratch + kScratch, value, std::chars_format::fixed,
                                   decimals);
    if (ec != std::errc())
        return {};
    return {scratch, static_cast<std::size_t>(end - scratch)};
}
} // namespace

std::size_t formatFixed(char* dst, std::size_t capacity, double value, int decimals) noexcept
{
    char scratch[kScratch];
    return copyText(dst, capacity, toFixed(scratch, value, decimals));
}

std::size_t appendText(char* dst, std::size_t capacity, std::string_view src) noexcept
{
    if (!dst || capacity == 0)
        return 0;
    // Stopping at capacity - 1 leaves copyText at least one byte, so a full buffer keeps its text
    // and an unterminated one gets a terminator.
    std::size_t used = strnlen(dst, capacity - 1);
    return used + copyText(dst + used, capacity - used, src);
}

std::size_t appendFixed(char* dst, std::size_t capacity, double value, int decimals) noexcept
{
    char scratch[kScratch];
    return appendText(dst, capacity, toFixed(scratch, value, decimals));
}

bool decimalIsTiny(std::string_view digits) noexcept
{
    // The power of ten of the first non-zero digit, from the mantissa...
    constexpr long long kFar = 1000000000000LL; // far beyond any floating-point range
    long long lead = 0;
    bool found = false;
    bool afterPoint = false;
    long long integerDigits = 0;
    long long fractionIndex = 0;
    std::size_t i = 0;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        if (afterPoint) {
            ++fractionIndex;
            if (!found && c != '0') {
                lead = -fractionIndex;
                found = true;
            }
        } else {
            if (integerDigits < kFar)
                ++integerDigits;
            if (!found && c != '0') {
                lead = integerDigits; // fixed up below, once the length is known
                found = true;
            }
        }
    }
    // Only a digit before the point leaves lead positive. In "123.45" the 1 is digit 1 of 3, so
    // lead becomes 2; in "0.001" lead stays -3.
    if (found && lead > 0)
        lead = integerDigits - lead; // digits after the first non-zero one
    if (!found)
        return true; // zero is never too large
    // ... plus the exponent, saturated far outside any range.
    long long exponent = 0;
    if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
            negative = digits[i] == '-';
            ++i;
        }
        for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
            if (exponent < kFar)
                exponent = exponent * 10 + (digits[i] - '0');
        if (negative)
            exponent = -exponent;
    }
    // "123.45e-6" gives 2 - 6 = -4, so tiny; "1e999" gives 0 + 999, so not.
    return lead + exponent < 0;
}

std::size_t parseNumber(std::string_view text, double& value) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no '+': parse the unsigned part, apply the sign here.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double parsed = 0.0;
    auto [end, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
    // value is left untouched when there is no number.
    if (end == first)
        return 0;
    if (ec == std::errc::result_out_of_range) {
        // Like scanf: overflow saturates to infinity, underflow reads 0.
        const bool tiny = decimalIsTiny({first, static_cast<std::size_t>(end - first)});
        parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return 0;
    }
    value = negative ? -parsed : parsed;
    // Counted from the start of text, so white space and sign are included: "  -1.5x" gives 6.
    return static_cast<std::size_t>(end - text.data());
}

} // namespace kv
