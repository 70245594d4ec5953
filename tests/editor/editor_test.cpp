// The editor off-screen: a real effect object with the real artwork, its
// editor opened without a window (the kit then draws into a picture only).
#include "editor_support.h"
#include "dsp/compressor.h"
#include "editor/sidechain_lever.h"
#include "editor/vector_views.h"
#include "resources/panel_layout.h"
#include "shell/identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace kvgui;
using kv::ControlsguiEditor;
using kv::RoruVavo_StaticVectorImage;
using kv::RoruVavo_VectorKnob;

namespace {

class Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        effect = edtest::makeEffect(host);
        editor = edtest::editorOf(*effect);
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override { effect.reset(); }

    void open()
    {
        ASSERT_TRUE(editor->open(nullptr));
        ASSERT_NE(editor->getFrame(), nullptr);
    }
    CFrame* frame() { return editor->getFrame(); }
    float param(int i) { return effect->getParameter(i); }
    // The user moves a control: the kit sets its value and reports it.
    void userSets(CControl* c, float value)
    {
        c->setValue(value);
        editor->valueChanged(c);
    }
    std::vector<std::pair<int, float>> automations()
    {
        std::vector<std::pair<int, float>> out;
        for (const vst2host::HostCall& c : host.calls())
            if (c.opcode == audioMasterAutomate)
                out.emplace_back(c.index, c.opt);
        return out;
    }
    void idleAt(std::uint32_t ms)
    {
        edtest::TestClock::set(ms);
        editor->idle();
    }

    edtest::TestClock clock;
    vst2host::Host host;
    std::unique_ptr<edtest::MeteredEffect> effect;
    ControlsguiEditor* editor = nullptr;
};

TEST_F(Editor, RectKnownBeforeOpenAndFlagSet)
{
    ERect* r = nullptr;
    ASSERT_EQ(effect->dispatcher(effEditGetRect, 0, 0, &r, 0.0f), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    EXPECT_EQ(r->bottom, 700);
    EXPECT_EQ(r->right, 1000);
    EXPECT_NE(effect->getAeffect()->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(getKnobMode(), CKnobBase::kLinearMode);
}

struct Row {
    const char* what;
    CRect rect;
    int tag;          // -1: a label (no listener)
    float value;      // -1: not a value control
    const std::type_info* type;
};

// Where the panel layout puts a view: a rectangle of it, or one frame of a
// control's image at its origin.
CRect at(const kv::panel::Rect& r) { return CRect(r.l, r.t, r.r, r.b); }
CRect at(const kv::panel::Placement& p)
{
    const kv::panel::ImageFormat& image = kv::panel::imageFormat(p.imageId);
    return CRect(p.x, p.y, p.x + image.width, p.y + image.frameHeight);
}

TEST_F(Editor, ViewTreeInTableOrder)
{
    effect->setParameter(kv::kGain, 0.25f);
    effect->setParameter(kv::kSidechain, 0.5f);
    effect->setParameter(kv::kPower, 0.0f);
    open();
    const Row rows[] = {
        {"panelTopLeft", at(kv::panel::kPanelTopLeft), 16, -1, &typeid(RoruVavo_StaticVectorImage)},
        {"panelBottomRight", at(kv::panel::kPanelBottomRight), 17, -1, &typeid(RoruVavo_StaticVectorImage)},
        {"panelBottomLeft", at(kv::panel::kPanelBottomLeft), 18, -1, &typeid(RoruVavo_StaticVectorImage)},
        {"panelTopRight", at(kv::panel::kPanelTopRight), 19, -1, &typeid(RoruVavo_StaticVectorImage)},
        {"titleLabel", at(kv::panel::kTitle), -1, -1, &typeid(CTextLabel)},
        {"webLabel", at(kv::panel::kWebLine), -1, -1, &typeid(CTextLabel)},
        {"makerLabel", at(kv::panel::kMakerLine), -1, -1, &typeid(CTextLabel)},
        {"readoutLabel", at(kv::panel::kReadout), -1, -1, &typeid(CTextLabel)},
        {"gainKnob", at(kv::panel::kGain), 0, 0.25f, &typeid(CAnimKnob)},
        {"volumeKnob", at(kv::panel::kVolume), 1, 1.0f, &typeid(CAnimKnob)},
        {"attackKnob", at(kv::panel::kAttack), 2, 0.2f, &typeid(CAnimKnob)},
        {"releaseKnob", at(kv::panel::kRelease), 3, 0.5f, &typeid(CAnimKnob)},
        {"ratioKnob", at(kv::panel::kRatio), 4, 0.8f, &typeid(CAnimKnob)},
        {"leftGridKnob", at(kv::panel::kLeftGrid), 5, 0.3f, &typeid(CAnimKnob)},
        {"rightGridKnob", at(kv::panel::kRightGrid), 6, 0.3f, &typeid(CAnimKnob)},
        {"leftMeter", at(kv::panel::kLeftMeter), 11, 0.0f, &typeid(CAnimKnob)},
        {"rightMeter", at(kv::panel::kRightMeter), 11, 0.0f, &typeid(CAnimKnob)},
        {"autogainButton", at(kv::panel::kAutogain), 9, 1.0f, &typeid(COnOffButton)},
        {"powerButton", at(kv::panel::kPower), 8, 0.0f, &typeid(COnOffButton)},
        {"sidechainSwitch", at(kv::panel::kSidechain), 10, 0.5f, &typeid(kv::SidechainLever)},
        {"loadButton", at(kv::panel::kPresetButtons[0]), 20, 0.0f, &typeid(CTextButton)},
        {"saveButton", at(kv::panel::kPresetButtons[1]), 21, 0.0f, &typeid(CTextButton)},
        {"copyButton", at(kv::panel::kPresetButtons[2]), 22, 0.0f, &typeid(CTextButton)},
        {"pasteButton", at(kv::panel::kPresetButtons[3]), 23, 0.0f, &typeid(CTextButton)},
        {"dryWetLabel", at(kv::panel::kDryWetCaption), -1, -1, &typeid(CTextLabel)},
        {"dryWetKnob", at(kv::panel::kDryWetKnob), 7, 1.0f, &typeid(RoruVavo_VectorKnob)},
    };
    ASSERT_EQ(frame()->getNbViews(), 26);
    for (int i = 0; i < 26; ++i) {
        const Row& row = rows[i];
        CView* v = frame()->getView(i);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(typeid(*v), *row.type) << row.what;
        EXPECT_EQ(v->getViewSize(), row.rect) << row.what;
        auto* c = dynamic_cast<CControl*>(v);
        ASSERT_NE(c, nullptr) << row.what;
        if (row.tag >= 0) {
            EXPECT_EQ(c->getTag(), row.tag) << row.what;
            EXPECT_EQ(c->getListener(), editor) << row.what;
        } else {
            EXPECT_EQ(c->getListener(), nullptr) << row.what;
        }
        if (row.value >= 0) {
            EXPECT_FLOAT_EQ(c->getValue(), row.value) << row.what;
        }
        // Control+click and double-click go to the table's default.
        if (row.tag >= 0 && row.tag < kv::kNumLiveParams) {
            EXPECT_EQ(c->getDefaultValue(),
                      kv::kParamTable[static_cast<std::size_t>(row.tag)].defaultValue)
                << row.what;
        }
    }
    EXPECT_STREQ(editor->titleLabel->getText(), "Kestrovalin");
    EXPECT_STREQ(editor->makerLabel->getText(), "brindlewave");
    EXPECT_STREQ(editor->webLabel->getText(), kv::kMakerWeb);
    EXPECT_STREQ(editor->readoutLabel->getText(), "---");
    EXPECT_STREQ(editor->dryWetLabel->getText(), "dry/wet balance");
    EXPECT_STREQ(editor->pasteButton->getTitle(), "PASTE");
    EXPECT_EQ(editor->titleLabel->getFontColor(), MakeCColor(255, 199, 4, 255));
    EXPECT_EQ(editor->titleLabel->getFont()->getSize(), 28);
    EXPECT_STREQ(editor->readoutLabel->getFont()->getName(), "Verdana");
    EXPECT_EQ(editor->dryWetLabel->getHoriAlign(), kRightText);
    EXPECT_EQ(editor->dryWetLabel->getFont(), kNormalFont);
    EXPECT_EQ(editor->panelBottomRight->shapeStyle, 4);
    EXPECT_FLOAT_EQ(editor->panelTopRight->curveFraction, 0.15f);
    EXPECT_EQ(frame()->getBackgroundColor(), MakeCColor(30, 30, 30, 255));
}

// Pixels of a control's area against the background with strip frame k
// drawn over it: the number of pixels that differ by more than 2 in a channel.
int mismatches(CFrame* f, const CRect& r, int image, int frames, int k, bool onOff = false)
{
    auto* ref = COffscreenContext::create(1000, 700);
    ref->clear(MakeCColor(30, 30, 30, 255));
    auto* bg = new CBitmap(kv::panel::kBackgroundImage);
    ref->drawBitmap(bg, CRect(0, 0, 1000, 700));
    auto* strip = new CBitmap(image);
    const CCoord h = strip->getHeight() / frames;
    (void)onOff;
    ref->drawBitmap(strip, r, CPoint(0, k * h));
    int bad = 0;
    COffscreenContext* pic = f->getOffscreenContext();
    for (int y = int(r.top); y < int(r.bottom); ++y)
        for (int x = int(r.left); x < int(r.right); ++x) {
            CColor a = pic->getPixel(x, y), b = ref->getPixel(x, y);
            if (std::abs(a.red - b.red) > 2 || std::abs(a.green - b.green) > 2 ||
                std::abs(a.blue - b.blue) > 2)
                ++bad;
        }
    strip->forget();
    bg->forget();
    ref->forget();
    return bad;
}

TEST_F(Editor, ControlsShowTheStripFrameOfTheirValue)
{
    effect->setParameter(kv::kGain, 0.5f);      // frame 65
    effect->setParameter(kv::kVolume, 1.0f);    // frame 130
    effect->setParameter(kv::kLeftGrid, 0.8f);  // 9 frames: frame 6
    effect->setParameter(kv::kSidechain, 0.75f); // 3 frames: frame 1 (the 100 position)
    effect->setParameter(kv::kPower, 1.0f);     // lamp lit: frame 1
    effect->setParameter(kv::kAutogain, 0.0f);  // lamp off: frame 0
    effect->grLeft = 0.25f;                      // needle at 0.75: frame 97
    open();
    idleAt(200000); // meters take the reading; the kit redraws
    frame()->idle();
    EXPECT_EQ(editor->gainKnob->currentFrame(), 65);
    EXPECT_EQ(editor->sidechainSwitch->currentFrame(), 1);
    struct Case {
        const char* what;
        CControl* control;
        int image, frames, frame;
    } cases[] = {
        {"gain", editor->gainKnob, kv::panel::kKnobImage, 131, 65},
        {"volume", editor->volumeKnob, kv::panel::kKnobImage2, 131, 130},
        {"left grid", editor->leftGridKnob, kv::panel::kLeftGridImage, 9, 6},
        {"sidechain", editor->sidechainSwitch, kv::panel::kSidechainImage, 3, 1},
        {"power", editor->powerButton, kv::panel::kPowerImage, 2, 1},
        {"autogain", editor->autogainButton, kv::panel::kAutogainImage, 2, 0},
        {"left meter", editor->leftMeter, kv::panel::kLeftMeterImage, 131, 97},
        {"right meter", editor->rightMeter, kv::panel::kRightMeterImage, 131, 130},
    };
    for (const Case& c : cases) {
        const CRect& r = c.control->getViewSize();
        EXPECT_EQ(mismatches(frame(), r, c.image, c.frames, c.frame), 0) << c.what;
        // The comparison tells neighbouring frames apart.
        const int other = c.frame > 0 ? c.frame - 1 : c.frame + 1;
        EXPECT_GT(mismatches(frame(), r, c.image, c.frames, other), 20) << c.what;
    }
}

TEST_F(Editor, LeverShowsThePositionTheFilterUses)
{
    open();
    // Every value the filter could be given: the lever's frame is the
    // filter's position, trunc(2v + 0.49).
    for (int i = 0; i <= 1000; ++i) {
        const float v = static_cast<float>(i) / 1000.0f;
        editor->sidechainSwitch->setValue(v);
        ASSERT_EQ(editor->sidechainSwitch->currentFrame(), dsp::sidechainPosition(v)) << v;
    }
    // Where the strip's even split would show another picture: 0.3 works the
    // 150 Hz shelf (100) and 0.8 the 300 Hz one (200); the pixels agree.
    for (auto [value, position] : {std::pair{0.3f, 1}, {0.8f, 2}, {0.24f, 0}, {0.74f, 1}}) {
        SCOPED_TRACE(value);
        effect->setParameter(kv::kSidechain, value);
        frame()->idle();
        const CRect& r = editor->sidechainSwitch->getViewSize();
        EXPECT_EQ(mismatches(frame(), r, 108, 3, position), 0);
    }
    // A click steps from the position shown to the next one.
    for (auto [value, next] : {std::pair{0.0f, 0.5f}, {0.24f, 0.5f}, {0.3f, 1.0f}, {0.5f, 1.0f},
                               {0.8f, 0.0f}, {1.0f, 0.0f}})
        EXPECT_EQ(kv::SidechainLever::nextPositionValue(value), next) << value;
}

TEST_F(Editor, LeverEscapeEndsAPressWithoutAStep)
{
    effect->setParameter(kv::kSidechain, 0.0f);
    open();
    host.clearCalls();
    CPoint at = editor->sidechainSwitch->getViewSize().getCenter();
    frame()->onMouseDown(at, CButtonState(kLButton));
    VstKeyCode escape{0, VKEY_ESCAPE, 0};
    EXPECT_EQ(frame()->onKeyDown(escape), 1);
    frame()->onMouseUp(at, CButtonState(kLButton));
    EXPECT_EQ(param(kv::kSidechain), 0.0f);
    EXPECT_TRUE(automations().empty());
    EXPECT_EQ(host.count(audioMasterBeginEdit), 1u);
    EXPECT_EQ(host.count(audioMasterEndEdit), 1u);
}

TEST_F(Editor, WholeEditorRenders)
{
    open();
    const char* dir = std::getenv("KV_TEST_OUTPUT_DIR");
    const std::string path =
        (dir ? std::string(dir) : std::filesystem::temp_directory_path().string()) + "/editor-default.png";
    ASSERT_TRUE(frame()->renderToPng(path.c_str()));
    COffscreenContext* pic = frame()->getOffscreenContext();
    ASSERT_EQ(pic->getWidth(), 1000);
    ASSERT_EQ(pic->getHeight(), 700);
    // Title text in its yellow somewhere in its box.
    int yellow = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 96; x < 323; ++x) {
            CColor c = pic->getPixel(x, y);
            yellow += c.red > 200 && c.green > 150 && c.blue < 80;
        }
    EXPECT_GT(yellow, 50);
    // The sheen over the black top bar: lighter at its bottom edge than at
    // its top, and the right end of tab 16 beyond its S-curve left dark.
    CColor top = pic->getPixel(40, 1), bottom = pic->getPixel(40, 36);
    EXPECT_GT(bottom.red, top.red);
    // The readout says "---" in grey.
    int grey = 0;
    for (int y = 671; y < 691; ++y)
        for (int x = 10; x < 60; ++x) {
            CColor c = pic->getPixel(x, y);
            grey += c.red > 120 && std::abs(c.red - c.blue) < 10;
        }
    EXPECT_GT(grey, 3);
}

TEST_F(Editor, TitleStandsClearOfTheMakerLines)
{
    open();
    frame()->idle(); // draws the picture
    COffscreenContext* pic = frame()->getOffscreenContext();
    // In the top bar: the maker's lines in light grey at the left, the
    // product's name in yellow to their right.
    int greyRight = -1, yellowLeft = 1000;
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < 400; ++x) {
            const CColor c = pic->getPixel(x, y);
            if (c.red > 150 && c.green > 100 && c.blue < 90)
                yellowLeft = std::min(yellowLeft, x);
        }
    ASSERT_LT(yellowLeft, 1000);
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < yellowLeft; ++x) {
            const CColor c = pic->getPixel(x, y);
            if (c.red > 150 && c.blue > 150 && std::abs(c.red - c.blue) < 20)
                greyRight = std::max(greyRight, x);
        }
    ASSERT_GE(greyRight, 0);
    // A clear space, wider than one between words of the same line.
    EXPECT_GE(yellowLeft - greyRight - 1, 12) << "grey ends at " << greyRight << ", yellow starts at " << yellowLeft;
}

// ------------------------------------------------------------ vector views

// Draws the knob alone over magenta; the caller forgets the context.
COffscreenContext* drawKnob(float value, CRect r = CRect(0, 0, 24, 24))
{
    auto* ctx = COffscreenContext::create(r.right + 2, r.bottom + 2);
    ctx->clear(MakeCColor(200, 0, 200, 255));
    auto* knob = new RoruVavo_VectorKnob(r, nullptr, 7, nullptr, nullptr, CPoint(0, 0), 0);
    knob->setValue(value);
    knob->draw(ctx);
    EXPECT_FALSE(knob->isDirty());
    knob->forget();
    return ctx;
}

CColor knobPixel(float value, int x, int y, CRect r = CRect(0, 0, 24, 24))
{
    COffscreenContext* ctx = drawKnob(value, r);
    CColor c = ctx->getPixel(x, y);
    ctx->forget();
    return c;
}

// Sum of green over a square of the knob: the body is grey, the pointer
// white, so the square holding the pointer sums highest.
int brightness(float value, int x0, int y0, int size = 6)
{
    COffscreenContext* ctx = drawKnob(value);
    int sum = 0;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
            sum += ctx->getPixel(x, y).green;
    ctx->forget();
    return sum;
}

TEST(VectorKnob, BodyShadedTopToBottomAndPointerFollowsValue)
{
    // Body: lighter near the top edge, darker near the bottom, black outline.
    CColor nearTop = knobPixel(0.0f, 12, 3), nearBottom = knobPixel(0.0f, 12, 21);
    EXPECT_GT(nearTop.red, nearBottom.red);
    EXPECT_EQ(nearTop.red, nearTop.blue); // grey, no magenta left inside
    EXPECT_LT(knobPixel(0.0f, 12, 1).red, 60);
    EXPECT_EQ(knobPixel(0.0f, 0, 0), MakeCColor(200, 0, 200, 255));
    // Pointer: 0 to the lower left, 0.5 straight up, 1 to the lower right.
    const int lowerLeft = 5, lowerRight = 13, upper = 9;
    struct Case {
        float value;
        int x, y; // the square where the pointer must be brightest
    } cases[] = {{0.0f, lowerLeft, 12}, {0.5f, upper, 3}, {1.0f, lowerRight, 12}, {1.7f, lowerRight, 12}};
    for (const Case& c : cases) {
        const int here = brightness(c.value, c.x, c.y);
        for (auto [x, y] : {std::pair{lowerLeft, 12}, {upper, 3}, {lowerRight, 12}})
            if (x != c.x || y != c.y) {
                EXPECT_GT(here, brightness(c.value, x, y) + 200) << c.value;
            }
    }
    // The white line's upper end sits one pixel up and right of the centre.
    EXPECT_GT(knobPixel(0.5f, 12, 6).green, 200);
    // Placed lower in the window, the shade still runs top to bottom.
    CRect low(0, 300, 24, 324);
    EXPECT_GT(knobPixel(0.0f, 12, 303, low).red, knobPixel(0.0f, 12, 321, low).red);
}

// Brightness of the sheen at a point (over black), for a style and fraction.
int sheenAt(int style, float fraction, int x, int y, CRect r = CRect(0, 0, 400, 38))
{
    auto* ctx = COffscreenContext::create(r.right, r.bottom);
    ctx->clear(kBlackCColor);
    auto* view = new RoruVavo_StaticVectorImage(r, nullptr, 16, nullptr, CPoint(0, 0));
    view->shapeStyle = style;
    view->curveFraction = fraction;
    view->draw(ctx);
    int v = ctx->getPixel(x, y).red;
    view->forget();
    ctx->forget();
    return v;
}

TEST(StaticVectorImage, FiveOutlinesAndTheirShade)
{
    // (x, y) probes in a 400 x 38 view with f = 0.25 (curves span 100 px).
    struct Probe {
        int x, y;
    };
    const Probe leftBottom{3, 35}, rightBottom{396, 35}, leftTop{3, 2}, rightTop{396, 2},
        middleBottom{200, 35}, middleTop{200, 2};
    auto lit = [](int style, Probe p) { return sheenAt(style, 0.25f, p.x, p.y) > 0; };
    // 0: full top, S at the right end.
    EXPECT_TRUE(lit(0, leftBottom));
    EXPECT_FALSE(lit(0, rightBottom));
    EXPECT_GT(sheenAt(0, 0.25f, 200, 35), sheenAt(0, 0.25f, 200, 2)); // brighter at the bottom
    // 1: S at the left end.
    EXPECT_FALSE(lit(1, leftBottom));
    EXPECT_TRUE(lit(1, rightBottom));
    // 2: both ends curved.
    EXPECT_FALSE(lit(2, leftBottom));
    EXPECT_FALSE(lit(2, rightBottom));
    EXPECT_TRUE(lit(2, middleBottom));
    // 3 and 4: the mirror images, brighter at the top.
    EXPECT_FALSE(lit(3, rightTop));
    EXPECT_TRUE(lit(3, leftTop));
    EXPECT_GT(sheenAt(3, 0.25f, 200, 2), sheenAt(3, 0.25f, 200, 35));
    EXPECT_FALSE(lit(4, leftTop));
    EXPECT_TRUE(lit(4, rightTop));
    EXPECT_TRUE(lit(4, middleTop));
    // The brightest is white at alpha 45 over black.
    EXPECT_LE(sheenAt(0, 0.25f, 200, 37), 46);
    EXPECT_GE(sheenAt(0, 0.25f, 200, 37), 40);
    // Other styles draw style 0.
    for (int style : {5, -1, 99})
        for (Probe p : {leftBottom, rightBottom, middleTop, Probe{330, 20}, Probe{310, 30}})
            EXPECT_EQ(sheenAt(style, 0.25f, p.x, p.y), sheenAt(0, 0.25f, p.x, p.y)) << style;
}

TEST(StaticVectorImage, ClickReportsButPictureStays)
{
    struct Listener : IControlListener {
        void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
        std::vector<float> values;
    } listener;
    auto* view = new RoruVavo_StaticVectorImage(CRect(0, 0, 100, 38), &listener, 18, nullptr,
                                                CPoint(0, 0));
    auto* ctx = COffscreenContext::create(100, 38);
    ctx->clear(kBlackCColor);
    view->draw(ctx);
    const CColor before = ctx->getPixel(10, 30);
    CPoint p(10, 10);
    view->onMouseDown(p, CButtonState(kLButton));
    ctx->clear(kBlackCColor);
    view->draw(ctx);
    EXPECT_EQ(ctx->getPixel(10, 30), before);
    view->onMouseUp(p, CButtonState(kLButton));
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
    ctx->forget();
    view->forget();
}

// -------------------------------------------------------- control handling

TEST_F(Editor, GainRiseUnderAutoGainLowersVolumeAtOnce)
{
    effect->setParameter(kv::kAutogain, 1.0f);
    effect->setParameter(kv::kGain, 0.40f);
    effect->setParameter(kv::kVolume, 0.80f);
    open();
    host.clearCalls();
    userSets(editor->gainKnob, 0.50f);
    EXPECT_NEAR(param(kv::kVolume), 0.70f, 1e-6f);
    EXPECT_NEAR(editor->volumeKnob->getValue(), 0.70f, 1e-6f); // moved at once
    EXPECT_FLOAT_EQ(param(kv::kGain), 0.50f);
    auto a = automations();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].first, 1); // Volume first, then Gain
    EXPECT_NEAR(a[0].second, 0.70f, 1e-6f);
    EXPECT_EQ(a[1], std::make_pair(0, 0.50f));
    EXPECT_STREQ(editor->getReadoutText(), "Input Gain 25.00 dB");
    EXPECT_STREQ(editor->readoutLabel->getText(), "Input Gain 25.00 dB");
    EXPECT_TRUE(editor->getCalibration().calibrationRequested);

    // Lowering the gain leaves Volume alone but still requests.
    idleAt(300000); // takes the request up
    EXPECT_FALSE(editor->getCalibration().calibrationRequested);
    host.clearCalls();
    userSets(editor->gainKnob, 0.40f);
    EXPECT_NEAR(param(kv::kVolume), 0.70f, 1e-6f);
    EXPECT_EQ(automations().size(), 1u);
    EXPECT_TRUE(editor->getCalibration().calibrationRequested);
}

TEST_F(Editor, VolumeCompensationLimitedAndOnlyUnderAutoGain)
{
    effect->setParameter(kv::kGain, 0.30f);
    effect->setParameter(kv::kVolume, 0.05f);
    open();
    userSets(editor->gainKnob, 0.40f);
    EXPECT_EQ(param(kv::kVolume), 0.0f);
    EXPECT_EQ(editor->volumeKnob->getValue(), 0.0f);

    userSets(editor->autogainButton, 0.0f);
    EXPECT_STREQ(editor->getReadoutText(), "AutoGain 0.0");
    EXPECT_FALSE(editor->getCalibration().calibrationRequested); // off calibrates nothing
    effect->setParameter(kv::kVolume, 0.5f);
    idleAt(300000);
    userSets(editor->gainKnob, 0.60f);
    EXPECT_EQ(param(kv::kVolume), 0.5f);
    EXPECT_FALSE(editor->getCalibration().calibrationRequested);
}

TEST_F(Editor, WhichControlsRequestACalibration)
{
    open();
    struct Case {
        CControl* control;
        float value;
        bool withAutoGain, withoutAutoGain;
        const char* text;
    } cases[] = {
        {editor->attackKnob, 0.3f, true, false, "Attack Time 30.00"},
        {editor->releaseKnob, 0.6f, true, false, "Release Time 60.00"},
        {editor->ratioKnob, 0.5f, true, false, "Ratio 50.00"},
        {editor->leftGridKnob, 0.5f, true, false, "Polarisation 50.00"},
        {editor->rightGridKnob, 0.5f, true, false, "Saturation 50.00"},
        {editor->dryWetKnob, 0.25f, true, false, "Dry 75.0 Wet 25.0 %"},
        {editor->sidechainSwitch, 0.5f, true, false, "SideChain Filter"},
        {editor->volumeKnob, 0.5f, false, false, "Output Volume -25.00 dB"},
        {editor->powerButton, 0.0f, false, false, "Power"},
    };
    std::uint32_t t = 300000;
    for (bool autoGain : {true, false}) {
        effect->setParameter(kv::kAutogain, autoGain ? 1.0f : 0.0f);
        for (const Case& c : cases) {
            idleAt(t += 100); // clears any earlier request
            ASSERT_FALSE(editor->getCalibration().calibrationRequested);
            host.clearCalls();
            userSets(c.control, c.value);
            EXPECT_EQ(editor->getCalibration().calibrationRequested,
                      autoGain ? c.withAutoGain : c.withoutAutoGain)
                << c.text;
            EXPECT_STREQ(editor->getReadoutText(), c.text);
            const int tag = c.control->getTag();
            EXPECT_EQ(automations(), (std::vector<std::pair<int, float>>{{tag, c.value}})) << c.text;
            EXPECT_FLOAT_EQ(param(tag), c.value);
        }
    }
}

TEST_F(Editor, MetersAndPanelsChangeNoParameter)
{
    open();
    host.clearCalls();
    const std::string before = editor->getReadoutText();
    for (CControl* c : std::initializer_list<CControl*>{
             editor->leftMeter, editor->rightMeter, editor->panelTopLeft, editor->panelTopRight,
             editor->panelBottomLeft, editor->panelBottomRight}) {
        userSets(c, 1.0f);
        userSets(c, 0.0f);
    }
    EXPECT_TRUE(automations().empty());
    EXPECT_EQ(editor->getReadoutText(), before);
    EXPECT_FALSE(editor->getCalibration().calibrationRequested);
}

TEST_F(Editor, PresetButtonsRunTheirCommandsOnThePressOnly)
{
    open();
    std::vector<std::string> dialogs;
    auto previous = CNewFileSelector::setDialogRunner(
        [&](const platform::FileDialogRequest& request, std::string&) {
            dialogs.push_back(request.title);
            return false; // the user cancels
        });
    // The spring-back report (value 0) runs nothing.
    userSets(editor->loadButton, 0.0f);
    userSets(editor->saveButton, 0.0f);
    EXPECT_TRUE(dialogs.empty());

    effect->setParameter(kv::kAutogain, 1.0f);
    userSets(editor->loadButton, 1.0f);
    userSets(editor->saveButton, 1.0f);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0], "Choose A Preset File To Load");
    EXPECT_EQ(dialogs[1], "Choose A Preset File To Save");
    // A cancelled LOAD still asks for a calibration under AutoGain.
    EXPECT_TRUE(editor->getCalibration().calibrationRequested);

    host.clearCalls();
    userSets(editor->copyButton, 1.0f);
    std::string copied = editor->getReadoutText();
    EXPECT_TRUE(copied == "Preset to Clipboard" || copied == "Failed To Clipboard") << copied;
    CNewFileSelector::setDialogRunner(previous);
    EXPECT_TRUE(automations().empty());
}

TEST_F(Editor, MessagesGoToTheReadoutLine)
{
    open();
    editor->showMessage("Preset to Clipboard");
    EXPECT_STREQ(editor->readoutLabel->getText(), "Preset to Clipboard");
    EXPECT_TRUE(editor->readoutLabel->isDirty());
    std::string longText(400, 'x');
    editor->showMessage(longText.c_str());
    EXPECT_EQ(std::string(editor->getReadoutText()), std::string(255, 'x'));
}

TEST_F(Editor, DragGainKnobThroughTheFrame)
{
    effect->setParameter(kv::kAutogain, 0.0f);
    open();
    host.clearCalls();
    CPoint p(155, 212);
    frame()->onMouseDown(p, CButtonState(kLButton));
    for (int dy = 1; dy <= 50; ++dy) {
        CPoint q(155, 212 - dy * 2); // 100 px up: half the range
        frame()->onMouseMoved(q, CButtonState(kLButton));
    }
    CPoint end(155, 112);
    frame()->onMouseUp(end, CButtonState(kLButton));
    EXPECT_NEAR(param(kv::kGain), 0.5f, 0.01f);
    std::vector<VstInt32> ops;
    for (const vst2host::HostCall& c : host.calls())
        if (c.opcode == audioMasterBeginEdit || c.opcode == audioMasterEndEdit ||
            c.opcode == audioMasterAutomate) {
            EXPECT_EQ(c.index, 0);
            if (ops.empty() || ops.back() != c.opcode)
                ops.push_back(c.opcode);
        }
    EXPECT_EQ(ops, (std::vector<VstInt32>{audioMasterBeginEdit, audioMasterAutomate,
                                          audioMasterEndEdit}));
    EXPECT_EQ(std::string(editor->getReadoutText()).rfind("Input Gain 2", 0), 0u)
        << editor->getReadoutText();
}

// ----------------------------------------------------------------- hover

TEST_F(Editor, HoverNamesThePointedControlAtMostOnceASecond)
{
    open();
    auto pointAt = [&](CCoord x, CCoord y) {
        CPoint p(x, y);
        frame()->onMouseMoved(p, CButtonState(0));
    };
    pointAt(200, 340); // left grid knob
    idleAt(500000);
    EXPECT_STREQ(editor->getReadoutText(), "Grid Left 30.00");
    pointAt(700, 340); // right grid knob, too soon
    idleAt(500900);
    EXPECT_STREQ(editor->getReadoutText(), "Grid Left 30.00");
    idleAt(501001);
    EXPECT_STREQ(editor->getReadoutText(), "Grid Right 30.00");
    // Over a preset button: nothing changes, but the interval restarts.
    pointAt(390, 20);
    idleAt(502100);
    EXPECT_STREQ(editor->getReadoutText(), "Grid Right 30.00");
    pointAt(866, 19); // dry/wet knob
    idleAt(503000);   // 900 ms after the last check
    EXPECT_STREQ(editor->getReadoutText(), "Grid Right 30.00");
    idleAt(503200);
    EXPECT_STREQ(editor->getReadoutText(), "Dry 0.0 Wet 100.0 %");
    pointAt(500, 400); // AutoGain switch
    idleAt(504300);
    EXPECT_STREQ(editor->getReadoutText(), "AutoGain");
    pointAt(380, 180); // a meter
    idleAt(505400);
    EXPECT_STREQ(editor->getReadoutText(), "AutoGain");
}

// ---------------------------------------------------- meters, calibration

TEST_F(Editor, MetersFollowTheReadingsEvery60ms)
{
    open();
    effect->grLeft = 0.25f;
    effect->grRight = -0.5f;
    idleAt(600000);
    EXPECT_FLOAT_EQ(editor->leftMeter->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(editor->rightMeter->getValue(), 1.0f); // 1.5 limited by the control
    effect->grLeft = 0.0f;
    idleAt(600030);
    EXPECT_FLOAT_EQ(editor->leftMeter->getValue(), 0.75f);
    idleAt(600060);
    EXPECT_FLOAT_EQ(editor->leftMeter->getValue(), 0.75f);
    idleAt(600061);
    EXPECT_FLOAT_EQ(editor->leftMeter->getValue(), 1.0f);
}

TEST_F(Editor, CalibrationGlidesVolumeThroughTheHost)
{
    effect->setParameter(kv::kVolume, 1.0f);
    open();
    effect->input = 0.5f;
    effect->output = 1.0f;
    userSets(editor->ratioKnob, 0.6f); // AutoGain is on by default
    host.clearCalls();
    std::uint32_t t = 700000;
    for (int i = 0; i < 5; ++i)
        idleAt(t += 100);
    EXPECT_TRUE(automations().empty());
    idleAt(t += 100);
    auto a = automations();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].first, 1);
    EXPECT_NEAR(a[0].second, 1.0 - 0.01204, 1e-5);
    EXPECT_FLOAT_EQ(editor->volumeKnob->getValue(), a[0].second);
    // Closed, the calibration pauses; it resumes when opened again.
    editor->close();
    for (int i = 0; i < 20; ++i)
        idleAt(t += 100);
    EXPECT_EQ(automations().size(), 1u);
    open();
    idleAt(t += 100);
    EXPECT_EQ(automations().size(), 2u);
}

TEST_F(Editor, AutoGainOffStopsSeriesAndGlideByAnyPath)
{
    // Off by the user's click, by the host's automation on the GUI thread,
    // by automation from another thread (applied at the next idle).
    for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(path);
        effect->setParameter(kv::kAutogain, 1.0f);
        effect->setParameter(kv::kVolume, 1.0f);
        open();
        effect->input = 0.5f;
        effect->output = 1.0f;
        userSets(editor->ratioKnob, 0.6f + 0.1f * path);
        std::uint32_t t = 800000 + 100000 * path;
        for (int i = 0; i < 7; ++i)
            idleAt(t += 100); // the first window closes: the glide is under way
        ASSERT_TRUE(editor->getCalibration().gliding);
        const float held = param(kv::kVolume);
        ASSERT_LT(held, 1.0f);
        if (path == 0)
            userSets(editor->autogainButton, 0.0f);
        else if (path == 1)
            effect->setParameter(kv::kAutogain, 0.0f);
        else
            std::thread([&] { effect->setParameter(kv::kAutogain, 0.0f); }).join();
        host.clearCalls();
        for (int i = 0; i < 50; ++i) // 5 s
            idleAt(t += 100);
        EXPECT_EQ(param(kv::kVolume), held);
        EXPECT_TRUE(automations().empty());
        EXPECT_FALSE(editor->getCalibration().gliding);
        EXPECT_FALSE(editor->getCalibration().calibrating);
        // A request while AutoGain is off (a pasted preset, say) starts nothing.
        editor->requestCalibration();
        for (int i = 0; i < 10; ++i)
            idleAt(t += 100);
        EXPECT_TRUE(automations().empty());
        editor->close();
    }
}

TEST_F(Editor, MetersRedrawOnlyWhenANeedleChangesFrame)
{
    open();
    std::uint32_t t = 900000;
    effect->grLeft = effect->grRight = 0.0f;
    idleAt(t += 100);
    frame()->idle(); // everything drawn
    ASSERT_FALSE(editor->leftMeter->isDirty());
    // 131 frames over 0..1: 0.75 and 0.7499 show frame 97, 0.74 frame 96.
    const struct {
        float reading;
        bool redraws;
    } steps[] = {{0.0f, false}, {0.25f, true}, {0.25f, false}, {0.2501f, false}, {0.26f, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.reading);
        effect->grLeft = step.reading;
        idleAt(t += 100);
        EXPECT_FLOAT_EQ(editor->leftMeter->getValue(), 1.0f - step.reading);
        EXPECT_EQ(editor->leftMeter->isDirty(), step.redraws);
        EXPECT_FALSE(editor->rightMeter->isDirty()); // its reading never changed
        frame()->idle();
    }
}

// ----------------------------------------------------- setParameter, life

TEST_F(Editor, SetParameterMovesControlsOnlyWhileOpen)
{
    effect->setParameter(kv::kRatio, 0.1f); // closed: nothing to move, nothing breaks
    open();
    EXPECT_FLOAT_EQ(editor->ratioKnob->getValue(), 0.1f);
    effect->setParameter(kv::kRatio, 0.9f);
    EXPECT_FLOAT_EQ(editor->ratioKnob->getValue(), 0.9f);
    effect->setParameter(kv::kSidechain, 2.0f); // stored as is, limited by the control
    EXPECT_FLOAT_EQ(editor->sidechainSwitch->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(param(kv::kSidechain), 2.0f);
    for (int i = 11; i < 24; ++i)
        effect->setParameter(i, 0.9f); // no control: nothing
    EXPECT_FLOAT_EQ(editor->leftMeter->getValue(), 0.0f);
}

TEST_F(Editor, SetParameterFromAnotherThreadWaitsForIdle)
{
    open();
    editor->attackKnob->setValue(0.2f);
    std::thread other([&] { effect->setParameter(kv::kAttack, 0.7f); });
    other.join();
    EXPECT_FLOAT_EQ(editor->attackKnob->getValue(), 0.2f); // not touched off the GUI thread
    EXPECT_FLOAT_EQ(param(kv::kAttack), 0.7f);
    idleAt(800000);
    EXPECT_FLOAT_EQ(editor->attackKnob->getValue(), 0.7f);
    // While closed the mark does nothing; a later open starts from the value.
    editor->close();
    std::thread again([&] { effect->setParameter(kv::kAttack, 0.4f); });
    again.join();
    idleAt(800100);
    open();
    EXPECT_FLOAT_EQ(editor->attackKnob->getValue(), 0.4f);
}

TEST_F(Editor, ReopenStartsFromCurrentValues)
{
    open();
    std::vector<CRect> rects;
    for (int i = 0; i < frame()->getNbViews(); ++i)
        rects.push_back(frame()->getView(i)->getViewSize());
    editor->close();
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->gainKnob, nullptr);
    EXPECT_EQ(editor->controlForParameter(0), nullptr);
    effect->setParameter(kv::kGain, 0.66f);
    effect->setParameter(kv::kPower, 0.0f);
    open();
    ASSERT_EQ(frame()->getNbViews(), static_cast<int>(rects.size()));
    for (int i = 0; i < frame()->getNbViews(); ++i)
        EXPECT_EQ(frame()->getView(i)->getViewSize(), rects[i]);
    EXPECT_FLOAT_EQ(editor->gainKnob->getValue(), 0.66f);
    EXPECT_FALSE(editor->powerButton->isOn());
    EXPECT_STREQ(editor->readoutLabel->getText(), "---");
    // A repeated open replaces the first frame.
    CFrame* first = frame();
    (void)first;
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(frame()->getNbViews(), 26);
}

} // namespace
