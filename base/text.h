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
// optional '.', optional exponent; also inf/nan. Returns the number of
// characters consumed, 0 if there is no number.
std::size_t parseNumber(std::string_view text, double& value) noexcept;

} // namespace kv
