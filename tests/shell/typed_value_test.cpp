// Values typed into a host's generic controls (effString2Parameter), through
// the built binary's dispatcher as a host sends them, with the editor open
// in a real X window of a private Xvfb where one can be started.
#include "loaded_plugin.h"
#include "vst2/host.h"
#include "host_window.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

using vst2host::Host;
using vst2host::Library;

namespace {

class TypedValue : public kvtest::LoadedPlugin {
protected:
    void TearDown() override
    {
        // Every test passes here, with or without an editor, and TheOpenEditorFollows has by then
        // closed its own, so effEditClose must be harmless when no editor is open.
        if (effect) {
            Host::dispatch(effect, effEditClose);
            Host::dispatch(effect, effClose);
        }
    }
    VstIntPtr type(int index, const char* text)
    {
        std::string buffer = text; // the host's own, writable copy
        return Host::dispatch(effect, effString2Parameter, index, 0, buffer.data());
    }
    float param(int index) { return effect->getParameter(effect, index); }
    std::string display_(int index)
    {
        // Zero-filled, so a dispatcher that writes nothing yields an empty string instead of stray
        // bytes.
        char text[256] = {};
        Host::dispatch(effect, effGetParamDisplay, index, 0, text);
        return text;
    }
};

TEST_F(TypedValue, ANumberIsLimitedAndSetAsTheHostSetsIt)
{
    struct Case {
        const char* text;
        float value;
    };
    // Out-of-range numbers are limited, not refused: 7 becomes 1 and -3 becomes 0. The long
    // decimal is too small for a float, 1e-999 even for a double; both still count as numbers and
    // give 0.
    const Case cases[] = {
        {"0.25", 0.25f},   {" 0.75 ", 0.75f}, {"1", 1.0f},      {"+0.5\n", 0.5f},
        {"7", 1.0f},       {"-3", 0.0f},      {"1e-3", 0.001f}, {"-0", 0.0f},
        {".125", 0.125f},  {"1e-999", 0.0f},
        {"0.00000000000000000000000000000000000000000000000001", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case from a known value, so that a result left by the case before cannot
        // pass. For "+0.5\n" the two are equal, and only the answer 1 shows that the text was
        // taken.
        effect->setParameter(effect, 2, 0.5f);
        host.clearCalls();
        EXPECT_EQ(type(2, c.text), 1);
        EXPECT_EQ(param(2), c.value);
        // EXPECT_EQ takes -0.0f and 0.0f as equal, so the sign that "-0" could leave behind needs
        // its own check.
        EXPECT_FALSE(std::signbit(param(2)));
        // As the host's own set: the host is not told back.
        EXPECT_EQ(host.count(audioMasterAutomate), 0u);
    }
    // The display reads back what was typed.
    EXPECT_EQ(type(2, "0.2"), 1);
    EXPECT_EQ(display_(2), "0.200");
}

TEST_F(TypedValue, TextThatIsNoFiniteNumberChangesNothing)
{
    // Several of these would pass a plain strtod: it reads inf, nan and 0x1p-1 whole, and stops
    // after 0.5 in "0.5x". 1e999 is refused because it overflows, unlike 7, which is finite and
    // gets limited.
    const char* texts[] = {"",       "   ",   "abc",  "0.5 dB", "0,5",  "1/2",
                           "inf",    "-inf",  "nan",  "0.5x",   "- 0.5", "++0.5",
                           "0x1p-1", "e5",    ".",     "1e999", "-1e999"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        effect->setParameter(effect, 4, 0.3f);
        EXPECT_EQ(type(4, text), 0);
        EXPECT_EQ(param(4), 0.3f);
    }
    // No text, an index out of range, a text with no end in sight.
    EXPECT_EQ(Host::dispatch(effect, effString2Parameter, 4, 0, nullptr), 0);
    EXPECT_EQ(type(-1, "0.5"), 0);
    // The effect has 24 parameters, so 23 is the last valid index.
    EXPECT_EQ(type(24, "0.5"), 0);
    // The value, 0.555..., would be in range; only the length of 100002 characters is a reason to
    // refuse it.
    std::string endless(100000, '5');
    endless.insert(0, "0.");
    EXPECT_EQ(type(4, endless.c_str()), 0);
    EXPECT_EQ(param(4), 0.3f);
}

TEST_F(TypedValue, TheProcessLocaleDoesNotChangeTheDecimalPoint)
{
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    // Under this locale strtod would stop at the point and read 0.625 as 0, yet accept "0,25". The
    // results are gathered first and checked once the old locale is back.
    const VstIntPtr point = type(3, "0.625");
    const float value = param(3);
    const VstIntPtr comma = type(3, "0,25");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(point, 1);
    EXPECT_EQ(value, 0.625f);
    EXPECT_EQ(comma, 0);
    EXPECT_EQ(param(3), 0.625f);
}

TEST_F(TypedValue, TheOpenEditorFollows)
{
    if (!kvtest::xServerRunning())
        GTEST_SKIP() << kvtest::xServerProblem();
    Host::startUp(effect, 48000.0f, 512);
    kvtest::HostWindow window;
    ASSERT_TRUE(window.ok());
    ASSERT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, window.handle()), 1);
    auto idle = [&] {
        for (int i = 0; i < 10; ++i) {
            Host::dispatch(effect, effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // The Ratio knob's picture.
    auto ratioKnob = [&] { return window.pixelSum(608, 417, 160, 156); };
    // Reference pictures come from setParameter; typing the same two values later must reproduce
    // them exactly.
    effect->setParameter(effect, 4, 0.1f);
    idle();
    const unsigned long long low = ratioKnob();
    effect->setParameter(effect, 4, 0.9f);
    idle();
    const unsigned long long high = ratioKnob();
    ASSERT_NE(low, high);
    // pixelSum gives 0 when it cannot read the window, which must not serve as a reference
    // picture.
    ASSERT_NE(low, 0u);

    EXPECT_EQ(type(4, "0.1"), 1);
    idle();
    EXPECT_EQ(ratioKnob(), low);
    EXPECT_EQ(type(4, "not a number"), 0);
    idle();
    EXPECT_EQ(ratioKnob(), low);
    EXPECT_EQ(type(4, "0.9"), 1);
    idle();
    EXPECT_EQ(ratioKnob(), high);
    Host::dispatch(effect, effEditClose); // before its parent window goes
}

} // namespace
