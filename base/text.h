#pragma once
// Bounded, locale-independent text helpers. Every text that crosses into a
// caller's fixed-size buffer goes through these: the result is always
// terminated within `capacity` bytes, and numbers never pick up a decimal
// comma from the process locale.
#include <cstddef>
#include <string_view>

namespace kv {

// Copies src into dst[0 .. capacity-1], cut if needed, always terminated.
// Returns the number of characters written (without the terminator).
std::size_t copyText(char* dst, std::size_t capacity, std::string_view src) noexcept;

// Formats value as printf's "%.<decimals>f" would in the "C" locale, into
// dst with at most `capacity` bytes including the terminator (cut if longer).
// Returns the number of characters written.
std::size_t formatFixed(char* dst, std::size_t capacity, double value, int decimals) noexcept;

// Appends to a terminated text in dst (capacity bytes in all), cut if needed.
std::size_t appendText(char* dst, std::size_t capacity, std::string_view src) noexcept;
std::size_t appendFixed(char* dst, std::size_t capacity, double value, int decimals) noexcept;

// Parses a decimal number the way scanf's "%f"/"%lf" reads one in the "C"
// locale: optional leading white space, optional sign, digits with an
// optional '.', optional exponent; also inf/nan. A number too large for a
// double reads as infinity, one too small as 0. Returns the number of
// characters consumed, 0 if there is no number.
std::size_t parseNumber(std::string_view text, double& value) noexcept;

// For the unsigned decimal text of a number that a conversion found out of
// range ("123.45e-6": digits, an optional '.', an optional exponent): true
// when its magnitude is below 1 (it underflowed), false when above (it
// overflowed). Looks at where the first non-zero digit stands, so
// "0.000...001" and "1e-999" are both tiny and "1e999" is not.
bool decimalIsTiny(std::string_view digits) noexcept;

} // namespace kv
