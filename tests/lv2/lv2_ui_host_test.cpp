// The LV2 UI binary as a host drives it: loaded from the built bundle,
// reached through lv2ui_descriptor, instantiated inside a window of our own
// on a private X server, fed port events and idled; xdotool is the mouse.
// What the UI sends back is recorded from its write_function and touch.
#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <lv2/ui/ui.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kUri = "https://brindlewave.io/plugins/kestrovalin";

struct Write {
    uint32_t port;
    float value;
};
struct Touch {
    uint32_t port;
    bool grabbed;
};

class UiHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = dlopen((std::string(KV_LV2_BUNDLE) + "/kestrovalin_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto fn = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(lib, "lv2ui_descriptor"));
        ASSERT_NE(fn, nullptr);
        desc = fn(0);
        ASSERT_NE(desc, nullptr);
        if (!kvtest::xServerRunning())
            GTEST_SKIP() << kvtest::xServerProblem();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 700, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        touchFeature.handle = this;
        touchFeature.touch = [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
            static_cast<UiHost*>(h)->touches.push_back({port, grabbed});
        };
        resizeFeature.handle = this;
        resizeFeature.ui_resize = [](LV2UI_Feature_Handle h, int w, int hgt) {
            static_cast<UiHost*>(h)->resized = {w, hgt};
            return 0;
        };
    }
    void TearDown() override
    {
        closeUi();
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        if (lib)
            dlclose(lib);
    }

    static void writeFn(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        auto* self = static_cast<UiHost*>(c);
        ASSERT_EQ(size, sizeof(float));
        ASSERT_EQ(format, 0u);
        float v;
        std::memcpy(&v, buffer, sizeof v);
        self->writes.push_back({port, v});
    }

    LV2UI_Handle openUi(bool withParent = true, bool withTouch = true, const char* pluginUri = kUri)
    {
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        LV2_Feature touchF = {LV2_UI__touch, &touchFeature};
        LV2_Feature resizeF = {LV2_UI__resize, &resizeFeature};
        LV2_Feature idleF = {LV2_UI__idleInterface, nullptr};
        std::vector<const LV2_Feature*> f = {&resizeF, &idleF};
        if (withParent)
            f.push_back(&parentFeature);
        if (withTouch)
            f.push_back(&touchF);
        f.push_back(nullptr);
        widget = nullptr;
        handle = desc->instantiate(desc, pluginUri, KV_LV2_BUNDLE, &UiHost::writeFn, this, &widget, f.data());
        if (handle) {
            idleIface = static_cast<const LV2UI_Idle_Interface*>(desc->extension_data(LV2_UI__idleInterface));
            // A host sends every control's value once the UI exists.
            for (uint32_t i = 0; i < 11; ++i)
                portEvent(i, defaults[i]);
        }
        return handle;
    }
    void closeUi()
    {
        if (handle)
            desc->cleanup(handle);
        handle = nullptr;
    }
    void portEvent(uint32_t port, float value) { desc->port_event(handle, port, sizeof value, 0, &value); }
    void idleFor(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (int n = 0; n < 5 || std::chrono::steady_clock::now() < end; ++n) {
            ASSERT_EQ(idleIface->idle(handle), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Window uiWindow() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(widget)); }
    int run(const std::vector<std::string>& argv)
    {
        return kvtest::runProgram(argv, "", nullptr, 10000, [this] { idleIface->idle(handle); });
    }
    // A drag on the Gain knob by `dy` pixels (up is negative).
    int dragGain(int dy)
    {
        const std::string w = std::to_string(uiWindow());
        return run({"xdotool", "mousemove", "--window", w, "155", "250", "mousedown", "1", "mousemove", "--window", w,
                    "155", std::to_string(250 + dy / 2), "mousemove", "--window", w, "155", std::to_string(250 + dy),
                    "mouseup", "1"});
    }
    // A cheap picture hash of the window's pixels in a rectangle.
    unsigned long long pixels(int x, int y, int w, int h)
    {
        XImage* img = XGetImage(display, uiWindow(), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                AllPlanes, ZPixmap);
        if (!img)
            return 0;
        unsigned long long sum = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                sum += (XGetPixel(img, i, j) & 0xffffff) * static_cast<unsigned long long>(1 + i + 7 * j);
        XDestroyImage(img);
        return sum;
    }
    std::vector<Write> writesTo(uint32_t port) const
    {
        std::vector<Write> out;
        for (const Write& w : writes)
            if (w.port == port)
                out.push_back(w);
        return out;
    }

    void* lib = nullptr;
    const LV2UI_Descriptor* desc = nullptr;
    Display* display = nullptr;
    Window parent = 0;
    LV2_Feature parentFeature{};
    LV2UI_Touch touchFeature{};
    LV2UI_Resize resizeFeature{};
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleIface = nullptr;
    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::pair<int, int> resized{0, 0};
    // The ports' defaults as the bundle's description gives them.
    const float defaults[11] = {0.0f, 0.0f, 1.2024405f, 0.43058836f, 0.8f, 0.3f, 0.3f, 100.0f, 1.0f, 1.0f, 0.0f};
};

TEST_F(UiHost, DescribesItselfAndRefusesWhatItCannotServe)
{
    EXPECT_EQ(std::string(desc->URI), std::string(kUri) + "#ui");
    auto fn = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(lib, "lv2ui_descriptor"));
    EXPECT_EQ(fn(1), nullptr);
    EXPECT_NE(desc->extension_data(LV2_UI__idleInterface), nullptr);
    EXPECT_EQ(desc->extension_data("http://example.org/none"), nullptr);
    // Another plug-in's URI, or no window to live in: no instance.
    EXPECT_EQ(openUi(true, true, "http://example.org/other"), nullptr);
    EXPECT_EQ(openUi(false), nullptr);
}

TEST_F(UiHost, EmbedsInTheParentAndTellsItsSize)
{
    ASSERT_NE(openUi(), nullptr);
    ASSERT_NE(widget, nullptr);
    Window root = 0, up = 0, *kids = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(display, uiWindow(), &root, &up, &kids, &n));
    if (kids)
        XFree(kids);
    EXPECT_EQ(up, parent);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, uiWindow(), &a));
    EXPECT_EQ(a.width, 1000);
    EXPECT_EQ(a.height, 700);
    EXPECT_EQ(resized, std::make_pair(1000, 700));
    idleFor(100);
    EXPECT_TRUE(writes.empty()) << "the UI wrote port " << writes.front().port << " unasked";
}

// A drag is one touch gesture on port 0 with the values in dB inside it;
// AutoGain (on by default) lowers Volume by the same amount.
TEST_F(UiHost, DragWritesGainInDecibelsInsideATouchGesture)
{
    if (!kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_NE(openUi(), nullptr);
    idleFor(100);
    ASSERT_EQ(dragGain(-100), 0); // half the range in linear mode
    idleFor(200);
    const std::vector<Write> gain = writesTo(0);
    ASSERT_FALSE(gain.empty());
    EXPECT_NEAR(gain.back().value, 25.0f, 1e-3f);
    for (const Write& w : gain) {
        EXPECT_GE(w.value, 0.0f);
        EXPECT_LE(w.value, 50.0f);
    }
    const std::vector<Write> volume = writesTo(1);
    ASSERT_FALSE(volume.empty());
    EXPECT_NEAR(volume.back().value, -25.0f, 1e-3f);
    ASSERT_GE(touches.size(), 2u);
    EXPECT_EQ(touches.front().port, 0u);
    EXPECT_TRUE(touches.front().grabbed);
    bool released = false;
    for (const Touch& t : touches)
        released = released || (t.port == 0 && !t.grabbed);
    EXPECT_TRUE(released);
    EXPECT_EQ(touches.back().grabbed, false);

    // The host echoes the values back: nothing more is written.
    const std::size_t count = writes.size();
    for (const Write& w : std::vector<Write>(writes))
        portEvent(w.port, w.value);
    idleFor(100);
    EXPECT_EQ(writes.size(), count);
}

// A value from the host moves the control: a drag then starts from there.
TEST_F(UiHost, PortEventsMoveTheControls)
{
    if (!kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_NE(openUi(true, false), nullptr);
    portEvent(9, 0.0f);  // AutoGain off: the drag moves Gain alone
    portEvent(0, 40.0f); // Gain at 40 dB (0.8)
    idleFor(100);
    ASSERT_EQ(dragGain(20), 0); // 20 pixels down: 0.1 lower
    idleFor(200);
    const std::vector<Write> gain = writesTo(0);
    ASSERT_FALSE(gain.empty());
    EXPECT_NEAR(gain.back().value, 35.0f, 1e-3f);
    EXPECT_TRUE(writesTo(1).empty());
    EXPECT_TRUE(touches.empty()); // the host offered no touch
}

// The needle follows the gain-reduction port; hostile events change nothing.
TEST_F(UiHost, MeterPortMovesTheNeedle)
{
    ASSERT_NE(openUi(), nullptr);
    portEvent(15, 0.0f);
    idleFor(200);
    const unsigned long long rest = pixels(305, 137, 157, 102);
    portEvent(15, 12.0f); // 12 dB of reduction on the left
    idleFor(200);
    const unsigned long long moved = pixels(305, 137, 157, 102);
    EXPECT_NE(rest, moved);
    // Back at rest, the same picture.
    portEvent(15, 0.0f);
    idleFor(200);
    EXPECT_EQ(pixels(305, 137, 157, 102), rest);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double d = 1.0;
    desc->port_event(handle, 0, sizeof d, 0, &d);    // wrong size
    desc->port_event(handle, 0, sizeof(float), 7, &d); // another protocol
    desc->port_event(handle, 0, sizeof(float), 0, nullptr);
    portEvent(99, 1.0f);
    portEvent(15, nan);
    portEvent(0, nan);
    portEvent(0, 1e30f);
    idleFor(100);
    EXPECT_TRUE(writes.empty());
}

// LOAD and SAVE through the system's file dialog (a stand-in zenity on
// PATH answers with a file name): the same .kvx text as the VST2 editor's,
// read into the ports on their own scales, and written back unchanged.
TEST_F(UiHost, LoadAndSaveExchangeThePresetText)
{
    if (!kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "no xdotool";
    char tmpl[] = "/tmp/kv-lv2-ui-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string text = "Kestrovalin 010000\n"
                             "InGain 0.5000000000\n"
                             "OutGain 0.6999999881\n"
                             "Atk 0.2500000000\n"
                             "Rls 0.4000000060\n"
                             "Ratio 0.3000000119\n"
                             "LGrid 0.5000000000\n"
                             "RGrid 0.5000000000\n"
                             "DryWetMix 0.5000000000\n"
                             "ON 1.0000000000\n"
                             "AG 0.0000000000\n"
                             "SC 1.0000000000\n";
    auto writeFile = [](const std::string& path, const std::string& body) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(body.c_str(), f);
        std::fclose(f);
    };
    auto readFile = [](const std::string& path) {
        std::string out;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            std::fclose(f);
        }
        return out;
    };
    writeFile(dir + "/in.kvx", text);
    ASSERT_EQ(system(("mkdir -p " + dir + "/bin " + dir + "/data").c_str()), 0);
    writeFile(dir + "/bin/zenity", "#!/bin/sh\n"
                                   "case \"$*\" in *--save*) echo \"$KV_SAVE_TO\" ;; *) echo \"$KV_LOAD_FROM\" ;; esac\n");
    ASSERT_EQ(chmod((dir + "/bin/zenity").c_str(), 0755), 0);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    const char* oldData = getenv("XDG_DATA_HOME");
    const std::string savedData = oldData ? oldData : "";
    setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("KV_LOAD_FROM", (dir + "/in.kvx").c_str(), 1);
    setenv("KV_SAVE_TO", (dir + "/out.kvx").c_str(), 1);

    ASSERT_NE(openUi(), nullptr);
    idleFor(100);
    const std::string w = std::to_string(uiWindow());
    EXPECT_EQ(run({"xdotool", "mousemove", "--window", w, "390", "20", "click", "1"}), 0); // LOAD
    idleFor(200);
    // The ports as the host gets them, on their own scales.
    const std::vector<std::pair<uint32_t, float>> expected = {
        {0, 25.0f}, {1, -15.0f}, {4, 0.3f}, {5, 0.5f}, {6, 0.5f}, {7, 50.0f}, {8, 1.0f}, {9, 0.0f}, {10, 2.0f}};
    for (const auto& [port, value] : expected) {
        const std::vector<Write> got = writesTo(port);
        ASSERT_FALSE(got.empty()) << "port " << port << " not written";
        EXPECT_NEAR(got.back().value, value, 1e-4f) << "port " << port;
    }
    EXPECT_EQ(run({"xdotool", "mousemove", "--window", w, "445", "20", "click", "1"}), 0); // SAVE
    idleFor(200);
    EXPECT_EQ(readFile(dir + "/out.kvx"), text);

    setenv("PATH", oldPath.c_str(), 1);
    if (oldData)
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    closeUi();
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Hosts open and close the UI as the user does, many times.
TEST_F(UiHost, OpensAndClosesRepeatedly)
{
    for (int i = 0; i < 25; ++i) {
        ASSERT_NE(openUi(), nullptr) << "round " << i;
        idleFor(i % 5 == 0 ? 50 : 0);
        portEvent(16, static_cast<float>(i));
        closeUi();
    }
    XSync(display, False);
    Window root = 0, up = 0, *kids = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(display, parent, &root, &up, &kids, &n));
    if (kids)
        XFree(kids);
    EXPECT_EQ(n, 0u) << "windows left in the parent";
}

} // namespace
