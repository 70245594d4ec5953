// The kit in real X windows: a private Xvfb server, a test host that makes
// the parent window and drives the editor through the AEffect record,
// xdotool as the user's mouse and keyboard, xclip as the other program on
// the clipboard, zenity as the file dialog.
#include "kit_support.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kvgui;
using namespace kittest;
using vst2host::Host;

namespace {

int run(const std::vector<std::string>& args, std::string* out = nullptr)
{
    return kvtest::runProgram(args, "", out, 10000);
}

bool have(const char* program) { return kvtest::haveProgram(program); }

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

// The test host's side: its own connection and a top-level parent window.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::xServerRunning())
            GTEST_SKIP() << kvtest::xServerProblem();
        useTestResources();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = makeParent();
        effect = host.instantiate(testEntry);
        ASSERT_NE(effect, nullptr);
        Host::dispatch(effect, effSetEditKnobMode, 0, CKnobBase::kLinearMode);
    }
    void TearDown() override
    {
        if (effect) {
            Host::dispatch(effect, effEditClose);
            Host::dispatch(effect, effClose);
        }
        if (display) {
            XCloseDisplay(display);
        }
    }

    Window makeParent()
    {
        Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
        XMapWindow(display, w);
        XSync(display, False);
        return w;
    }

    bool openEditor(Window in)
    {
        return Host::dispatch(effect, effEditOpen, 0, 0,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(in))) == 1;
    }
    TestEditor* editor() { return editorOf(effect); }
    Window child() const
    {
        return static_cast<Window>(
            reinterpret_cast<std::uintptr_t>(editorOf(effect)->getFrame()->getPlatformWindow()));
    }
    std::string childId() const { return std::to_string(child()); }

    // Idles the editor as a host does until done() or the time is up.
    template <typename Done>
    bool idleUntil(Done done, int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Host::dispatch(effect, effEditIdle);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void idleFor(int ms)
    {
        idleUntil([] { return false; }, ms);
    }

    Display* display = nullptr;
    Window parent = 0;
    Host host;
    AEffect* effect = nullptr;
};

TEST_F(WindowTest, EditorOpensAsAChildOfTheHostWindowAndShowsItsPicture)
{
    ASSERT_TRUE(openEditor(parent));
    ASSERT_TRUE(editor()->getFrame()->isWindowed());
    Window root = 0, up = 0, *kids = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(display, child(), &root, &up, &kids, &n));
    if (kids)
        XFree(kids);
    EXPECT_EQ(up, parent);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, child(), &a));
    EXPECT_EQ(a.width, kEditorWidth);
    EXPECT_EQ(a.height, kEditorHeight);
    EXPECT_EQ(a.map_state, IsViewable);

    editor()->knob->setValue(0.5f);
    idleFor(100);
    // The window shows exactly the frame's off-screen picture.
    XImage* image = XGetImage(display, child(), 0, 0, kEditorWidth, kEditorHeight, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    COffscreenContext* picture = editor()->getFrame()->getOffscreenContext();
    int differing = 0;
    for (int y = 0; y < kEditorHeight; ++y)
        for (int x = 0; x < kEditorWidth; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            CColor c = picture->getPixel(x, y);
            if (((p >> 16) & 0xff) != c.red || ((p >> 8) & 0xff) != c.green || (p & 0xff) != c.blue)
                ++differing;
        }
    XDestroyImage(image);
    EXPECT_EQ(differing, 0);
    CColor knobPixel = picture->getPixel(25, 25);
    EXPECT_EQ(knobPixel.green, stripColour(4).green);
}

TEST_F(WindowTest, MouseDragsClicksAndKeysReachTheControlsAndTheHost)
{
    if (!have("xdotool"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(openEditor(parent));
    idleFor(50);
    host.clearCalls();
    const std::string w = childId();
    TestEditor* ed = editor();
    using P = std::pair<VstInt32, VstInt32>;

    // Drag the knob 30 pixels up: +0.15 in linear mode.
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", w, "40", "35", "mousedown", "1", "mousemove",
                   "--window", w, "40", "25", "mousemove", "--window", w, "40", "5", "mouseup", "1"}),
              0);
    ASSERT_TRUE(idleUntil([&] { return host.count(audioMasterEndEdit) == 1; }));
    EXPECT_NEAR(ed->knob->getValue(), 0.65f, 1e-5);
    EXPECT_NEAR(effectOf(effect)->params[0], 0.65f, 1e-5);
    auto calls = editCalls(host);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), (P{audioMasterBeginEdit, 0}));
    EXPECT_EQ(calls.back(), (P{audioMasterEndEdit, 0}));
    for (std::size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i], (P{audioMasterAutomate, 0}));

    // With Shift held, 30 pixels are a tenth of the range.
    host.clearCalls();
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", w, "40", "35", "keydown", "shift",
                   "mousedown", "1", "mousemove", "--window", w, "40", "5", "mouseup", "1", "keyup",
                   "shift"}),
              0);
    ASSERT_TRUE(idleUntil([&] { return host.count(audioMasterEndEdit) == 1; }));
    EXPECT_NEAR(ed->knob->getValue(), 0.75f, 1e-5);

    // The arrow key goes to the knob that was clicked last.
    host.clearCalls();
    ASSERT_EQ(run({"xdotool", "key", "Up"}), 0);
    ASSERT_TRUE(idleUntil([&] { return host.count(audioMasterEndEdit) == 1; }));
    EXPECT_NEAR(ed->knob->getValue(), 0.85f, 1e-5);

    // The on/off button toggles on a click; the kick button reports 1 then 0.
    host.clearCalls();
    ed->reports.clear();
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", w, "95", "30", "click", "1", "mousemove",
                   "--window", w, "50", "80", "click", "1"}),
              0);
    ASSERT_TRUE(idleUntil([&] { return host.count(audioMasterEndEdit) == 2; }));
    EXPECT_EQ(ed->onOff->getValue(), 1.0f);
    EXPECT_EQ(editCalls(host), (std::vector<P>{{audioMasterBeginEdit, 1}, {audioMasterAutomate, 1},
                                               {audioMasterEndEdit, 1}, {audioMasterBeginEdit, 2},
                                               {audioMasterEndEdit, 2}}));
    ASSERT_EQ(ed->reports.size(), 3u);
    EXPECT_EQ(ed->reports[0].tag, 1);
    EXPECT_EQ(ed->reports[1].tag, 2);
    EXPECT_EQ(ed->reports[1].value, 1.0f);
    EXPECT_EQ(ed->reports[2].value, 0.0f);

    // The pointer position as the frame sees it.
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", w, "33", "44"}), 0);
    CPoint where;
    ASSERT_TRUE(idleUntil([&] {
        return ed->getFrame()->getCurrentMouseLocation(where) && where == CPoint(33, 44);
    }));
    EXPECT_EQ(ed->getFrame()->getViewAt(where), ed->knob);
}

TEST_F(WindowTest, ParentDestroyedBeforeCloseAndRepeatedOpen)
{
    ASSERT_TRUE(openEditor(parent));
    idleFor(30);
    XDestroyWindow(display, parent);
    XSync(display, False);
    idleFor(30); // the window is gone; idle must not trip over it
    Host::dispatch(effect, effEditClose);
    Host::dispatch(effect, effEditIdle); // no editor open

    Window second = makeParent();
    ASSERT_TRUE(openEditor(second));
    ASSERT_TRUE(openEditor(second)); // sent twice: the first window goes
    idleFor(30);
    Window root = 0, up = 0, *kids = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(display, second, &root, &up, &kids, &n));
    if (kids)
        XFree(kids);
    EXPECT_EQ(n, 1u);
    Host::dispatch(effect, effEditClose);
    XSync(display, False);
    ASSERT_TRUE(XQueryTree(display, second, &root, &up, &kids, &n));
    if (kids)
        XFree(kids);
    EXPECT_EQ(n, 0u); // close destroyed our child window
    XDestroyWindow(display, second);

    // Destroyed and closed at once, before any idle saw it go.
    Window third = makeParent();
    ASSERT_TRUE(openEditor(third));
    XDestroyWindow(display, third);
    XSync(display, False);
    Host::dispatch(effect, effEditClose);

    // A parent id that was never a window: no window, no crash, and the
    // host hears so (0); nothing is left open.
    EXPECT_FALSE(openEditor(static_cast<Window>(0x7ffffff0)));
    EXPECT_EQ(editor()->getFrame(), nullptr);
    idleFor(20);
}

TEST_F(WindowTest, OpenCloseFiveHundredTimesLeaksNothing)
{
    const int fdsBefore = openFds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(openEditor(parent));
        Host::dispatch(effect, effEditIdle);
        Host::dispatch(effect, effEditClose);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("500 open/idle/close cycles: %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(openFds(), fdsBefore);
    Window root = 0, up = 0, *kids = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(display, parent, &root, &up, &kids, &n));
    if (kids)
        XFree(kids);
    EXPECT_EQ(n, 0u);
}

class ClipboardTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (!IsSkipped() && !have("xclip"))
            GTEST_SKIP() << "no xclip";
    }
};

TEST_F(ClipboardTest, OtherProgramsPasteOurTextAlsoAfterTheEditorClosed)
{
    ASSERT_TRUE(openEditor(parent));
    const std::string text = "Kestrovalin 10000\nGain 0.500000\n";
    ASSERT_TRUE(clipboard::setText(text));
    std::string out;
    ASSERT_EQ(run({"xclip", "-o", "-selection", "clipboard"}, &out), 0);
    EXPECT_EQ(out, text);
    ASSERT_EQ(run({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, &out), 0);
    EXPECT_NE(out.find("UTF8_STRING"), std::string::npos);
    EXPECT_NE(out.find("STRING"), std::string::npos);
    EXPECT_NE(out.find("TARGETS"), std::string::npos);

    // Latin-1 for STRING requests.
    ASSERT_TRUE(clipboard::setText("caf\xc3\xa9"));
    ASSERT_EQ(run({"xclip", "-o", "-selection", "clipboard", "-t", "STRING"}, &out), 0);
    EXPECT_EQ(out, "caf\xe9");
    ASSERT_EQ(run({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}, &out), 0);
    EXPECT_EQ(out, "caf\xc3\xa9");

    // The editor's window closes; the text stays on the clipboard.
    ASSERT_TRUE(clipboard::setText(text));
    Host::dispatch(effect, effEditClose);
    ASSERT_EQ(run({"xclip", "-o", "-selection", "clipboard"}, &out), 0);
    EXPECT_EQ(out, text);

    // Our own paste reads our own text through the server too.
    std::string back;
    ASSERT_TRUE(clipboard::getText(back));
    EXPECT_EQ(back, text);
    ASSERT_TRUE(clipboard::getText(back, 5));
    EXPECT_EQ(back, "Kestr"); // cut to the limit

    // The last editor goes: the server ends and gives the selection up.
    Host::dispatch(effect, effClose);
    effect = nullptr;
    EXPECT_NE(run({"xclip", "-o", "-selection", "clipboard"}, &out), 0);
}

TEST_F(ClipboardTest, WePasteWhatAnotherProgramCopied)
{
    const std::string path = ::testing::TempDir() + "kv_clip.txt";
    const std::string text = "Kestrovalin 10000\nfrom xclip\n";
    std::ofstream(path) << text;
    // -quiet keeps xclip in the foreground, serving until it loses the selection.
    pid_t xclip = kvtest::startProgram({"xclip", "-quiet", "-i", "-selection", "clipboard", path});
    ASSERT_GT(xclip, 0);
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end && !(clipboard::getText(got) && got == text))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got, text);

    // Taking the clipboard back ends xclip's ownership.
    ASSERT_TRUE(clipboard::setText("ours"));
    const bool ended = kvtest::waitForExit(xclip, 2000);
    EXPECT_TRUE(ended);
    ASSERT_TRUE(clipboard::getText(got));
    EXPECT_EQ(got, "ours");
}

TEST_F(ClipboardTest, PastingAnEmptyClipboardFailsQuickly)
{
    // Once the last user has gone, nobody owns the CLIPBOARD.
    Host::dispatch(effect, effClose);
    effect = nullptr;
    {
        CClipboardUser user;
        ASSERT_TRUE(clipboard::setText("x"));
    } // the last user: the server ends
    std::string got = "unchanged";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(clipboard::getText(got));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(got, "unchanged");
}

// The real dialog: zenity's save dialog, answered by xdotool pressing Return
// (the name is given as the default save name). When the name plus the
// default extension is an existing file, that file is asked about.
// A visible window of that title other than `other`, if one shows now.
std::string visibleWindowNow(const std::string& title, const std::string& other)
{
    std::string ids;
    run({"xdotool", "search", "--onlyvisible", "--name", title}, &ids);
    std::size_t at = 0;
    while (at < ids.size()) {
        std::size_t nl = ids.find('\n', at);
        std::string id = ids.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!id.empty() && id != other)
            return id;
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    return {};
}

std::string visibleWindow(const std::string& title, const std::string& other)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        std::string id = visibleWindowNow(title, other);
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

TEST_F(WindowTest, ZenitySaveDialogConfirmsTheFileThatWillBeWritten)
{
    if (!have("zenity") || !have("xdotool"))
        GTEST_SKIP() << "no zenity or xdotool";
    ASSERT_TRUE(openEditor(parent));
    // A folder of this run's own: another run's file of the same name would
    // bring up a question nobody answers.
    std::string pattern = ::testing::TempDir() + "kv_dialog.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    const std::string target = dir + "/bright.kvx";
    const std::string title = "Choose A Preset File To Save";

    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "existing file" : "new file");
        std::remove(target.c_str());
        if (exists)
            std::ofstream(target) << "old";
        bool asked = false;
        std::atomic<bool> answered{false};
        // The user presses Return in the chooser, and in the overwrite
        // question once it shows (Return is its Yes), until the dialog is
        // gone: a key that lands before the toolkit is ready (a loaded
        // machine) is pressed again. A dialog still open after 30 s is
        // closed, so the test fails instead of waiting for ever.
        std::thread user([&] {
            std::string chooser = visibleWindow(title, "");
            if (chooser.empty())
                return;
            std::string question;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!answered && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                if (answered)
                    break;
                const std::string target = question.empty() ? chooser : question;
                run({"xdotool", "windowfocus", "--sync", target});
                run({"xdotool", "key", "Return"});
                // After Return in the chooser, the question (for an existing
                // file) or the dialog's end comes next: wait for either
                // before pressing again, so a press never lands on a
                // question that was not seen.
                if (exists && question.empty()) {
                    const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    while (!answered && question.empty() && std::chrono::steady_clock::now() < wait) {
                        question = visibleWindowNow(title, chooser);
                        if (question.empty())
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    asked = asked || !question.empty();
                }
            }
            if (!answered)
                run({"xdotool", "windowkill", chooser});
        });
        host.clearCalls();
        CNewFileSelector* s =
            CNewFileSelector::create(editor()->getFrame(), CNewFileSelector::kSelectSaveFile);
        CFileExtension ext("Kestrovalin", "kvx");
        s->addFileExtension(ext);
        s->setDefaultExtension(ext);
        s->setTitle(title.c_str());
        s->setInitialDirectory(dir.c_str());
        s->setDefaultSaveName("bright");
        const bool confirmed = s->runModal();
        answered = true;
        user.join();
        EXPECT_TRUE(confirmed);
        ASSERT_EQ(s->getNumSelectedFiles(), 1u);
        EXPECT_EQ(std::string(s->getSelectedFile(0)), target);
        EXPECT_EQ(asked, exists);
        EXPECT_GT(host.count(audioMasterIdle), 0u); // the window was kept alive meanwhile
        s->forget();
    }
    std::remove(target.c_str());
    rmdir(dir.c_str());
}

} // namespace
