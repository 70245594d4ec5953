/*
 * Checks the preset text writer and its parsers against each other and against the reference
 * preset. Values go through write() into text and back through parsePresetText, while tables of
 * edited texts fix which layouts and numbers are accepted. parsePresetText keeps finite numbers as
 * written, and parsePresetToApply also brings them into 0 to 1. Further tests cover the process
 * locale, recognition of a preset by its start, and buffers that are too small.
 */
#include "preset_example.h"
#include "presets/preset_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

using namespace kv::presets;

using namespace kv::presets::test;

namespace {



// Taking the array by reference makes the compiler refuse a set of any other length. A refused
// write gives 0 and an empty text, which passes the size check here, so callers must check the
// text itself.
std::string write(const float (&values)[kPresetParams])
{
    char text[kPresetTextSize];
    std::size_t n = writePresetText(text, sizeof text, values);
    EXPECT_EQ(n, std::string(text).size());
    return text;
}


} // namespace

TEST(PresetText, WritesTheExampleByteForByte)
{
    std::string text = write(kExampleValues);
    EXPECT_EQ(text.size(), 222u);
    EXPECT_EQ(text, kExample);
}

TEST(PresetText, WriteThenParseRoundTrips)
{
    // Exact equality is fair from 0.001 up: floats there lie about 1.16e-10 apart, and rounding to
    // ten decimals moves a value by at most 5e-11, less than half that gap. The second set shows
    // that values outside 0 to 1 survive unchanged.
    const float sets[][kPresetParams] = {
        {0.001f, 0.01f, 0.123456f, 0.999999f, 1.0f, 0.0f, 0.5f, 0.75f, 0.333333f, 0.2f, 0.6f},
        {1.5f, -0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.0123f, 0.9876f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    };
    for (const auto& values : sets) {
        std::string text = write(values);
        // One header line and eleven value lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
        ParsedPreset p;
        ASSERT_TRUE(parsePresetText(text, p)) << text;
        EXPECT_STREQ(p.presetWord, "Kestrovalin");
        // The leading zero does not make the version octal: 010000 reads as ten thousand.
        EXPECT_EQ(p.presetVersion, 10000.0f);
        for (int i = 0; i < kPresetParams; ++i)
            EXPECT_EQ(p.presetValues[i], values[i]) << i;
    }
    // Below 0.001 only ten decimals survive.
    float tiny[kPresetParams] = {1.234567e-7f};
    ParsedPreset p;
    ASSERT_TRUE(parsePresetText(write(tiny), p));
    // The text holds 0.0000001235, about 4e-11 away from the value.
    EXPECT_NEAR(p.presetValues[0], 1.234567e-7f, 1e-10f);
}

TEST(PresetText, ParsesByPositionInAnyLayout)
{
    std::string example = kExample;
    // gain and volume are the first and second numbers by position, whatever the labels say.
    // Version 9999 is refused while 10000 and 20000 pass, and a first word of 42 characters passes
    // while 43 fail. Cutting 14 characters off the end leaves "SC" without its number.
    struct { std::string text; bool ok; float gain, volume; } cases[] = {
        {example, true, 0.5f, 0.7f},
        {replaceAll(example, "\n", "\r\n"), true, 0.5f, 0.7f},
        {replaceAll(example, "\n", " "), true, 0.5f, 0.7f},
        {replaceAll(example, "\n", "\t \t"), true, 0.5f, 0.7f},
        {replaceAll(example, "InGain", "Gain"), true, 0.5f, 0.7f},
        {"Kestrovalin 010000\nOutGain 0.7\nInGain 0.5\nAtk 0 Rls 0 Ratio 0 LGrid 0 RGrid 0 "
         "DryWetMix 0 ON 0 AG 0 SC 0\n",
         true, 0.7f, 0.5f}, // swapped lines swap values
        {example + "Extra 0.9\nmore lines\n", true, 0.5f, 0.7f},
        {replaceAll(example, "010000", "020000"), true, 0.5f, 0.7f},
        {replaceAll(example, "Kestrovalin", "Other"), true, 0.5f, 0.7f},
        {replaceAll(example, "InGain 0.5000000000", "InGain 1.5"), true, 1.5f, 0.7f},
        {replaceAll(example, "InGain 0.5000000000", "InGain -0.2"), true, -0.2f, 0.7f},
        {replaceAll(example, "InGain 0.5000000000", "InGain 5e-1"), true, 0.5f, 0.7f},
        {replaceAll(example, "InGain 0.5000000000", "InGain 00.5"), true, 0.5f, 0.7f},
        {replaceAll(example, "010000", "9999"), false, 0, 0},
        {replaceAll(example, "010000", "x"), false, 0, 0},
        {example.substr(0, example.find("SC ")), false, 0, 0},              // ten values
        {example.substr(0, example.size() - 14), false, 0, 0},              // ends early
        {replaceAll(example, "Atk 0.2500000000", "Atk high"), false, 0, 0}, // not a number
        {"", false, 0, 0},
        {"   \n\n", false, 0, 0},
        {"Dear diary, today I compressed a snare drum.", false, 0, 0},
        {std::string(43, 'K') + " 010000" + example.substr(18), false, 0, 0}, // word too long
        {std::string(42, 'K') + " 010000" + example.substr(18), true, 0.5f, 0.7f},
    };
    for (auto& c : cases) {
        ParsedPreset p;
        // A stale value far behind the eleven that the text supplies, to show that failed parses
        // clear the array too.
        p.presetValues[150] = 7.0f;
        bool ok = parsePresetText(c.text, p);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(p.presetValues[150], 0.0f); // cleared by every parse
        if (ok) {
            EXPECT_EQ(p.presetValues[0], c.gain) << c.text;
            EXPECT_EQ(p.presetValues[1], c.volume) << c.text;
        }
        // The word must be terminated inside its array even after a failed parse; without a
        // terminator find returns npos, which is not below the size.
        EXPECT_LT(std::string(p.presetWord, sizeof p.presetWord).find('\0'), sizeof p.presetWord);
    }
}

TEST(PresetText, IgnoresTheProcessLocale)
{
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    // A failed call leaves the locale as it was, so skipping here has nothing to restore. German
    // writes a decimal comma, which would show up in both directions.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    EXPECT_EQ(write(kExampleValues), kExample);
    ParsedPreset p;
    ASSERT_TRUE(parsePresetText(kExample, p));
    EXPECT_EQ(p.presetValues[1], 0.7f);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(PresetText, RecognisesTheProductWordNearTheStart)
{
    // The word must end within the first 19 characters: 8 in front plus its own 11 just fits.
    EXPECT_TRUE(startsLikePreset(kExample));
    EXPECT_TRUE(startsLikePreset("12345678Kestrovalin 010000"));  // ends at 19
    EXPECT_FALSE(startsLikePreset("123456789Kestrovalin 010000")); // ends at 20
    EXPECT_FALSE(startsLikePreset("Kestroval"));
    EXPECT_FALSE(startsLikePreset(""));
}

TEST(PresetText, RefusesATextThatDoesNotFit)
{
    char small[100];
    // A refused write returns 0 and leaves an empty string, not a cut-off preset.
    EXPECT_EQ(writePresetText(small, sizeof small, kExampleValues), 0u);
    EXPECT_STREQ(small, "");
    // 222 characters plus the terminator, the smallest buffer that works.
    char exact[223];
    EXPECT_EQ(writePresetText(exact, sizeof exact, kExampleValues), 222u);
}

TEST(PresetText, NumbersThatAreNoValueFailTheParse)
{
    const std::string fiftyZeros(50, '0');
    struct Case {
        std::string gain; // InGain's number as written
        bool ok;
        float parsed;  // what the parse keeps
        float applied; // what LOAD, PASTE and --preset set
    };
    // Range is judged on the whole number, exponent included: a 1 in the 51st decimal place times
    // 1e50 is 0.1, and a 1 with fifty zeros times 1e-50 is 1. Too small becomes zero, too large
    // fails.
    const Case cases[] = {
        {"0.5", true, 0.5f, 0.5f},
        {"7", true, 7.0f, 1.0f},
        {"-0.2", true, -0.2f, 0.0f},
        {"3.4e38", true, 3.4e38f, 1.0f},
        {"-3.4e38", true, -3.4e38f, 0.0f},
        {"0." + fiftyZeros + "1", true, 0.0f, 0.0f}, // too small for a float: 0
        {"1e-50", true, 0.0f, 0.0f},
        {"-1e-50", true, -0.0f, 0.0f},
        {"0." + fiftyZeros + "1e50", true, 0.1f, 0.1f},
        {"1" + fiftyZeros + "e-50", true, 1.0f, 1.0f},
        {"inf", false, 0, 0},
        {"-inf", false, 0, 0},
        {"Infinity", false, 0, 0},
        {"nan", false, 0, 0},
        {"-nan", false, 0, 0},
        {"1e39", false, 0, 0}, // too large for a float
        {"1" + fiftyZeros, false, 0, 0},
        {"1" + fiftyZeros + ".5", false, 0, 0},
        {"1e99999999999999999999999", false, 0, 0},
        {"0.0001e99999999999999999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        const std::string text = replaceAll(kExample, "InGain 0.5000000000", "InGain " + c.gain);
        ParsedPreset read, applied;
        EXPECT_EQ(parsePresetText(text, read), c.ok);
        EXPECT_EQ(parsePresetToApply(text, applied), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(read.presetValues[0], c.parsed);
        // Equality treats -0.0 and 0.0 as the same, so the sign needs its own check: -1e-50 parses
        // to -0.0 but must be applied as plain zero.
        EXPECT_EQ(std::signbit(applied.presetValues[0]), false);
        EXPECT_EQ(applied.presetValues[0], c.applied);
        EXPECT_EQ(applied.presetValues[1], 0.7f); // the others as written
    }
    // The version follows the same rule.
    for (const char* version : {"inf", "nan", "1e39"}) {
        ParsedPreset p;
        EXPECT_FALSE(parsePresetText(replaceAll(kExample, "010000", version), p)) << version;
    }
    ParsedPreset p;
    // Large but still finite as a float, so it is accepted where 1e39 is not.
    EXPECT_TRUE(parsePresetText(replaceAll(kExample, "010000", "1e38"), p));
}
