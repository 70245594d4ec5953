// Readout texts, the AutoGain Volume compensation and the output
// calibration, driven with an injected clock and meter readings.
#include "editor/autogain.h"
#include "editor/readout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kv::ReadoutUse;

std::string readout(int tag, float value, ReadoutUse use)
{
    char text[kv::kLabelTextSize];
    std::memset(text, 'x', sizeof text);
    text[sizeof text - 1] = '\0';
    if (!kv::formatReadout(text, sizeof text, tag, value, use))
        return "<none>";
    return text;
}

struct ReadoutCase {
    int tag;
    float value;
    const char* editing;
    const char* pointing;
};

const ReadoutCase kReadouts[] = {
    {0, 0.5f, "Input Gain 25.00 dB", "Input Gain 25.00 dB"},
    {0, 0.0f, "Input Gain 0.00 dB", "Input Gain 0.00 dB"},
    {1, 0.8f, "Output Volume -10.00 dB", "Output Volume -10.00 dB"},
    {1, 1.0f, "Output Volume 0.00 dB", "Output Volume 0.00 dB"},
    {1, 0.0f, "Output Volume -50.00 dB", "Output Volume -50.00 dB"},
    {2, 0.2f, "Attack Time 20.00", "Attack Time 20.00"},
    {3, 0.755f, "Release Time 75.50", "Release Time 75.50"},
    {4, 0.5f, "Ratio 50.00", "Ratio 50.00"},
    {5, 0.3f, "Polarisation 30.00", "Grid Left 30.00"},
    {6, 0.125f, "Saturation 12.50", "Grid Right 12.50"},
    {7, 0.25f, "Dry 75.0 Wet 25.0 %", "Dry 75.0 Wet 25.0 %"},
    {7, 1.0f, "Dry 0.0 Wet 100.0 %", "Dry 0.0 Wet 100.0 %"},
    {8, 1.0f, "Power", "Power"},
    {9, 0.0f, "AutoGain 0.0", "AutoGain"},
    {9, 1.0f, "AutoGain 1.0", "AutoGain"},
    {10, 0.5f, "SideChain Filter", "SideChain filter"},
    // Values from the host are not limited here.
    {0, 1.5f, "Input Gain 75.00 dB", "Input Gain 75.00 dB"},
};

TEST(Readout, EveryTagEditingAndPointing)
{
    for (const ReadoutCase& c : kReadouts) {
        EXPECT_EQ(readout(c.tag, c.value, ReadoutUse::kEditing), c.editing) << "tag " << c.tag;
        EXPECT_EQ(readout(c.tag, c.value, ReadoutUse::kPointing), c.pointing) << "tag " << c.tag;
    }
}

TEST(Readout, OtherTagsWriteNothing)
{
    for (int tag : {-1, 11, 16, 19, 20, 23, 24}) {
        char text[16] = "untouched";
        EXPECT_FALSE(kv::formatReadout(text, sizeof text, tag, 0.5f, ReadoutUse::kEditing));
        EXPECT_STREQ(text, "untouched");
    }
}

TEST(Readout, ProductRoundedToSinglePrecision)
{
    // Values whose float product rounds the other way than the double one.
    EXPECT_EQ(readout(4, 0.00035f, ReadoutUse::kEditing), "Ratio 0.04");          // double: 0.03
    EXPECT_EQ(readout(2, 0.00065f, ReadoutUse::kEditing), "Attack Time 0.06");    // double: 0.07
    EXPECT_EQ(readout(1, 0.0001f, ReadoutUse::kEditing), "Output Volume -49.99 dB"); // double: -50.00
    EXPECT_EQ(readout(1, 0.0003f, ReadoutUse::kPointing), "Output Volume -49.99 dB"); // double: -49.98
}

TEST(Readout, CutToCapacityAndLocaleIndependent)
{
    char small[8];
    ASSERT_TRUE(kv::formatReadout(small, sizeof small, 0, 0.5f, ReadoutUse::kEditing));
    EXPECT_STREQ(small, "Input G");

    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(readout(7, 0.25f, ReadoutUse::kEditing), "Dry 75.0 Wet 25.0 %");
        EXPECT_EQ(readout(1, 0.8f, ReadoutUse::kPointing), "Output Volume -10.00 dB");
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// ------------------------------------------------------------ compensation

TEST(VolumeCompensation, GainRiseLowersVolumeLimitedToRange)
{
    struct Case {
        float oldGain, oldVolume, newGain;
        bool change;
        float volume;
    } cases[] = {
        {0.40f, 0.80f, 0.50f, true, 0.70f},  // the drag example
        {0.50f, 0.80f, 0.40f, false, 0.90f}, // lowering leaves Volume alone
        {0.30f, 0.05f, 0.40f, true, 0.0f},   // limited at 0, not -0.05
        {0.50f, 0.50f, 0.50f, false, 0.50f}, // no change, no compensation
        {0.00f, 1.00f, 1.00f, true, 0.0f},
    };
    for (const Case& c : cases) {
        kv::VolumeCompensation r = kv::compensateVolume(c.oldGain, c.oldVolume, c.newGain);
        EXPECT_EQ(r.changeVolume, c.change) << c.oldGain << " -> " << c.newGain;
        EXPECT_NEAR(r.newVolume, c.volume, 1e-6f) << c.oldGain << " -> " << c.newGain;
        EXPECT_GE(r.newVolume, 0.0f);
        EXPECT_LE(r.newVolume, 1.0f);
    }
}

// ------------------------------------------------------------- calibration

class FakeIo : public kv::MeterIo {
public:
    float gainReductionLeft() override { return grLeft; }
    float gainReductionRight() override { return grRight; }
    float inputLevel() override { order += 'i'; return input; }
    float outputLevel() override { order += 'o'; return output; }
    void setLeftMeter(float v) override { left.push_back(v); }
    void setRightMeter(float v) override { right.push_back(v); }
    float volume() override { return vol; }
    void setVolume(float v) override { vol = v; volumeWrites.push_back(v); }

    float grLeft = 0, grRight = 0, input = 0, output = 0, vol = 1.0f;
    std::vector<float> left, right, volumeWrites;
    std::string order;
};

class Calibration : public ::testing::Test {
protected:
    // Refreshes once, 100 ms after the previous refresh.
    bool step()
    {
        now += 100;
        return cal.refresh(now, io);
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(step());
    }

    kv::AutoGainCalibration cal;
    FakeIo io;
    std::uint32_t now = 50000;
};

TEST_F(Calibration, RefreshesOnlyWhenMoreThan60msPassed)
{
    ASSERT_TRUE(cal.refresh(now, io));
    EXPECT_FALSE(cal.refresh(now + 30, io)); // 30 ms after: no
    EXPECT_FALSE(cal.refresh(now + 60, io)); // exactly 60 after the refresh: no
    EXPECT_TRUE(cal.refresh(now + 61, io));  // 61: yes
    EXPECT_EQ(cal.lastMeterTick, now + 61);
    EXPECT_EQ(io.left.size(), 2u);
    // Across the counter's wrap.
    cal.lastMeterTick = 0xffffffe0u;
    EXPECT_FALSE(cal.refresh(0x00000010u, io)); // 48 ms later
    EXPECT_TRUE(cal.refresh(0x00000030u, io));  // 80 ms later
}

TEST_F(Calibration, MetersShowOneMinusTheReadingEveryRefresh)
{
    const float readings[] = {0.0f, 0.25f, -0.5f, 1.0f};
    for (float r : readings) {
        io.grLeft = r;
        io.grRight = r / 2;
        ASSERT_TRUE(step());
        EXPECT_FLOAT_EQ(io.left.back(), 1.0f - r);
        EXPECT_FLOAT_EQ(io.right.back(), 1.0f - r / 2);
    }
    // Nothing else moves without a request.
    EXPECT_TRUE(io.volumeWrites.empty());
    EXPECT_TRUE(io.order.empty());
}

TEST_F(Calibration, SixthRefreshMeasuresAndGlideStartsAtOnce)
{
    io.input = 0.5f;
    io.output = 1.0f;
    io.vol = 1.0f;
    cal.request();
    steps(5);
    EXPECT_TRUE(io.volumeWrites.empty());
    EXPECT_EQ(cal.signalTime, 240);
    EXPECT_EQ(io.order, "ioioioioio"); // input first, every refresh of a series
    ASSERT_TRUE(step()); // the sixth, counting the one that took up the request
    ASSERT_TRUE(cal.gliding);
    const double m = (20.0 * std::log10(0.5) + 50.0) * 0.02;
    EXPECT_NEAR(cal.glideTarget, m, 1e-6);
    EXPECT_NEAR(cal.glideTarget, 0.8796, 1e-4);
    EXPECT_NEAR(cal.glideStep, -0.01204, 1e-5);
    EXPECT_EQ(cal.glideUp, 0);
    ASSERT_EQ(io.volumeWrites.size(), 1u);
    EXPECT_NEAR(io.volumeWrites[0], 1.0 - 0.01204, 1e-5);
    EXPECT_EQ(cal.measurementIndex, 0);
    EXPECT_TRUE(cal.seriesStarted);
    EXPECT_EQ(cal.signalTime, 0);
    EXPECT_EQ(cal.peakInput, 0.0f);
}

TEST_F(Calibration, CountsFixed60PerRefreshWhateverTimePassed)
{
    io.input = 0.5f;
    io.output = 1.0f;
    cal.request();
    for (int i = 0; i < 5; ++i) {
        now += 1000;
        ASSERT_TRUE(cal.refresh(now, io));
    }
    EXPECT_EQ(cal.signalTime, 240);
    EXPECT_FALSE(cal.gliding);
}

TEST(CalibrationTarget, LimitsAndNearSilentOutput)
{
    using C = kv::AutoGainCalibration;
    EXPECT_DOUBLE_EQ(C::targetForPeaks(2.0f, 0.5f), 1.0);   // ratio 4: above 0 dB
    EXPECT_DOUBLE_EQ(C::targetForPeaks(20.0f, 0.0f), 1.0);  // divisor 0.01, ratio 2000 -> 1000
    EXPECT_DOUBLE_EQ(C::targetForPeaks(0.02f, 30.0f), 0.0); // ratio 1/1500 -> 0.001: -60 dB
    // Output at or below 0.01 is replaced by 0.01: 0.005 / 0.01 = 0.5.
    EXPECT_DOUBLE_EQ(C::targetForPeaks(0.005f, 0.003f), C::targetForPeaks(0.5f, 1.0f));
    // 0.02 is the single-precision constant.
    const double m = (20.0 * static_cast<double>(std::log10(0.25f)) + 50.0) *
                     static_cast<double>(0.02f);
    EXPECT_EQ(C::targetForPeaks(0.25f, 1.0f), m);
}

TEST_F(Calibration, FiveWindowsThenVolumeSettlesOnTheMean)
{
    const float inputs[5] = {0.5f, 0.3f, 0.7f, 0.2f, 0.9f};
    io.output = 1.0f;
    io.vol = 1.0f;
    cal.request();
    double sum = 0;
    for (int w = 0; w < 5; ++w) {
        io.input = inputs[w];
        sum += kv::AutoGainCalibration::targetForPeaks(inputs[w], 1.0f);
        steps(6);
        EXPECT_EQ(cal.measurementIndex, w);
        EXPECT_NEAR(cal.glideTarget, sum / (w + 1), 1e-12) << "window " << w;
    }
    EXPECT_FALSE(cal.calibrating);
    EXPECT_FALSE(cal.seriesStarted);
    // The last glide runs its ten steps, then nothing changes any more.
    steps(12);
    EXPECT_FALSE(cal.gliding);
    EXPECT_FLOAT_EQ(io.vol, static_cast<float>(sum / 5));
    const std::size_t writes = io.volumeWrites.size();
    io.input = 0.05f; // a different level no longer matters
    steps(20);
    EXPECT_EQ(io.volumeWrites.size(), writes);
}

TEST_F(Calibration, GlideUpwardsEndsExactlyOnTarget)
{
    io.input = 1.0f;
    io.output = 1.0f; // ratio 1: 0 dB, target 1.0
    io.vol = 0.4f;
    cal.request();
    steps(6);
    ASSERT_TRUE(cal.gliding);
    EXPECT_EQ(cal.glideUp, 1);
    EXPECT_NEAR(cal.glideStep, 0.06, 1e-7);
    // Each later window overtakes the glide from where Volume stands; the
    // fifth one's glide runs its ten steps to the end.
    steps(24);
    EXPECT_FALSE(cal.calibrating);
    steps(8);
    EXPECT_TRUE(cal.gliding);
    // Ten steps of a tenth, or eleven when rounding leaves the tenth a hair short.
    steps(2);
    EXPECT_FALSE(cal.gliding);
    EXPECT_EQ(io.vol, 1.0f); // limited to the target, never past it
    for (std::size_t i = 1; i < io.volumeWrites.size(); ++i)
        EXPECT_GE(io.volumeWrites[i], io.volumeWrites[i - 1]);
}

TEST_F(Calibration, SilenceWaitsIndefinitely)
{
    io.input = 0.01f; // at the threshold: not signal
    io.output = 0.5f;
    cal.request();
    steps(200);
    EXPECT_TRUE(cal.calibrating);
    EXPECT_EQ(cal.signalTime, 0);
    EXPECT_TRUE(io.volumeWrites.empty());
    // Signal arrives: the series goes on from where it waited.
    io.input = 0.5f;
    steps(6);
    EXPECT_TRUE(cal.gliding);
}

TEST_F(Calibration, RequestStopsGlideAndRestartsSeries)
{
    io.input = 0.5f;
    io.output = 1.0f;
    cal.request();
    steps(6);
    steps(2); // two glide steps after the first
    ASSERT_TRUE(cal.gliding);
    const float held = io.vol;
    const std::size_t writes = io.volumeWrites.size();
    EXPECT_EQ(writes, 3u);
    cal.request();
    steps(5); // the request is taken up; Volume stays while the window fills
    EXPECT_FALSE(cal.gliding);
    EXPECT_EQ(io.volumeWrites.size(), writes);
    EXPECT_EQ(io.vol, held);
    EXPECT_EQ(cal.measurementIndex, 0);
    ASSERT_TRUE(step()); // the new first window closes
    EXPECT_TRUE(cal.gliding);
    EXPECT_EQ(cal.measurementIndex, 0);
    EXPECT_EQ(io.volumeWrites.size(), writes + 1);
    EXPECT_NEAR(cal.glideValue - cal.glideStep, held, 1e-6); // started from where Volume stood
}

TEST_F(Calibration, RepeatedRequestsNeverLetAWindowClose)
{
    io.input = 0.5f;
    io.output = 1.0f;
    for (int i = 0; i < 50; ++i) {
        cal.request(); // a drag reports a step every refresh
        ASSERT_TRUE(step());
    }
    EXPECT_TRUE(io.volumeWrites.empty());
    steps(5); // the last request's window closes five refreshes later
    EXPECT_EQ(io.volumeWrites.size(), 1u);
}

} // namespace
