// The editor binding driven through the AEffect record by the recording
// host, with the editor's frame off-screen (null parent): knob gestures in
// linear mode, begin/end edit around them, keys, wheel, modal pumping and
// the file selector's seam.
#include "kit_support.h"
#include "guikit/x11-cairo/file_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kvgui;
using namespace kittest;
using vst2host::Host;

namespace {

// Each test starts with an open editor in linear knob mode and an empty list of host calls, so its
// counts cover its own gestures alone.
class Binding : public ::testing::Test {
protected:
    void SetUp() override
    {
        useTestResources();
        effect = host.instantiate(testEntry);
        ASSERT_NE(effect, nullptr);
        // The drag tests calculate values from the distance moved, which holds in linear mode; the
        // circular test switches the mode itself.
        Host::dispatch(effect, effSetEditKnobMode, 0, CKnobBase::kLinearMode);
        ASSERT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, nullptr), 1);
        editor = editorOf(effect);
        ASSERT_NE(editor->getFrame(), nullptr);
        // Drops the calls recorded while the effect was created and opened.
        host.clearCalls();
    }
    void TearDown() override
    {
        // Some tests have closed the editor by now, so a second close must do no harm. It comes
        // before effClose, after which the effect may not be used.
        Host::dispatch(effect, effEditClose);
        Host::dispatch(effect, effClose);
    }

    CFrame* frame() { return editor->getFrame(); }
    // Events enter at the frame, which passes them to the control under the point, so these
    // helpers cover the frame's routing as well as the control.
    void down(CPoint p, int32 b = kLButton) { frame()->onMouseDown(p, CButtonState(b)); }
    void move(CPoint p, int32 b = kLButton) { frame()->onMouseMoved(p, CButtonState(b)); }
    void up(CPoint p, int32 b = kLButton) { frame()->onMouseUp(p, CButtonState(b)); }

    Host host;
    AEffect* effect = nullptr;
    TestEditor* editor = nullptr;
};

// A pointer position as an offset from the press point, not from the previous move; up is a
// negative dy.
struct Move {
    CCoord dx, dy;
    bool shift;
};
struct DragCase {
    const char* what;
    float start;
    std::vector<Move> moves;
    float expected;
};

// The value is the one at the press plus (right + up) / 200, or / 300 with shift, clamped to 0..1.
// Up 20 from 0.5 gives 0.5 + 20/200 = 0.6. In the mid-drag case the plain move reaches 0.6, the
// first shifted move at 50 only sets a new anchor, and the next, 30 pixels further, adds 30/300
// for 0.7.
TEST_F(Binding, LinearKnobDragArithmetic)
{
    const DragCase cases[] = {
        {"up 20", 0.5f, {{0, -20, false}}, 0.6f},
        {"right 20", 0.5f, {{20, 0, false}}, 0.6f},
        {"up 10 and right 10", 0.5f, {{10, -10, false}}, 0.6f},
        {"left cancels up", 0.5f, {{-10, -10, false}}, 0.5f},
        {"down 60", 0.5f, {{0, 60, false}}, 0.2f},
        {"down 200 clamps at 0", 0.5f, {{0, 200, false}}, 0.0f},
        {"up 400 clamps at 1", 0.2f, {{0, -400, false}}, 1.0f},
        {"shift: 300 px span", 0.5f, {{0, -30, true}}, 0.6f},
        {"shift: 150 px is half", 0.0f, {{150, 0, true}}, 0.5f},
        {"path does not matter", 0.5f, {{0, -100, false}, {0, -20, false}}, 0.6f},
        // Shift pressed mid-drag re-anchors where it is first seen.
        {"shift mid-drag", 0.5f, {{0, -20, false}, {0, -50, true}, {0, -80, true}}, 0.7f},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        editor->knob->setValue(c.start);
        editor->reports.clear();
        const CPoint at = editor->knob->getViewSize().getCenter();
        // The press carries shift when the first move does; otherwise the first shifted move would
        // re-anchor and its distance would be lost.
        down(at, kLButton | (c.moves.front().shift ? kShift : 0));
        for (const Move& m : c.moves)
            move(CPoint(at.x + m.dx, at.y + m.dy), kLButton | (m.shift ? kShift : 0));
        // Releases at the last move's position, so the release itself adds no distance.
        up(CPoint(at.x + c.moves.back().dx, at.y + c.moves.back().dy));
        EXPECT_NEAR(editor->knob->getValue(), c.expected, 1e-5);
        // The case that ends where it began owes no report, so the reported value is checked for
        // the others.
        if (c.expected != c.start) {
            ASSERT_FALSE(editor->reports.empty());
            EXPECT_EQ(editor->reports.back().tag, 0);
            EXPECT_NEAR(effectOf(effect)->params[0], c.expected, 1e-5);
        }
    }
}

// Runs a knob drag, a toggle and a kick button one after the other, then compares the whole
// sequence of host calls, so a missing, extra or misplaced call shows up.
TEST_F(Binding, BeginAndEndEditEncloseEveryGesture)
{
    const CPoint at = editor->knob->getViewSize().getCenter();
    down(at);
    move(CPoint(at.x, at.y - 10));
    move(CPoint(at.x, at.y - 20));
    up(CPoint(at.x, at.y - 20));

    CPoint on = editor->onOff->getViewSize().getCenter();
    down(on);
    up(on);

    CPoint kick = editor->kick->getViewSize().getCenter();
    down(kick);
    up(kick);

    using P = std::pair<VstInt32, VstInt32>;
    // The knob automates once for each of its two moves and the toggle once for its click. The
    // kick button, index 2, gets begin and end but no automation, although its listener hears both
    // values.
    const std::vector<P> expected = {
        {audioMasterBeginEdit, 0}, {audioMasterAutomate, 0}, {audioMasterAutomate, 0},
        {audioMasterEndEdit, 0},   {audioMasterBeginEdit, 1}, {audioMasterAutomate, 1},
        {audioMasterEndEdit, 1},   {audioMasterBeginEdit, 2}, {audioMasterEndEdit, 2},
    };
    EXPECT_EQ(editCalls(host), expected);
    // The kick button reported press (1) and spring-back (0).
    ASSERT_GE(editor->reports.size(), 2u);
    EXPECT_EQ(editor->reports[editor->reports.size() - 2].value, 1.0f);
    EXPECT_EQ(editor->reports.back().value, 0.0f);

    // A click without movement is a gesture too, but reports no value.
    host.clearCalls();
    // In linear mode a press leaves the value alone, so there is nothing to automate between begin
    // and end.
    down(at);
    up(at);
    EXPECT_EQ(editCalls(host), (std::vector<P>{{audioMasterBeginEdit, 0}, {audioMasterEndEdit, 0}}));
}

TEST_F(Binding, ClosingMidGestureEndsTheEdit)
{
    const CPoint at = editor->knob->getViewSize().getCenter();
    down(at);
    move(CPoint(at.x, at.y - 10));
    // The button is still down and no release will follow, so closing must end the edit itself;
    // otherwise the host would regard parameter 0 as still being edited.
    Host::dispatch(effect, effEditClose);
    auto calls = editCalls(host);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (std::pair<VstInt32, VstInt32>{audioMasterEndEdit, 0}));
    // Equal counts also rule out a second end for the same gesture.
    EXPECT_EQ(host.count(audioMasterBeginEdit), host.count(audioMasterEndEdit));
}

TEST_F(Binding, KeysFromTheHostReachTheFocusedKnob)
{
    const CPoint at = editor->knob->getViewSize().getCenter();
    editor->knob->setValue(0.5f);
    down(at); // gives the knob the focus
    up(at);
    host.clearCalls();

    // An arrow key steps by 0.1, and by 0.01 with shift. The values build on each other: 0.5, 0.6,
    // 0.7, 0.6, then 0.59.
    struct Key {
        unsigned char virt;
        float modifier;
        float expected;
    };
    for (Key k : {Key{VKEY_UP, 0, 0.6f}, {VKEY_RIGHT, 0, 0.7f}, {VKEY_DOWN, 0, 0.6f},
                  {VKEY_LEFT, 1 /* shift */, 0.59f}}) {
        // The virtual key travels in the value argument and the modifier in the float; a result of
        // 1 tells the host that the key was used.
        EXPECT_EQ(Host::dispatch(effect, effEditKeyDown, 0, k.virt, nullptr, k.modifier), 1);
        EXPECT_NEAR(editor->knob->getValue(), k.expected, 1e-5);
    }
    // Each of the four key presses is a complete gesture with its own begin and end.
    EXPECT_EQ(host.count(audioMasterBeginEdit), 4u);
    EXPECT_EQ(host.count(audioMasterEndEdit), 4u);
    // A key the knob does not use is left to the host.
    EXPECT_EQ(Host::dispatch(effect, effEditKeyDown, 'a', 0, nullptr, 0), 0);
    // The knob acts on the key press, so even the release of a key it uses is reported as unused.
    EXPECT_EQ(Host::dispatch(effect, effEditKeyUp, 0, VKEY_UP, nullptr, 0), 0);

    // Escape during a drag puts the value back.
    down(at);
    move(CPoint(at.x, at.y - 40));
    // 40 pixels up add 40/200 to the 0.59 left by the keys.
    EXPECT_NEAR(editor->knob->getValue(), 0.79f, 1e-5);
    EXPECT_EQ(Host::dispatch(effect, effEditKeyDown, 0, VKEY_ESCAPE), 1);
    // Back to the value at the press, not to the default or to the value before the keys.
    EXPECT_NEAR(editor->knob->getValue(), 0.59f, 1e-5);
    // The mouse button is still down after Escape; its release must leave begin and end balanced.
    up(CPoint(at.x, at.y - 40));
    EXPECT_EQ(host.count(audioMasterBeginEdit), host.count(audioMasterEndEdit));
}

// A wheel notch steps by 0.1, and by 0.01 with shift: 0.25 + 0.1 = 0.35, then two notches down
// with shift give 0.33.
TEST_F(Binding, WheelStepsAndControlClickRestoresTheDefault)
{
    const CPoint at = editor->vectorKnob->getViewSize().getCenter();
    editor->vectorKnob->setValue(0.25f);
    EXPECT_TRUE(frame()->onWheel(at, 1.0f, CButtonState()));
    EXPECT_NEAR(editor->vectorKnob->getValue(), 0.35f, 1e-5);
    EXPECT_TRUE(frame()->onWheel(at, -2.0f, CButtonState(kShift)));
    EXPECT_NEAR(editor->vectorKnob->getValue(), 0.33f, 1e-5);
    editor->vectorKnob->setDefaultValue(0.75f);
    // No release follows, yet three ends are expected below: two for the wheel steps and one for
    // this press, which completes the reset by itself.
    down(at, kLButton | kControl);
    EXPECT_EQ(editor->vectorKnob->getValue(), 0.75f);
    EXPECT_EQ(host.count(audioMasterBeginEdit), 3u);
    EXPECT_EQ(host.count(audioMasterEndEdit), 3u);
    EXPECT_NEAR(effectOf(effect)->params[3], 0.75f, 1e-6);
}

TEST_F(Binding, DoubleClickAndControlClickSetTheDefaultAsOneGesture)
{
    // The last row tells a toggle from a reset: it starts at the default 1.0 and must end at 0.0.
    // The row before it would pass with either behaviour.
    struct Case {
        const char* what;
        CControl* control;
        int32 buttons;
        float start, expected;
    } cases[] = {
        {"knob, double-click", editor->vectorKnob, kLButton | kDoubleClick, 0.25f, 0.75f},
        {"strip knob, Control+click", editor->knob, kLButton | kControl, 0.9f, 0.75f},
        {"strip knob, double-click", editor->knob, kLButton | kDoubleClick, 0.1f, 0.75f},
        {"on/off, Control+click", editor->onOff, kLButton | kControl, 0.0f, 1.0f},
        // Two clicks on a toggle are two toggles: the double-click's press toggles.
        {"on/off, double-click", editor->onOff, kLButton | kDoubleClick, 0.0f, 1.0f},
        {"on/off at its default, double-click", editor->onOff, kLButton | kDoubleClick, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.control->setDefaultValue(c.control == editor->onOff ? 1.0f : 0.75f);
        c.control->setValue(c.start);
        host.clearCalls();
        const CPoint at = c.control->getViewSize().getCenter();
        down(at, c.buttons);
        // The release comes without the Control and double-click flags, leaving just the plain
        // button.
        up(at, c.buttons & ~(kControl | kDoubleClick));
        EXPECT_EQ(c.control->getValue(), c.expected);
        EXPECT_NEAR(effectOf(effect)->params[c.control->getTag()], c.expected, 1e-6);
        EXPECT_EQ(host.count(audioMasterBeginEdit), 1u);
        // One automation call means that the value goes straight to its target, with no step in
        // between.
        EXPECT_EQ(host.count(audioMasterAutomate), 1u);
        EXPECT_EQ(host.count(audioMasterEndEdit), 1u);
    }
}

// Here the pointer's angle sets the value, already at the press. A quarter turn from the top to 3
// o'clock adds a third of the range (1/2 to 5/6), so the full range spans 270 degrees and leaves a
// gap at the bottom.
TEST_F(Binding, CircularModeFollowsTheAngle)
{
    Host::dispatch(effect, effSetEditKnobMode, 0, CKnobBase::kCircularMode);
    const CRect r = editor->vectorKnob->getViewSize();
    down(CPoint(r.getCenter().x, r.top + 1)); // straight up: the middle of the range
    // The tolerance allows for the press being at a whole pixel near the edge rather than at an
    // exact angle.
    EXPECT_NEAR(editor->vectorKnob->getValue(), 0.5f, 0.02);
    move(CPoint(r.right - 1, r.getCenter().y)); // 3 o'clock: 0 rad = 5/6 of the way
    EXPECT_NEAR(editor->vectorKnob->getValue(), 5.0f / 6.0f, 0.02);
    move(CPoint(r.getCenter().x + 1, r.bottom - 1)); // in the gap, nearer the end
    // Inside the gap the value snaps to the nearer end, hence the exact comparison.
    EXPECT_EQ(editor->vectorKnob->getValue(), 1.0f);
    up(CPoint(r.getCenter().x + 1, r.bottom - 1));
    Host::dispatch(effect, effSetEditKnobMode, 0, CKnobBase::kLinearMode);
}

TEST_F(Binding, RectOpenTwiceIdleWithoutWindow)
{
    ERect* r = nullptr;
    ASSERT_EQ(Host::dispatch(effect, effEditGetRect, 0, 0, &r), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->right - r->left, kEditorWidth);
    EXPECT_EQ(r->bottom - r->top, kEditorHeight);

    // A second open replaces the first frame; nothing leaks (ASan checks).
    EXPECT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, nullptr), 1);
    // SetUp made the first open, this test the second.
    EXPECT_EQ(editor->opens, 2);
    EXPECT_NE(editor->getFrame(), nullptr);
    // One close is enough after two opens, because there is just the one current frame.
    Host::dispatch(effect, effEditClose);
    EXPECT_EQ(editor->getFrame(), nullptr);
    Host::dispatch(effect, effEditIdle); // no editor window: nothing happens
    // Closing with nothing open must be harmless, and the open after it shows that the editor can
    // still be used.
    Host::dispatch(effect, effEditClose);
    ASSERT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, nullptr), 1);
}

TEST_F(Binding, ParameterChangesFromTheHostMoveTheControls)
{
    effect->setParameter(effect, 0, 1.0f);
    effect->setParameter(effect, 1, 1.0f);
    EXPECT_EQ(editor->knob->getValue(), 1.0f);
    EXPECT_EQ(editor->onOff->getValue(), 1.0f);
    // The controls hold the new values already; the idle brings the picture up to date before a
    // pixel is read.
    Host::dispatch(effect, effEditIdle);
    COffscreenContext* picture = frame()->getOffscreenContext();
    CColor c = picture->getPixel(25, 25);
    // Value 1.0 selects the last frame of the knob's strip, and each frame's colour can be worked
    // out from its number.
    CColor want = stripColour(TestEditor::kFrames - 1);
    EXPECT_EQ(c.red, want.red);
    EXPECT_EQ(c.green, want.green);
    EXPECT_EQ(host.count(audioMasterBeginEdit), 0u); // host changes are no gestures
}

// A modal dialog pumps the binding's idle work: the window is redrawn and
// the host's idle called, which may call the editor's idle back.
VstIntPtr reentrantCallback(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                            float opt);
// Counts the host idles that called back into the editor; the modal test compares it with the
// number of pumps.
int nestedIdles = 0;

VstIntPtr reentrantCallback(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                            float opt)
{
    // The effect pointer is tested first because a plug-in may call its host before its effect
    // record is complete.
    if (opcode == audioMasterIdle && e && e->object) {
        ++nestedIdles;
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0); // as some hosts do
    }
    // Passes the call on, so the Host still records it and its counts stay usable.
    return Host::callback(e, opcode, index, value, ptr, opt);
}

// Ignores the callback that instantiate supplies and gives the effect the wrapper above, which
// ends in Host::callback anyway.
AEffect* reentrantEntry(audioMasterCallback) { return testEntry(reentrantCallback); }

TEST(BindingModal, FileSelectorPumpsIdleAndTheRunnerIsReplaceable)
{
    useTestResources();
    Host host;
    AEffect* effect = host.instantiate(reentrantEntry);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, nullptr), 1);
    TestEditor* editor = editorOf(effect);
    editor->knob->setValue(0.0f);
    Host::dispatch(effect, effEditIdle);

    // A copy of the request, so that its fields can be checked after runModal has returned.
    platform::FileDialogRequest seen;
    CColor duringModal{};
    // Takes the place of the real dialog: it changes a knob, pumps three times as a waiting dialog
    // would, and confirms with a fixed path.
    CNewFileSelector::setDialogRunner([&](const platform::FileDialogRequest& r, std::string& path) {
        seen = r;
        editor->knob->setValue(1.0f);
        for (int i = 0; i < 3; ++i)
            r.pump();
        // Read while the dialog is still running, so it proves that pumping redraws the knob and
        // not some later idle.
        duringModal = editor->getFrame()->getOffscreenContext()->getPixel(25, 25);
        path = "/tmp/presets/bright.kvx";
        return true;
    });
    bool confirmed = false;
    std::string chosen;
    editor->onReport = [&](int32 tag) {
        // The kick button reports its press and its spring-back; the value check lets the press
        // alone open the selector, which therefore runs inside onMouseDown.
        if (tag != 2 || editor->kick->getValue() < 0.5f)
            return;
        CNewFileSelector* s = CNewFileSelector::create(editor->getFrame(), CNewFileSelector::kSelectSaveFile);
        CFileExtension ext("Kestrovalin", "kvx");
        s->addFileExtension(ext);
        s->setDefaultExtension(ext);
        s->setTitle("Choose A Preset File To Save");
        confirmed = s->runModal();
        if (confirmed && s->getNumSelectedFiles() == 1)
            chosen = s->getSelectedFile(0);
        // One file was chosen, so index 1 is past the end and yields null.
        EXPECT_EQ(s->getSelectedFile(1), nullptr);
        s->forget();
    };
    CPoint at = editor->kick->getViewSize().getCenter();
    editor->getFrame()->onMouseDown(at, CButtonState(kLButton));
    editor->getFrame()->onMouseUp(at, CButtonState(kLButton));

    EXPECT_TRUE(confirmed);
    EXPECT_EQ(chosen, "/tmp/presets/bright.kvx");
    EXPECT_EQ(seen.style, platform::FileDialogRequest::kSave);
    EXPECT_EQ(seen.title, "Choose A Preset File To Save");
    ASSERT_EQ(seen.filters.size(), 1u);
    EXPECT_EQ(seen.filters[0].first, "Kestrovalin");
    EXPECT_EQ(seen.filters[0].second, "kvx");
    EXPECT_EQ(seen.defaultExtension, "kvx");
    // Three pumps give three host idles, each calling the editor once. A higher number would mean
    // that the nested idle calls the host's idle again.
    EXPECT_EQ(nestedIdles, 3);
    EXPECT_EQ(host.count(audioMasterIdle), 3u);
    EXPECT_EQ(duringModal.green, stripColour(TestEditor::kFrames - 1).green); // redrawn meanwhile

    // Cancelled: no file.
    CNewFileSelector::setDialogRunner([](const platform::FileDialogRequest&, std::string&) { return false; });
    // A selector can also be created without a frame, and cancelling leaves its file list empty.
    CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    EXPECT_FALSE(s->runModal());
    EXPECT_EQ(s->getNumSelectedFiles(), 0u);
    s->forget();
    // The runner is shared by all selectors, so the test takes its own out again.
    CNewFileSelector::setDialogRunner(nullptr);

    Host::dispatch(effect, effEditClose);
    Host::dispatch(effect, effClose);
}

// The extension is appended, not exchanged: notes.txt becomes notes.txt.kvx. The search covers the
// whole path, so ".kvx" in the middle of a name or in a folder's name also counts as present.
TEST(FileDialog, SavePathGetsTheExtensionUnlessItOccursAlready)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (Case c : {Case{"bright", "bright.kvx"}, {"/a/b/bright.kvx", "/a/b/bright.kvx"},
                   {"old.kvx.txt", "old.kvx.txt"}, {"notes.txt", "notes.txt.kvx"},
                   {"/dir.kvx/name", "/dir.kvx/name"}}) {
        EXPECT_EQ(CNewFileSelector::withExtension(c.in, "kvx"), c.out) << c.in;
    }
    // With no extension given, the path stays as it is.
    EXPECT_EQ(CNewFileSelector::withExtension("bright", ""), "bright");
}

TEST(FileDialog, ArgumentVectors)
{
    platform::FileDialogRequest save;
    save.style = platform::FileDialogRequest::kSave;
    save.title = "Choose A Preset File To Save";
    save.filters = {{"Kestrovalin", "kvx"}};
    save.defaultExtension = "kvx";
    // The argument lists are compared whole, since order matters: kdialog takes the start folder
    // and the filter as positional arguments after the mode option, with "." when no folder is
    // set.
    EXPECT_EQ(platform::dialog::zenityArguments(save),
              (std::vector<std::string>{"zenity", "--file-selection",
                                        "--title=Choose A Preset File To Save", "--save",
                                        "--confirm-overwrite",
                                        "--file-filter=Kestrovalin (*.kvx) | *.kvx"}));
    EXPECT_EQ(platform::dialog::kdialogArguments(save),
              (std::vector<std::string>{"kdialog", "--title", "Choose A Preset File To Save",
                                        "--getsavefilename", ".", "Kestrovalin (*.kvx)"}));

    // Keeps the filter and the default extension of the save request; opening drops --save and
    // --confirm-overwrite.
    platform::FileDialogRequest load = save;
    load.style = platform::FileDialogRequest::kOpen;
    load.title = "Choose A Preset File To Load";
    load.initialDirectory = "/home/me/presets";
    // The folder gains a trailing slash, which makes zenity open it instead of taking "presets"
    // for a file name.
    EXPECT_EQ(platform::dialog::zenityArguments(load),
              (std::vector<std::string>{"zenity", "--file-selection",
                                        "--title=Choose A Preset File To Load",
                                        "--filename=/home/me/presets/",
                                        "--file-filter=Kestrovalin (*.kvx) | *.kvx"}));
    // Index 3 follows the program name, --title and the title text.
    EXPECT_EQ(platform::dialog::kdialogArguments(load)[3], "--getopenfilename");

    // Texts are single arguments, whatever they hold: no shell sees them.
    std::string out;
    // printf repeats its format for each remaining argument, so every bar marks the end of one
    // argument. A shell would have split the first text at the semicolon and expanded the second.
    EXPECT_EQ(platform::dialog::runChild({"printf", "%s|", "a b; echo c", "$(x)"}, out, {}), 0);
    EXPECT_EQ(out, "a b; echo c|$(x)|");
}

TEST(FileDialog, WithoutZenityOrKdialogItFailsAtOnce)
{
    const char* old = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // With PATH reduced to the temporary folder, neither program can be found.
    setenv("PATH", ::testing::TempDir().c_str(), 1);
    EXPECT_EQ(platform::dialog::findProgram("zenity"), "");
    platform::FileDialogRequest r;
    r.title = "x";
    std::string path = "unchanged";
    int pumps = 0;
    r.pump = [&] { ++pumps; };
    EXPECT_FALSE(platform::runFileDialog(r, path));
    // On failure the caller's path keeps its old content, and zero pumps show that no waiting loop
    // was entered.
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(pumps, 0);
    setenv("PATH", saved.c_str(), 1);
}

} // namespace
