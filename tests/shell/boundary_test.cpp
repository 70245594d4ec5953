// Edges of the built plug-in that a hostile host or our own tools reach,
// driven through the binary's entry point and dispatcher: the private
// request (identity, meters, screenshot, readout, controls), the accumulating process entry with channel pointers left null,
// key requests with any float, and an editor open that cannot make a window.
#include "shell/private_request.h"
#include "loaded_plugin.h"
#include "vst2/host.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros (None, Bool, ...) would clash with the test framework.
#include <X11/Xlib.h>

using vst2host::Host;
using vst2host::Library;
namespace rq = kv::request;

namespace {

class Boundary : public kvtest::LoadedPlugin {
protected:
    void TearDown() override
    {
        if (effect) {
            Host::dispatch(effect, effEditClose);
            Host::shutDown(effect);
        }
    }
    VstIntPtr ask(VstInt32 tag, VstIntPtr opcode, void* record)
    {
        return Host::dispatch(effect, effVendorSpecific, tag, opcode, record);
    }
};

constexpr VstInt32 kPowerIndex = 8;

} // namespace

TEST_F(Boundary, PrivateRequestAnswersOnlyItsOwnTagOpcodesAndWholeRecords)
{
    // Hosts probe with tags of their own; those, and our unique id used as a
    // tag, answer 0 and leave the record alone.
    for (VstInt32 tag : {0, fourCharCode('P', 'r', 'e', 'S'), fourCharCode('A', 'e', 'C', 's'),
                         static_cast<VstInt32>(0xdeadbef0u), fourCharCode('\0', 'K', 'V', 'X'), -1}) {
        rq::IdentifyRecord id{};
        id.size = sizeof id;
        EXPECT_EQ(ask(tag, rq::kOpIdentify, &id), 0) << tag;
        EXPECT_EQ(id.version, 0) << tag;
        EXPECT_EQ(id.product[0], '\0') << tag;
        rq::ReadoutRecord text{};
        text.size = sizeof text;
        EXPECT_EQ(ask(tag, rq::kOpReadout, &text), 0) << tag;
        rq::ControlRecord control{};
        control.size = sizeof control;
        control.value = -1.0f;
        EXPECT_EQ(ask(tag, rq::kOpControl, &control), 0) << tag;
        EXPECT_EQ(control.value, -1.0f) << tag;
    }
    // An opcode we do not know, even with a whole record of any size: 0,
    // the record left alone.
    for (VstIntPtr opcode : {VstIntPtr(0), VstIntPtr(6), VstIntPtr(-1), VstIntPtr(1) << 40}) {
        EXPECT_EQ(ask(rq::kPrivateTag, opcode, nullptr), 0) << opcode;
        std::vector<std::int32_t> record(2048, 0x55);
        record[0] = static_cast<std::int32_t>(record.size() * sizeof record[0]);
        EXPECT_EQ(ask(rq::kPrivateTag, opcode, record.data()), 0) << opcode;
        for (std::size_t i = 1; i < record.size(); ++i)
            ASSERT_EQ(record[i], 0x55) << opcode << " word " << i;
    }
    // A record shorter than the opcode's (or of no stated size) is not written.
    for (std::int32_t shortBy : {1, 4, 1 << 20}) {
        rq::IdentifyRecord id{};
        id.size = static_cast<std::int32_t>(sizeof id) - shortBy;
        EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpIdentify, &id), 0) << id.size;
        EXPECT_EQ(id.product[0], '\0') << id.size;
        rq::MeterRecord m{};
        m.size = static_cast<std::int32_t>(sizeof m) - shortBy;
        EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpMeters, &m), 0) << m.size;
        rq::ScreenshotRecord shot{};
        shot.size = static_cast<std::int32_t>(sizeof shot) - shortBy;
        std::snprintf(shot.path, sizeof shot.path, "/tmp/kv-boundary-%d-short.png", int(getpid()));
        EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpScreenshot, &shot), 0) << shot.size;
        EXPECT_NE(access(shot.path, F_OK), 0);
        rq::ReadoutRecord text{};
        text.size = static_cast<std::int32_t>(sizeof text) - shortBy;
        EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpReadout, &text), 0) << text.size;
        rq::ControlRecord control{};
        control.size = static_cast<std::int32_t>(sizeof control) - shortBy;
        control.value = -1.0f;
        EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpControl, &control), 0) << control.size;
        EXPECT_EQ(control.value, -1.0f) << control.size;
    }
    for (VstIntPtr opcode : {rq::kOpIdentify, rq::kOpMeters, rq::kOpScreenshot, rq::kOpReadout,
                             rq::kOpControl})
        EXPECT_EQ(ask(rq::kPrivateTag, opcode, nullptr), 0) << opcode;
}

TEST_F(Boundary, PrivateRequestReadsTheReadoutAndTheControlsOfTheOpenEditor)
{
    auto control = [&](std::int32_t index, float& value) {
        rq::ControlRecord r{};
        r.size = sizeof r;
        r.index = index;
        r.value = -1.0f;
        const VstIntPtr answer = ask(rq::kPrivateTag, rq::kOpControl, &r);
        value = r.value;
        return answer;
    };
    // The readout line holds its text while the editor is closed; the
    // controls exist only while it is open.
    rq::ReadoutRecord text{};
    text.size = sizeof text;
    std::memset(text.text, 'x', sizeof text.text);
    ASSERT_EQ(ask(rq::kPrivateTag, rq::kOpReadout, &text), rq::kPrivateAnswer);
    EXPECT_NE(std::memchr(text.text, '\0', sizeof text.text), nullptr);
    float value = 0.0f;
    EXPECT_EQ(control(0, value), 0);
    EXPECT_EQ(value, -1.0f);

    const float set[] = {0.3f, 0.8f, 0.25f, 0.6f, 0.1f, 0.9f, 0.45f, 0.35f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 11; ++i)
        effect->setParameter(effect, i, set[i]);
    ASSERT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, nullptr), 1);
    // A larger record than ours (a later version) is served too.
    struct Larger {
        rq::ReadoutRecord r;
        char more[16];
    } big{};
    big.r.size = sizeof big;
    ASSERT_EQ(ask(rq::kPrivateTag, rq::kOpReadout, &big), rq::kPrivateAnswer);
    EXPECT_STREQ(big.r.text, "---");
    EXPECT_EQ(big.more[0], '\0');
    // Every parameter's control shows its value as opened.
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(control(i, value), rq::kPrivateAnswer) << i;
        EXPECT_FLOAT_EQ(value, set[i]) << i;
    }
    // A host set on the GUI thread moves the control at once.
    effect->setParameter(effect, 4, 0.55f);
    ASSERT_EQ(control(4, value), rq::kPrivateAnswer);
    EXPECT_FLOAT_EQ(value, 0.55f);
    // No parameter, no control.
    for (std::int32_t index : {-1, 11, 12, 1 << 30, static_cast<std::int32_t>(0x80000000u)}) {
        EXPECT_EQ(control(index, value), 0) << index;
        EXPECT_EQ(value, -1.0f) << index;
    }
    // Closed again: no control answers, the readout still does.
    Host::dispatch(effect, effEditClose);
    EXPECT_EQ(control(4, value), 0);
    EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpReadout, &text), rq::kPrivateAnswer);
}

TEST_F(Boundary, PrivateRequestIdentifiesAndReadsTheMeters)
{
    rq::IdentifyRecord id{};
    id.size = sizeof id;
    ASSERT_EQ(ask(rq::kPrivateTag, rq::kOpIdentify, &id), rq::kPrivateAnswer);
    EXPECT_EQ(id.version, rq::kPrivateVersion);
    EXPECT_STREQ(id.product, rq::kPrivateProduct);

    // A loud sine with Gain up compresses: the record shows it. A caller's
    // record larger than ours (a later version) is served too.
    Host::startUp(effect, 48000.0f, 480);
    effect->setParameter(effect, 0, 0.6f);
    std::vector<float> left(480), right(480), outL(480), outR(480);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (int block = 0; block < 200; ++block) {
        for (int k = 0; k < 480; ++k)
            left[k] = right[k] = 0.5f * std::sin(0.05f * static_cast<float>(block * 480 + k));
        effect->processReplacing(effect, in, out, 480);
    }
    struct Larger {
        rq::MeterRecord m;
        float more[4];
    } big{};
    big.m.size = sizeof big;
    ASSERT_EQ(ask(rq::kPrivateTag, rq::kOpMeters, &big), rq::kPrivateAnswer);
    EXPECT_GT(big.m.gainReductionLeft, 0.04f); // over 1 dB
    EXPECT_EQ(big.m.gainReductionLeft, big.m.gainReductionRight); // stereo-linked
    EXPECT_GT(big.m.inputLevel, 0.1f);
    EXPECT_GT(big.m.outputLevel, 0.0f);
    EXPECT_EQ(big.more[0], 0.0f);
}

TEST_F(Boundary, PrivateRequestDrawsTheEditorIntoAFile)
{
    const std::string dir = "/tmp/kv-boundary-" + std::to_string(getpid());
    const std::string path = dir + "-editor.png";
    rq::ScreenshotRecord shot{};
    shot.size = sizeof shot;
    std::snprintf(shot.path, sizeof shot.path, "%s", path.c_str());
    ASSERT_EQ(ask(rq::kPrivateTag, rq::kOpScreenshot, &shot), rq::kPrivateAnswer);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[24] = {};
    EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(std::memcmp(head + 1, "PNG", 3), 0);
    EXPECT_EQ((head[18] << 8) | head[19], 1000);
    EXPECT_EQ((head[22] << 8) | head[23], 700);

    // No terminator within the field, an empty name, a folder that is not there.
    std::memset(shot.path, 'x', sizeof shot.path);
    EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpScreenshot, &shot), 0);
    shot.path[0] = '\0';
    EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpScreenshot, &shot), 0);
    std::snprintf(shot.path, sizeof shot.path, "%s/no/such/folder/editor.png", dir.c_str());
    EXPECT_EQ(ask(rq::kPrivateTag, rq::kOpScreenshot, &shot), 0);
}

TEST_F(Boundary, AccumulatingProcessLeavesNullChannelsAlone)
{
    // Power off: the effect repeats its input, so what each output gains
    // is exactly its input (silence for an input the host left out).
    Host::startUp(effect, 44100.0f, 600);
    effect->setParameter(effect, kPowerIndex, 0.0f);
    constexpr int kFrames = 600; // more than one of the entry's slices
    std::vector<float> inL(kFrames), inR(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        inL[k] = 0.25f * std::sin(0.01f * static_cast<float>(k));
        inR[k] = -0.125f;
    }
    struct Case {
        const char* what;
        bool inputsArray, leftIn, rightIn, outputsArray, leftOut, rightOut;
    } cases[] = {
        {"all channels", true, true, true, true, true, true},
        {"no input array", false, false, false, true, true, true},
        {"left input null", true, false, true, true, true, true},
        {"right input null", true, true, false, true, true, true},
        {"left output null", true, true, true, true, false, true},
        {"right output null", true, true, true, true, true, false},
        {"no output array", true, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        std::vector<float> outL(kFrames, 1.0f), outR(kFrames, 1.0f);
        float* ins[2] = {c.leftIn ? inL.data() : nullptr, c.rightIn ? inR.data() : nullptr};
        float* outs[2] = {c.leftOut ? outL.data() : nullptr, c.rightOut ? outR.data() : nullptr};
        effect->process(effect, c.inputsArray ? ins : nullptr, c.outputsArray ? outs : nullptr,
                        kFrames);
        for (int k = 0; k < kFrames; ++k) {
            const float wantL = c.leftOut ? 1.0f + (c.leftIn ? inL[k] : 0.0f) : 1.0f;
            const float wantR = c.rightOut ? 1.0f + (c.rightIn ? inR[k] : 0.0f) : 1.0f;
            ASSERT_EQ(outL[k], wantL) << c.what << " frame " << k;
            ASSERT_EQ(outR[k], wantR) << c.what << " frame " << k;
        }
    }
}

TEST_F(Boundary, KeyRequestsTakeAnyFloatAsModifiers)
{
    // The off-screen editor, so the keys go all the way to its frame. Under
    // the undefined-behaviour sanitizer a float-to-byte conversion out of
    // range would be reported here.
    ASSERT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, nullptr), 1);
    const float inf = std::numeric_limits<float>::infinity();
    for (float opt : {std::nanf(""), inf, -inf, -1.0f, -0.5f, 255.5f, 256.0f, 1e30f, -1e30f, 8.0f})
        for (VstInt32 op : {effEditKeyDown, effEditKeyUp}) {
            VstIntPtr answer = Host::dispatch(effect, op, 'a', 0, nullptr, opt);
            EXPECT_TRUE(answer == 0 || answer == 1) << op << " " << opt;
        }
    Host::dispatch(effect, effEditClose);
}

TEST_F(Boundary, EditOpenAnswersZeroWhenNoWindowCouldBeMade)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    void* someParent = reinterpret_cast<void*>(std::uintptr_t{0x2a00001});

    // No display to open.
    setenv("DISPLAY", ":65000", 1);
    EXPECT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, someParent), 0);
    Host::dispatch(effect, effEditIdle);
    Host::dispatch(effect, effEditClose);
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");

    if (!kvtest::xServerRunning())
        GTEST_SKIP() << kvtest::xServerProblem();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    // A parent window that does not exist (made and destroyed again).
    Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(x, gone);
    XSync(x, False);
    EXPECT_EQ(Host::dispatch(effect, effEditOpen, 0, 0,
                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(gone))),
              0);
    Host::dispatch(effect, effEditIdle);
    Host::dispatch(effect, effEditClose);

    // A real parent takes the editor.
    Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1000, 700, 0, 0, 0);
    XSync(x, False);
    EXPECT_EQ(Host::dispatch(effect, effEditOpen, 0, 0,
                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))),
              1);
    Host::dispatch(effect, effEditIdle);
    Host::dispatch(effect, effEditClose);
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}
