// The editor over an effect port of the test's own, as a wrapper other
// than VST2 drives it. This program links the editor library alone (no
// shell, no VST2 code): that it links at all is half the point.
#include "editor/controlsgui_editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<std::uint32_t> clockMs{50000};
std::uint32_t readClock() { return clockMs.load(); }

// Stores values, serves a meter record the test sets, records what the
// editor asks for in order.
class RecordingPort : public kv::EffectPort {
public:
    RecordingPort()
    {
        for (const kv::ParamInfo& p : kv::kParamTable)
            values[static_cast<std::size_t>(p.index)] = p.defaultValue;
    }
    float getParameter(int index) const override
    {
        return index >= 0 && index < kv::kNumParams ? values[static_cast<std::size_t>(index)]
                                                    : 0.0f;
    }
    void setParameter(int index, float value) override
    {
        if (index >= 0 && index < kv::kNumParams)
            values[static_cast<std::size_t>(index)] = value;
    }
    void setParameterAutomated(int index, float value) override
    {
        setParameter(index, value);
        log.push_back("set " + std::to_string(index));
    }
    void beginEdit(int index) override { log.push_back("begin " + std::to_string(index)); }
    void endEdit(int index) override { log.push_back("end " + std::to_string(index)); }
    kv::MeterRecord meters() const override { return record; }
    void getProgramName(char* text, std::size_t size) const override
    {
        if (text && size)
            *text = '\0';
    }

    std::array<float, kv::kNumParams> values{};
    kv::MeterRecord record;
    std::vector<std::string> log;
};

class PortEditor : public ::testing::Test {
protected:
    PortEditor() { kvgui::setTickSource(readClock); }
    ~PortEditor() override { kvgui::setTickSource(nullptr); }

    RecordingPort port;
    kv::ControlsguiEditor editor{port};
};

TEST_F(PortEditor, GestureAndValueReachThePortInOrder)
{
    port.values[kv::kAutogain] = 0.0f;
    EXPECT_EQ(editor.getWidth(), 1000);
    EXPECT_EQ(editor.getHeight(), 700);
    ASSERT_TRUE(editor.open(nullptr));
    kvgui::CFrame* frame = editor.getFrame();
    ASSERT_NE(frame, nullptr);
    kvgui::CPoint p(155, 212);
    frame->onMouseDown(p, kvgui::CButtonState(kvgui::kLButton));
    for (int dy = 1; dy <= 50; ++dy) {
        kvgui::CPoint q(155, 212 - dy * 2);
        frame->onMouseMoved(q, kvgui::CButtonState(kvgui::kLButton));
    }
    kvgui::CPoint end(155, 112);
    frame->onMouseUp(end, kvgui::CButtonState(kvgui::kLButton));
    EXPECT_NEAR(port.values[kv::kGain], 0.5f, 0.01f);
    ASSERT_GE(port.log.size(), 3u);
    EXPECT_EQ(port.log.front(), "begin 0");
    EXPECT_EQ(port.log.back(), "end 0");
    for (std::size_t i = 1; i + 1 < port.log.size(); ++i)
        EXPECT_EQ(port.log[i], "set 0") << i;
    editor.close();
    EXPECT_EQ(editor.getFrame(), nullptr);
}

TEST_F(PortEditor, ControlsFollowThePortAndMetersItsRecord)
{
    ASSERT_TRUE(editor.open(nullptr));
    // The wrapper stores a value the host sent, then tells the editor.
    port.values[kv::kRatio] = 0.1f;
    editor.setParameter(kv::kRatio, 0.1f);
    EXPECT_FLOAT_EQ(editor.ratioKnob->getValue(), 0.1f);
    port.record.gainReductionLeft = 0.25f;
    port.record.gainReductionRight = 0.5f;
    clockMs += 1000;
    editor.idle();
    EXPECT_FLOAT_EQ(editor.leftMeter->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(editor.rightMeter->getValue(), 0.5f);
    EXPECT_TRUE(port.log.empty()); // following the host reports nothing back
    editor.close();
}

TEST_F(PortEditor, ModalWaitRunsTheWrappersIdle)
{
    int hostIdles = 0;
    editor.setModalIdle([&] { ++hostIdles; });
    ASSERT_TRUE(editor.open(nullptr));
    editor.doIdleStuff();
    EXPECT_EQ(hostIdles, 1);
    editor.close();
    editor.doIdleStuff(); // closed: the host still idles, nothing is drawn
    EXPECT_EQ(hostIdles, 2);
}

} // namespace
