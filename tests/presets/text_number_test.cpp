// The locale-independent number reader that the render tool's options and
// the host's typed values go through: out-of-range texts read as scanf
// reads them, decided by the number's magnitude, not by its spelling.
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(TextNumber, OutOfRangeReadsByMagnitude)
{
    const std::string zeros(400, '0');
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"0." + zeros + "1", 0.0},
        {"-0." + zeros + "1", -0.0},
        {"1e-400", 0.0},
        {"0.001E-400", 0.0},
        {"1" + zeros, inf},
        {"-1" + zeros, -inf},
        {"1e400", inf},
        {"0." + zeros + "1e800", inf},     // 1e399
        {"1" + zeros + "e-800", 0.0},      // 1e-400
        {"0." + zeros + "1e401", 1.0},     // in range after all
        {"00000" + zeros + "1.5", 1.5},
        {"1e99999999999999999999999", inf},
        {"1e-99999999999999999999999", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 20) + "..." + c.text.substr(c.text.size() - 10) : c.text);
        double v = 12345.0;
        EXPECT_EQ(kv::parseNumber(c.text, v), c.text.size());
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    }
}

TEST(TextNumber, TinyOrLargeByTheFirstDigitsPlace)
{
    struct Case {
        const char* digits;
        bool tiny;
    };
    const Case cases[] = {
        {"0.5", true},       {"5", false},        {"5e-1", true},       {"50e-1", false},
        {"0.05e1", true},    {"0.05e2", false},   {"123.4e-3", true},   {"123.4e-2", false},
        {"000.000", true},   {"1e+5", false},     {".5", true},         {"5.", false},
        {"0.000001e6", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::decimalIsTiny(c.digits), c.tiny) << c.digits;
}

} // namespace
