// The plug-in's editor in a real X window: the built binary loaded through
// its entry point by the recording test host, a parent window of the host's
// own on a private Xvfb server, xdotool as the user's mouse.
#include "editor/controlsgui_editor.h"
#include "shell/vst_editor.h"
#include "vst2/host.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

using vst2host::Host;
using vst2host::Library;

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
        Host::startUp(effect, 48000.0f, 512);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 700, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override
    {
        if (effect) {
            Host::dispatch(effect, effEditClose);
            Host::shutDown(effect);
        }
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    bool openEditor()
    {
        return Host::dispatch(effect, effEditOpen, 0, 0,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))) == 1;
    }
    void idle() { Host::dispatch(effect, effEditIdle); }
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
    Window child()
    {
        Window root = 0, up = 0, *kids = nullptr;
        unsigned int n = 0;
        Window w = 0;
        if (XQueryTree(display, parent, &root, &up, &kids, &n) && n == 1)
            w = kids[0];
        if (kids)
            XFree(kids);
        return w;
    }
    // Runs a command while idling the editor, as a host keeps doing.
    int run(const std::vector<std::string>& argv)
    {
        return kvtest::runProgram(argv, "", nullptr, 10000, [this] { idle(); });
    }
    // The editor object, reached through the record as white-box tests do.
    kv::ControlsguiEditor* editor()
    {
        auto* object = static_cast<AudioEffect*>(effect->object);
        return &static_cast<kv::VstEditor*>(object->getEditor())->editor();
    }
    float param(int i) { return effect->getParameter(effect, i); }
    // The window's pixels in a rectangle, summed with weights by position (a
    // cheap picture hash that tells mirrored pictures apart).
    unsigned long long pixelSum(int x, int y, int w, int h)
    {
        XImage* image = XGetImage(display, child(), x, y, w, h, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        unsigned long long sum = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                sum += (XGetPixel(image, i, j) & 0xffffff) * static_cast<unsigned long long>(i + 1);
        XDestroyImage(image);
        return sum;
    }

    Library library;
    Host host;
    AEffect* effect = nullptr;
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
    const unsigned long long volumeBefore = pixelSum(766, 129, 160, 156);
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
    EXPECT_STREQ(editor()->getReadoutText(), "Input Gain 25.00 dB");
    // The Volume knob's picture moved with it.
    idleFor(50);
    EXPECT_NE(pixelSum(766, 129, 160, 156), volumeBefore);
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
    EXPECT_STREQ(editor()->getReadoutText(), "Grid Left 30.00");
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", w, "860", "19"}), 0); // dry/wet knob
    idleFor(1200);
    EXPECT_STREQ(editor()->getReadoutText(), "Dry 0.0 Wet 100.0 %");
}

TEST_F(PluginWindow, HostAutomationMovesTheKnobFromAnyThread)
{
    ASSERT_TRUE(openEditor());
    idleFor(100);
    const unsigned long long before = pixelSum(608, 417, 160, 156);
    // The host's GUI thread (the one that opened the editor): at once.
    effect->setParameter(effect, 4, 0.1f);
    EXPECT_FLOAT_EQ(editor()->ratioKnob->getValue(), 0.1f);
    idleFor(50);
    const unsigned long long low = pixelSum(608, 417, 160, 156);
    EXPECT_NE(low, before);
    // Automation playback on the host's audio thread: at the next idle.
    std::thread audio([&] { effect->setParameter(effect, 4, 0.95f); });
    audio.join();
    EXPECT_FLOAT_EQ(editor()->ratioKnob->getValue(), 0.1f);
    idleFor(50);
    EXPECT_FLOAT_EQ(editor()->ratioKnob->getValue(), 0.95f);
    EXPECT_NE(pixelSum(608, 417, 160, 156), low);
}

TEST_F(PluginWindow, MetersMoveWithTheSignal)
{
    ASSERT_TRUE(openEditor());
    idleFor(100);
    const unsigned long long quiet = pixelSum(305, 137, 157, 102);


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
    EXPECT_LT(editor()->leftMeter->getValue(), 0.99f); // 1 - gain reduction


    EXPECT_NE(pixelSum(305, 137, 157, 102), quiet);
}

TEST_F(PluginWindow, ScreenshotThroughTheEffectObject)
{
    effect->setParameter(effect, 0, 0.5f);
    const std::string path = testing::TempDir() + "/kv-screenshot.png";
    std::remove(path.c_str());
    // Closed: opened off-screen for the picture and closed again.
    ASSERT_TRUE(editor()->writeScreenshot(path.c_str()));
    EXPECT_EQ(child(), 0u);
    EXPECT_EQ(editor()->getFrame(), nullptr);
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
    ASSERT_TRUE(editor()->writeScreenshot(path.c_str()));
    EXPECT_NE(child(), 0u);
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

} // namespace
