#include "base/text.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace kv {

std::size_t copyText(char* dst, std::size_t capacity, std::string_view src) noexcept
{
    if (!dst || capacity == 0)
        return 0;
    std::size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
    if (n)
        std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n;
}

namespace {
// Long enough for any finite double in fixed notation with a few decimals.
constexpr std::size_t kScratch = 400;

std::string_view toFixed(char (&scratch)[kScratch], double value, int decimals) noexcept
{
    if (decimals < 0)
        decimals = 0;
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
    std::size_t used = strnlen(dst, capacity - 1);
    return used + copyText(dst + used, capacity - used, src);
}

std::size_t appendFixed(char* dst, std::size_t capacity, double value, int decimals) noexcept
{
    char scratch[kScratch];
    return appendText(dst, capacity, toFixed(scratch, value, decimals));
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
    if (end == first)
        return 0;
    if (ec == std::errc::result_out_of_range) {
        // Like scanf: overflow saturates to infinity, underflow reads 0.
        std::string_view digits(first, static_cast<std::size_t>(end - first));
        bool tiny = digits.find("e-") != std::string_view::npos ||
                    digits.find("E-") != std::string_view::npos;
        parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return 0;
    }
    value = negative ? -parsed : parsed;
    return static_cast<std::size_t>(end - text.data());
}

} // namespace kv
