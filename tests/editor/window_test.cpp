// The plug-in's editor in a real X window: the built binary loaded through
// its entry point by the recording test host, a parent window of the host's
// own on a private Xvfb server, xdotool as the user's mouse. What the
// picture does not show (the readout's text, a control's position, the
// meter readings) is asked through the plug-in's private request, as our
// tools ask it: nothing here knows the effect's or the editor's classes.
#include "host_window.h"
#include "resources/panel_layout.h"
#include "shell/private_request.h"
#include "vst2/host.h"
#include "x_relay.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

using vst2host::Host;
using vst2host::Library;
namespace rq = kv::request;

namespace {

int openFds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

class PluginWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::xServerRunning())
            GTEST_SKIP() << kvtest::xServerProblem();
        std::string error;
        ASSERT_TRUE(library.open(KV_PLUGIN_PATH, error)) << error;
        effect = host.instantiate(library.entry());
        ASSERT_NE(effect, nullptr);
        rq::IdentifyRecord id{};
        id.size = sizeof id;
        ASSERT_EQ(ask(rq::kOpIdentify, &id), rq::kPrivateAnswer);
        ASSERT_EQ(id.version, rq::kPrivateVersion);
        ASSERT_STREQ(id.product, rq::kPrivateProduct);
        Host::startUp(effect, 48000.0f, 512);
        window.emplace();
        display = window->display;
        parent = window->parent;
        ASSERT_TRUE(window->ok());
    }
    void TearDown() override
    {
        if (effect) {
            Host::dispatch(effect, effEditClose);
            Host::shutDown(effect);
        }
        window.reset();
    }

    bool openEditor()
    {
        return Host::dispatch(effect, effEditOpen, 0, 0,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))) == 1;
    }
    void idle() { Host::dispatch(effect, effEditIdle); }
    // Idles until done() holds, at most ms; true if it did.
    bool idleUntil(const std::function<bool()>& done, int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            idle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // One 512-frame block of a 200 Hz tone at the given peak (48 kHz).
    void play(float peak)
    {
        std::vector<float> l(512), r(512), ol(512), orr(512);
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        for (int k = 0; k < 512; ++k, ++played)
            l[k] = r[k] = peak * std::sin(2.0f * 3.14159265f * 200.0f * static_cast<float>(played) / 48000.0f);
        effect->processReplacing(effect, in, out, 512);
    }
    // Idles for ms while the host plays the tone: a block before each idle.
    void idlePlaying(int ms, float peak)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            play(peak);
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Host calls of the edit gestures since the last clearCalls: opcode,
    // index and (for automation) value.
    struct Edit {
        VstInt32 opcode, index;
        float value;
        bool operator==(const Edit&) const = default;
    };
    std::vector<Edit> edits()
    {
        std::vector<Edit> out;
        for (const vst2host::HostCall& c : host.calls())
            if (c.opcode == audioMasterBeginEdit || c.opcode == audioMasterEndEdit ||
                c.opcode == audioMasterAutomate)
                out.push_back({c.opcode, c.index, c.opcode == audioMasterAutomate ? c.opt : 0.0f});
        return out;
    }
    int count(VstInt32 opcode)
    {
        int n = 0;
        for (const vst2host::HostCall& c : host.calls())
            n += c.opcode == opcode;
        return n;
    }
    // xdotool with the pointer moved onto (x, y) of the editor's window first.
    int xdotoolAt(int x, int y, std::vector<std::string> then)
    {
        std::vector<std::string> argv{"xdotool", "mousemove", "--window", std::to_string(child()),
                                      std::to_string(x), std::to_string(y)};
        argv.insert(argv.end(), then.begin(), then.end());
        return run(argv);
    }
    // Idles for ms, and at least five times (the first idle after the first
    // open may wait for the images to be decoded).
    void idleFor(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (int n = 0; n < 5 || std::chrono::steady_clock::now() < end; ++n) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The editor's own window: the one child of our parent window.
    Window child() { return window->child(); }
    // Runs a command while idling the editor, as a host keeps doing.
    int run(const std::vector<std::string>& argv)
    {
        return kvtest::runProgram(argv, "", nullptr, 10000, [this] { idle(); });
    }
    VstIntPtr ask(VstIntPtr opcode, void* record)
    {
        return Host::dispatch(effect, effVendorSpecific, rq::kPrivateTag, opcode, record);
    }
    // The text of the editor's readout line.
    std::string readout()
    {
        rq::ReadoutRecord r{};
        r.size = sizeof r;
        if (ask(rq::kOpReadout, &r) != rq::kPrivateAnswer)
            return "(not answered)";
        return r.text;
    }
    // The position the control of parameter `index` shows; NaN when the
    // plug-in did not answer (no open editor, no such control).
    float shown(int index)
    {
        rq::ControlRecord r{};
        r.size = sizeof r;
        r.index = index;
        r.value = std::nanf("");
        return ask(rq::kOpControl, &r) == rq::kPrivateAnswer ? r.value : std::nanf("");
    }
    rq::MeterRecord meters()
    {
        rq::MeterRecord m{};
        m.size = sizeof m;
        EXPECT_EQ(ask(rq::kOpMeters, &m), rq::kPrivateAnswer);
        return m;
    }
    // Draws the editor into a PNG file through the private request.
    bool screenshot(const std::string& path)
    {
        rq::ScreenshotRecord r{};
        r.size = sizeof r;
        std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
        return ask(rq::kOpScreenshot, &r) == rq::kPrivateAnswer;
    }
    float param(int i) { return effect->getParameter(effect, i); }
    // The window's pixels in a rectangle, summed with weights by position (a
    // cheap picture hash that tells mirrored pictures apart).
    unsigned long long pixelSum(int x, int y, int w, int h) { return window->pixelSum(x, y, w, h); }
    // The same over one frame of a control of the panel.
    unsigned long long pixelSum(const kv::panel::Placement& at)
    {
        const kv::panel::ImageFormat& image = kv::panel::imageFormat(at.imageId);
        return pixelSum(at.x, at.y, image.width, image.frameHeight);
    }

    Library library;
    Host host;
    AEffect* effect = nullptr;
    long played = 0;
    std::optional<kvtest::HostWindow> window;
    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(PluginWindow, OpensInTheHostWindowWithItsSize)
{
    ERect* rect = nullptr;
    ASSERT_EQ(Host::dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 1000);
    EXPECT_EQ(rect->bottom - rect->top, 700);
    ASSERT_TRUE(openEditor());
    idleFor(100);
    const Window w = child();
    ASSERT_NE(w, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
    EXPECT_EQ(a.width, 1000);
    EXPECT_EQ(a.height, 700);
    EXPECT_EQ(a.map_state, IsViewable);
    // The picture is there: the knob area is not the plain background colour.
    int lit = 0;
    XImage* image = XGetImage(display, w, 75, 134, 160, 156, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int j = 0; j < 156; ++j)
        for (int i = 0; i < 160; ++i)
            lit += (XGetPixel(image, i, j) & 0xff) > 0x40;
    XDestroyImage(image);
    EXPECT_GT(lit, 160 * 156 / 4);
    Host::dispatch(effect, effEditClose);
    EXPECT_EQ(child(), 0u);
}

TEST_F(PluginWindow, DraggingGainReportsTheEditAndCompensatesVolume)
{
    if (!kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_EQ(param(9), 1.0f); // AutoGain on by default
    ASSERT_EQ(param(0), 0.0f);
    ASSERT_EQ(param(1), 1.0f);
    ASSERT_TRUE(openEditor());
    idleFor(100);
    const unsigned long long volumeBefore = pixelSum(kv::panel::kVolume);
    const std::string w = std::to_string(child());
    host.clearCalls();
    // 100 pixels up on the Gain knob: half the range in linear mode.
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", w, "155", "250", "mousedown", "1",
                   "mousemove", "--window", w, "155", "200", "mousemove", "--window", w, "155",
                   "150", "mouseup", "1"}),
              0);
    idleFor(200);
    EXPECT_NEAR(param(0), 0.5f, 1e-5f);
    EXPECT_NEAR(param(1), 0.5f, 1e-5f); // lowered by the same rise

    std::vector<std::pair<VstInt32, VstInt32>> calls;
    for (const vst2host::HostCall& c : host.calls())
        if (c.opcode == audioMasterBeginEdit || c.opcode == audioMasterEndEdit ||
            c.opcode == audioMasterAutomate)
            calls.emplace_back(c.opcode, c.index);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), std::make_pair(VstInt32{audioMasterBeginEdit}, 0));
    EXPECT_EQ(calls.back(), std::make_pair(VstInt32{audioMasterEndEdit}, 0));
    int gainSteps = 0, volumeSteps = 0;
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i].first, audioMasterAutomate);
        gainSteps += calls[i].second == 0;
        volumeSteps += calls[i].second == 1;
    }
    EXPECT_GE(gainSteps, 1); // the kit may merge the motion events of a fast drag
    EXPECT_EQ(volumeSteps, gainSteps); // each rise of Gain lowers Volume first
    EXPECT_EQ(readout(), "Input Gain 25.00 dB");
    // The Volume knob's picture moved with it.
    idleFor(50);
    EXPECT_NE(pixelSum(kv::panel::kVolume), volumeBefore);
}

TEST_F(PluginWindow, PointerRestingOnAControlNamesIt)
{
    if (!kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(openEditor());
    idleFor(100);
    const std::string w = std::to_string(child());
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", w, "250", "345"}), 0); // left grid
    idleFor(1200); // the check runs at most once a second
    EXPECT_EQ(readout(), "Grid Left 30.00");
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", w, "860", "19"}), 0); // dry/wet knob
    idleFor(1200);
    EXPECT_EQ(readout(), "Dry 0.0 Wet 100.0 %");
}

TEST_F(PluginWindow, HostAutomationMovesTheKnobFromAnyThread)
{
    ASSERT_TRUE(openEditor());
    idleFor(100);
    const unsigned long long before = pixelSum(kv::panel::kRatio);
    // The host's GUI thread (the one that opened the editor): at once.
    effect->setParameter(effect, 4, 0.1f);
    EXPECT_FLOAT_EQ(shown(4), 0.1f);
    idleFor(50);
    const unsigned long long low = pixelSum(kv::panel::kRatio);
    EXPECT_NE(low, before);
    // Automation playback on the host's audio thread: at the next idle.
    std::thread audio([&] { effect->setParameter(effect, 4, 0.95f); });
    audio.join();
    EXPECT_FLOAT_EQ(param(4), 0.95f);
    EXPECT_FLOAT_EQ(shown(4), 0.1f);
    idleFor(50);
    EXPECT_FLOAT_EQ(shown(4), 0.95f);
    EXPECT_NE(pixelSum(kv::panel::kRatio), low);
}

TEST_F(PluginWindow, MetersMoveWithTheSignal)
{
    ASSERT_TRUE(openEditor());
    idleFor(100);
    const unsigned long long quiet = pixelSum(kv::panel::kLeftMeter);


    // A loud block through the compressor at high gain.
    effect->setParameter(effect, 0, 0.8f);
    std::vector<float> l(512), r(512), ol(512), orr(512);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    for (int block = 0; block < 40; ++block) {
        for (int k = 0; k < 512; ++k)
            l[k] = r[k] = 0.8f * std::sin(0.05f * static_cast<float>(block * 512 + k));
        effect->processReplacing(effect, in, out, 512);
    }
    idleFor(150);
    EXPECT_GT(meters().gainReductionLeft, 0.01f); // a quarter of a dB and more


    EXPECT_NE(pixelSum(kv::panel::kLeftMeter), quiet);
}

TEST_F(PluginWindow, ScreenshotThroughThePrivateRequest)
{
    effect->setParameter(effect, 0, 0.5f);
    // A name of this run's own: other test runs may share the folder.
    const std::string path =
        testing::TempDir() + "/kv-screenshot-" + std::to_string(getpid()) + ".png";
    std::remove(path.c_str());
    // Closed: opened off-screen for the picture and closed again (no window
    // in the host's, no control left to answer for).
    ASSERT_TRUE(screenshot(path));
    EXPECT_EQ(child(), 0u);
    EXPECT_TRUE(std::isnan(shown(0)));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char header[24] = {};
    EXPECT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(header + 1, "PNG", 3), 0);
    const unsigned width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
    const unsigned height = (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23];
    EXPECT_EQ(width, 1000u);
    EXPECT_EQ(height, 700u);
    // Open: the window stays.
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(screenshot(path));
    EXPECT_NE(child(), 0u);
    EXPECT_FLOAT_EQ(shown(0), 0.5f);
    std::remove(path.c_str());
}

TEST_F(PluginWindow, TwoHundredOpenCloseCycles)
{
    ASSERT_TRUE(openEditor());
    idleFor(50);
    Host::dispatch(effect, effEditClose);
    const int fds = openFds();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(openEditor());
        idle();
        idle();
        effect->setParameter(effect, i % 11, 0.5f);
        Host::dispatch(effect, effEditClose);
    }
    EXPECT_EQ(openFds(), fds);
    EXPECT_EQ(child(), 0u);
}

// ------------------------------------------------------- SIDECHAIN lever

constexpr int kLeverX = 782, kLeverY = 440, kLeverW = 120, kLeverH = 127;

TEST_F(PluginWindow, LeverShowsTheFilterPositionInUse)
{
    ASSERT_TRUE(openEditor());
    idleFor(100);
    auto picture = [&](float v) {
        effect->setParameter(effect, 10, v);
        idleFor(30);
        return pixelSum(kLeverX, kLeverY, kLeverW, kLeverH);
    };
    // The three positions' pictures: OFF, 100 (150 Hz shelf), 200 (300 Hz).
    const unsigned long long positions[3] = {picture(0.0f), picture(0.5f), picture(1.0f)};
    ASSERT_NE(positions[0], positions[1]);
    ASSERT_NE(positions[1], positions[2]);
    ASSERT_NE(positions[0], positions[2]);
    // The filter's rule, trunc(2v + 0.49): 0.3 works the 150 Hz shelf and
    // 0.8 the 300 Hz one, and the lever says so.
    const struct {
        float value;
        int position;
    } cases[] = {{0.0f, 0}, {0.24f, 0}, {0.26f, 1}, {0.3f, 1}, {0.5f, 1},
                 {0.74f, 1}, {0.76f, 2}, {0.8f, 2}, {1.0f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(picture(c.value), positions[c.position]) << c.value;
}

TEST_F(PluginWindow, LeverClickStepsToTheNextPositionAndDragsStillWork)
{
    if (!kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "no xdotool";
    effect->setParameter(effect, 9, 0.0f); // AutoGain off: only the lever reports
    ASSERT_TRUE(openEditor());
    idleFor(100);
    ASSERT_EQ(param(10), 0.0f);
    for (float next : {0.5f, 1.0f, 0.0f}) {
        host.clearCalls();
        ASSERT_EQ(xdotoolAt(842, 503, {"click", "1"}), 0);
        ASSERT_TRUE(idleUntil([&] { return count(audioMasterEndEdit) == 1; })) << next;
        EXPECT_EQ(param(10), next);
        EXPECT_EQ(edits(), (std::vector<Edit>{{audioMasterBeginEdit, 10, 0.0f},
                                              {audioMasterAutomate, 10, next},
                                              {audioMasterEndEdit, 10, 0.0f}}))
            << next;
    }
    // A drag 100 pixels up moves the value half the range, as on a knob.
    host.clearCalls();
    ASSERT_EQ(xdotoolAt(842, 530, {"mousedown", "1", "mousemove", "--window",
                                   std::to_string(child()), "842", "480", "mousemove",
                                   "--window", std::to_string(child()), "842", "430",
                                   "mouseup", "1"}),
              0);
    ASSERT_TRUE(idleUntil([&] { return count(audioMasterEndEdit) == 1; }));
    EXPECT_NEAR(param(10), 0.5f, 1e-5f);
    const std::vector<Edit> drag = edits();
    ASSERT_GE(drag.size(), 3u);
    EXPECT_EQ(drag.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(drag.back().opcode, audioMasterEndEdit);
    for (const Edit& e : drag)
        EXPECT_EQ(e.index, 10);
}

// ----------------------------------------------- reset to the default

TEST_F(PluginWindow, ControlClickAndDoubleClickResetToTheParameterDefault)
{
    if (!kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(openEditor());
    idleFor(100);
    const struct {
        const char* what;
        int index, x, y;
        float start, defaultValue;
        bool doubleClickResets; // knobs; the lever and buttons take two clicks
    } cases[] = {
        {"Gain", 0, 155, 212, 0.7f, 0.0f, true},
        {"Attack", 2, 155, 502, 0.9f, 0.2f, true},
        {"Ratio", 4, 688, 495, 0.1f, 0.8f, true},
        {"LeftGrid", 5, 248, 345, 0.9f, 0.3f, true},
        {"Dry-Wet", 7, 866, 19, 0.3f, 1.0f, true},
        {"Sidechain", 10, 842, 503, 1.0f, 0.0f, false},
        {"Power", 8, 494, 529, 0.0f, 1.0f, false},
    };
    for (const auto& c : cases) {
        for (bool doubleClick : {false, true}) {
            if (doubleClick && !c.doubleClickResets)
                continue;
            SCOPED_TRACE(std::string(c.what) + (doubleClick ? " double-click" : " Control+click"));
            effect->setParameter(effect, c.index, c.start);
            idleFor(350); // the last press is too long ago to pair with the next

            host.clearCalls();
            if (doubleClick)
                ASSERT_EQ(xdotoolAt(c.x, c.y, {"click", "--repeat", "2", "--delay", "60", "1"}), 0);
            else
                ASSERT_EQ(xdotoolAt(c.x, c.y, {"keydown", "ctrl", "click", "1", "keyup", "ctrl"}), 0);
            const int gestures = doubleClick ? 2 : 1;
            ASSERT_TRUE(idleUntil([&] { return count(audioMasterEndEdit) == gestures; }));
            EXPECT_FLOAT_EQ(param(c.index), c.defaultValue);
            std::vector<Edit> expected{{audioMasterBeginEdit, c.index, 0.0f},
                                       {audioMasterAutomate, c.index, c.defaultValue},
                                       {audioMasterEndEdit, c.index, 0.0f}};
            if (doubleClick) // the first press is a knob press that moved nothing
                expected.insert(expected.begin(), {{audioMasterBeginEdit, c.index, 0.0f},
                                                   {audioMasterEndEdit, c.index, 0.0f}});
            EXPECT_EQ(edits(), expected);
        }
    }
}

// ------------------------------------------------------------- AutoGain

TEST_F(PluginWindow, AutoGainOffStopsTheRunningGlideAtOnce)
{
    if (!kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "no xdotool";
    effect->setParameter(effect, 1, 0.5f);
    effect->setParameter(effect, 9, 0.0f);
    ASSERT_TRUE(openEditor());
    idleFor(100);
    // AG on: a calibration starts and, with the tone playing, Volume glides.
    ASSERT_EQ(xdotoolAt(496, 407, {"click", "1"}), 0);
    ASSERT_TRUE(idleUntil([&] { return param(9) == 1.0f; }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (param(1) == 0.5f && std::chrono::steady_clock::now() < end)
        idlePlaying(20, 0.5f);
    ASSERT_NE(param(1), 0.5f) << "no glide started";
    // AG off in the middle of the glide (the tone keeps playing).
    host.clearCalls();
    ASSERT_EQ(xdotoolAt(496, 407, {"click", "1"}), 0);
    ASSERT_TRUE(idleUntil([&] { return param(9) == 0.0f; }));
    const float held = param(1);
    idlePlaying(1500, 0.5f);
    EXPECT_EQ(param(1), held);
    // Nothing moved Volume after the switch reported its change.
    bool off = false;
    int volumeAfter = 0;
    for (const vst2host::HostCall& c : host.calls()) {
        if (c.opcode != audioMasterAutomate)
            continue;
        if (c.index == 9)
            off = true;
        else if (off && c.index == 1)
            ++volumeAfter;
    }
    EXPECT_TRUE(off);
    EXPECT_EQ(volumeAfter, 0);
}

// ------------------------------------------------------------ idle cost

TEST_F(PluginWindow, IdleSendsNothingToTheServerUntilANeedleMoves)
{
    edtest::XRelay relay;
    if (!relay.start())
        GTEST_SKIP() << relay.problem();
    // High gain from the start, so that the readout's text for the Gain
    // knob stays the same throughout.
    effect->setParameter(effect, 0, 0.8f);
    {
        edtest::ScopedDisplay through(relay.displayName());
        ASSERT_TRUE(openEditor());
    }
    // The pointer rests on the Gain knob: the readout names it once.
    if (kvtest::haveProgram("xdotool")) {
        ASSERT_EQ(xdotoolAt(155, 212, {}), 0);
    }
    idleFor(1300); // the first picture, exposures, the first hover checks
    // Still meters, a resting pointer: more than a second of idles (a
    // hover check and many meter refreshes) sends not one request.
    relay.resetCount();
    idleFor(1300);
    EXPECT_EQ(relay.sentBytes(), 0u);
    // A loud tone at high gain swings the needles: their pictures go out.
    const unsigned long long still = pixelSum(kv::panel::kLeftMeter);
    relay.resetCount();
    idlePlaying(600, 0.8f);
    EXPECT_GT(meters().gainReductionLeft, 0.01f);
    EXPECT_GT(relay.sentBytes(), 0u);
    EXPECT_NE(pixelSum(kv::panel::kLeftMeter), still);
    // The host stops playing: the readings hold, the needles rest, and
    // idle is silent again.
    idleFor(200);
    relay.resetCount();
    idleFor(600);
    EXPECT_EQ(relay.sentBytes(), 0u);
    Host::dispatch(effect, effEditClose); // while the relay still carries its connection
}

} // namespace
