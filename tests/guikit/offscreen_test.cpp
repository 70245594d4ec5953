// The kit without a display: controls drawn into an off-screen frame and
// read back pixel by pixel, reference counting, bitmaps, paths, gradients.
#include "kit_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace kvgui;
using namespace kittest;

namespace {

// Frames made here have no parent window and no listener, so drawing goes to the off-screen
// context. The test that makes a frame holds its reference and must forget it, which also destroys
// the views still in it.
class Offscreen : public ::testing::Test {
protected:
    // Installing the provider before each test is harmless for the strips, as an id keeps its
    // first bytes.
    void SetUp() override { useTestResources(); }

    CFrame* makeFrame(CCoord w, CCoord h, CColor background = kBlackCColor)
    {
        auto* f = new CFrame(CRect(0, 0, w, h), nullptr, nullptr);
        f->setBackgroundColor(background);
        return f;
    }
    // Reads what was last drawn, so a test calls idle() after changing a control and before
    // looking at pixels.
    static CColor pixel(CFrame* f, int x, int y) { return f->getOffscreenContext()->getPixel(x, y); }
};

// Compares red, green and blue only; alpha is ignored. The channels are promoted to int before the
// subtraction, so a negative difference is handled by std::abs instead of wrapping.
bool near(const CColor& a, const CColor& b, int tolerance = 2)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

int brightness(const CColor& c) { return (c.red + c.green + c.blue) / 3; }

// ------------------------------------------------------- reference counting

struct ProbeView : CView {
    explicit ProbeView(int* destroyed) : CView(CRect(0, 0, 10, 10)), destroyed(destroyed) {}
    // Counts destructions in the test's own variable, which can still be read once the view is
    // gone and so must outlive it.
    ~ProbeView() override { ++*destroyed; }
    int* destroyed;
};

TEST_F(Offscreen, ReferenceCountingFollowsTheKitRule)
{
    int destroyed = 0;
    auto* view = new ProbeView(&destroyed);
    EXPECT_EQ(view->getNbReference(), 1); // an object starts with one reference
    view->remember();
    EXPECT_EQ(view->getNbReference(), 2);
    view->forget();
    EXPECT_EQ(destroyed, 0);

    CFrame* frame = makeFrame(50, 50);
    frame->addView(view); // the frame takes over the reference
    EXPECT_EQ(view->getNbReference(), 1);

    // A view remembers its bitmap; the frame remembers its background.
    auto* strip = new CBitmap(TestEditor::kStripId);
    strip->remember(); // the test's own probe reference
    auto* knob = new CAnimKnob(CRect(0, 0, 40, 30), nullptr, 0, 9, 30, strip);
    frame->addView(knob);
    frame->setBackground(strip);
    // The four references are the creator's, the probe's, the knob's and the frame's background.
    EXPECT_EQ(strip->getNbReference(), 4);
    strip->forget(); // the creator's reference: the knob and frame keep it alive
    EXPECT_EQ(strip->getNbReference(), 3);

    frame->forget(); // destroys the frame and every view in it
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(strip->getNbReference(), 1); // only the probe reference is left
    strip->forget();
}

TEST_F(Offscreen, RemovingAViewForgetsItOnlyWhenAsked)
{
    int destroyed = 0;
    CFrame* frame = makeFrame(50, 50);
    auto* kept = new ProbeView(&destroyed);
    auto* dropped = new ProbeView(&destroyed);
    frame->addView(kept);
    frame->addView(dropped);
    // Passing false takes the view out but leaves its reference with the test, so it survives the
    // frame and needs its own forget() below. Passing true drops that reference at once, which is
    // why the count is 1 before the frame goes.
    EXPECT_TRUE(frame->removeView(kept, false));
    EXPECT_TRUE(frame->removeView(dropped, true));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(frame->removeView(dropped)); // no longer a child
    frame->forget();
    EXPECT_EQ(destroyed, 1);
    kept->forget();
    EXPECT_EQ(destroyed, 2);
}

// ------------------------------------------------------------------ CKnob

// The line pointer: α = 3π/4 + v·3π/2; the white line runs from the centre
// (L + w/2, T + h/2 − 1) to (L + cos α·(w/2 − 3) + w/2 + 0.5, T + sin α·(h/2 − 3) + h/2 − 0.5),
// its grey shadow one pixel lower and one to the left.
TEST_F(Offscreen, KnobPointerPointsWhereTheValueSays)
{
    const CCoord L = 8, T = 8; // 24 x 24 knob
    struct Case {
        float value;
        double degrees;
    };
    // The angle is 135 + 270·v degrees, so 0.25 gives 202.5. Since y grows downwards, 135 points
    // to the lower left, 270 straight up and 405 to the lower right. The values -3 and 7 must land
    // on the two ends of the range.
    for (Case c : {Case{0.0f, 135}, Case{0.5f, 270}, Case{1.0f, 405}, Case{0.25f, 202.5},
                   Case{-3.0f, 135}, Case{7.0f, 405}}) {
        SCOPED_TRACE(c.value);
        CFrame* frame = makeFrame(40, 40);
        auto* knob = new CKnob(CRect(L, T, L + 24, T + 24), nullptr, 3, nullptr, nullptr);
        knob->setValue(c.value); // out-of-range values are clamped first
        frame->addView(knob);
        frame->idle();

        const double a = c.degrees * std::numbers::pi / 180;
        const double cx = L + 12, cy = T + 11; // the white line's centre end
        // The reach of 9 is the half width of 12 less the inset of 3; the half-pixel shifts match
        // the formula above the test.
        const double tx = L + 12.5 + 9 * std::cos(a), ty = T + 11.5 + 9 * std::sin(a);
        // 60 % of the way out, the white line; on the opposite side, nothing.
        const double px = cx + 0.6 * (tx - cx), py = cy + 0.6 * (ty - cy);
        // floor() picks the pixel that contains the point. For 0.5 the centre is (20, 19) and the
        // tip (20.5, 10.5), so the sample at (20.3, 13.9) reads pixel (20, 13), and the opposite
        // one reads (19, 24).
        EXPECT_GT(brightness(pixel(frame, int(std::floor(px)), int(std::floor(py)))), 150);
        const double ox = cx - 0.6 * (tx - cx), oy = cy - 0.6 * (ty - cy);
        EXPECT_LT(brightness(pixel(frame, int(std::floor(ox)), int(std::floor(oy)))), 40);

        // The direction of the bright (white) pixels as a whole.
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (brightness(pixel(frame, x, y)) > 200) {
                    // Adds up the offsets from the line's centre end to the middle of each bright
                    // pixel; the sum points along the line. The threshold of 200 keeps the grey
                    // shadow, at most 127, out of it.
                    sx += x + 0.5 - cx;
                    sy += y + 0.5 - cy;
                    n += 1;
                }
        // Stops here when too few pixels are bright, since an angle taken from an almost empty sum
        // would mean nothing.
        ASSERT_GT(n, 3);
        double seen = std::atan2(sy, sx);
        // Folds the difference into -π..π. For 405 degrees atan2 reports about 45, and the full
        // turn between them must count as no error.
        double diff = std::remainder(seen - a, 2 * std::numbers::pi);
        EXPECT_LT(std::abs(diff) * 180 / std::numbers::pi, 8.0);
        frame->forget();
    }
}

TEST_F(Offscreen, KnobPointerShadowIsGreyAndOffsetDownLeft)
{
    CFrame* frame = makeFrame(40, 40);
    auto* knob = new CKnob(CRect(8, 8, 32, 32), nullptr, 3, nullptr, nullptr);
    knob->setValue(0.5f); // straight up: white at x ≈ L + 12.3, grey at x ≈ L + 11.3
    frame->addView(knob);
    frame->idle();
    // Near the tip the white line lies almost wholly in column L + 12 and
    // its shadow in column L + 11, one row lower.
    for (int y = 8 + 3; y <= 8 + 6; ++y) {
        SCOPED_TRACE(y);
        CColor white = pixel(frame, 8 + 12, y);
        CColor grey = pixel(frame, 8 + 11, y + 1);
        EXPECT_GT(brightness(white), 190);
        // The shadow colour is 127 at full coverage. The window from 70 to 150 allows for
        // antialiasing but rules out both the black ground and the white line.
        EXPECT_GT(brightness(grey), 70);
        EXPECT_LT(brightness(grey), 150);
        // Column L + 10 lies left of the shadow and L + 14 right of the white line, so these two
        // checks catch a pointer that is too wide or an offset to the wrong side.
        EXPECT_LT(brightness(pixel(frame, 8 + 10, y + 1)), 45);
        EXPECT_LT(brightness(pixel(frame, 8 + 14, y)), 20);
    }
    frame->forget();
}

TEST_F(Offscreen, KnobDefaultsAreTheKitDefaults)
{
    auto* knob = new CKnob(CRect(0, 0, 24, 24), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(knob->getMin(), 0.0f);
    EXPECT_EQ(knob->getMax(), 1.0f);
    EXPECT_FLOAT_EQ(knob->getStartAngle(), float(3 * std::numbers::pi / 4));
    EXPECT_FLOAT_EQ(knob->getRangeAngle(), float(3 * std::numbers::pi / 2));
    EXPECT_EQ(knob->getInsetValue(), 3);
    EXPECT_EQ(knob->getHandleLineWidth(), 1);
    EXPECT_EQ(knob->getColorHandle(), kWhiteCColor);
    EXPECT_EQ(knob->getColorShadowHandle(), MakeCColor(127, 127, 127, 255));
    // This knob never joined a frame, so the test still owns it and must release it itself.
    knob->forget();
}

// -------------------------------------------------------------- CAnimKnob

TEST_F(Offscreen, AnimKnobFrameFormula)
{
    struct Case {
        int frames;
        double frameHeight;
        float value;
        int expected;
    };
    // The expected frame is v·(frames - 1) cut down to a whole number: 0.999 · 130 = 129.87 gives
    // 129, and 0.1249 · 8 = 0.9992 gives 0. The last frame therefore shows only at the maximum.
    // The values -1 and 2 are limited to the range first, giving frames 0 and 8.
    const Case cases[] = {
        {131, 156, 0.5f, 65}, {131, 156, 1.0f, 130}, {131, 156, 0.0f, 0},
        {131, 102, 0.999f, 129}, {3, 127, 0.5f, 1}, {3, 127, 0.75f, 1},
        {3, 127, 0.9999f, 1}, {3, 127, 1.0f, 2}, {3, 127, 0.4999f, 0},
        {9, 93, 0.125f, 1}, {9, 93, 0.1249f, 0}, {2, 105, 0.5f, 0},
        {2, 105, 1.0f, 1}, {9, 93, -1.0f, 0}, {9, 93, 2.0f, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, value " << c.value);
        // No bitmap is needed, because the frame number follows from the value and the frame count
        // alone.
        auto* k = new CAnimKnob(CRect(0, 0, 10, c.frameHeight), nullptr, 0, c.frames, c.frameHeight,
                                nullptr);
        EXPECT_EQ(k->frameForValue(c.value), c.expected);
        k->forget();
    }
}

TEST_F(Offscreen, AnimKnobShowsTheStripFrameForItsValue)
{
    CFrame* frame = makeFrame(60, 60);
    auto* strip = new CBitmap(TestEditor::kStripId);
    auto* knob = new CAnimKnob(CRect(10, 10, 50, 40), nullptr, 0, TestEditor::kFrames,
                               TestEditor::kStripH, strip);
    strip->forget();
    frame->addView(knob);
    // With 9 frames the value is multiplied by 8 and cut down: 0.3 gives 2.4 and so frame 2, 0.13
    // gives 1.04 and so frame 1.
    for (auto [value, expected] : {std::pair{0.0f, 0}, {0.5f, 4}, {1.0f, 8}, {0.3f, 2}, {0.13f, 1}}) {
        SCOPED_TRACE(value);
        knob->setValue(value);
        frame->idle();
        // The view covers x 10..49 and y 10..39, as right and bottom edges are exclusive. Checking
        // its first and last pixel shows that the frame fills the view and starts at the right
        // strip row.
        EXPECT_TRUE(near(pixel(frame, 10, 10), stripColour(expected)));
        EXPECT_TRUE(near(pixel(frame, 49, 39), stripColour(expected)));
        EXPECT_TRUE(near(pixel(frame, 9, 10), kBlackCColor)); // nothing outside the view
        EXPECT_TRUE(near(pixel(frame, 30, 40), kBlackCColor));
    }
    frame->forget();
}

TEST_F(Offscreen, AnimKnobRedrawsOnlyWhenItsFrameChanges)
{
    CFrame* frame = makeFrame(60, 60);
    auto* knob = new CAnimKnob(CRect(10, 10, 50, 40), nullptr, 0, TestEditor::kFrames,
                               TestEditor::kStripH, nullptr);
    frame->addView(knob);
    frame->idle();
    // The first idle() must clear the dirty flag, otherwise the first check in the loop would pass
    // without any redraw being asked for.
    ASSERT_FALSE(knob->isDirty());
    // 9 frames: 0.5 and 0.52 both show frame 4, 0.57 shows frame 4 too,
    // 0.63 frame 5; the way back to 0.5 is frame 4 again.
    for (auto [value, redraws] : {std::pair{0.5f, true}, {0.52f, false}, {0.57f, false},
                                  {0.63f, true}, {0.5f, true}, {0.5f, false}}) {
        SCOPED_TRACE(value);
        knob->setValue(value);
        // The value is stored even when the picture stays the same, so skipping the redraw must
        // not skip the update.
        EXPECT_EQ(knob->getValue(), value);
        EXPECT_EQ(knob->isDirty(), redraws);
        // Clears the flag again, so the next round sees only the effect of its own setValue.
        frame->idle();
    }
    frame->forget();
}

// ---------------------------------------------------------------- bitmaps

TEST_F(Offscreen, BitmapSizeComesFromTheHeaderAndPixelsAreShared)
{
    auto png = makeStrip(7, 5, 3, stripColour);
    int32 w = 0, h = 0;
    ASSERT_TRUE(readPngSize(png.data(), png.size(), w, h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 15);
    // In a PNG the height field starts at byte 20, after the signature, chunk length, chunk type
    // and width. Twenty bytes are thus just too few.
    EXPECT_FALSE(readPngSize(png.data(), 20, w, h));
    // Forty bytes are long enough for a header, so this one must be refused for its content and
    // not its length.
    const unsigned char junk[40] = {1, 2, 3};
    EXPECT_FALSE(readPngSize(junk, sizeof junk, w, h));

    // A header followed by garbage: the size is known, decoding fails, and
    // drawing it does nothing.
    std::vector<unsigned char> broken(png.begin(), png.begin() + 33);
    // The 33 bytes kept are the 8-byte signature and the complete 25-byte IHDR chunk; what follows
    // is filler that no decoder can read as image data.
    broken.resize(200, 0x55);
    addResource(9101, broken);
    auto* b = new CBitmap(9101);
    EXPECT_EQ(b->getWidth(), 7);
    EXPECT_EQ(b->getHeight(), 15);
    EXPECT_EQ(b->getPlatformBitmap(), nullptr);
    CFrame* frame = makeFrame(20, 20);
    auto* view = new CKickButton(CRect(0, 0, 7, 5), nullptr, 0, b);
    frame->addView(view);
    frame->idle();
    EXPECT_TRUE(near(pixel(frame, 2, 2), kBlackCColor));
    frame->forget();
    // The button held its own reference while it was in the frame; this drops the creator's.
    b->forget();

    // No bytes are registered under this id, so the bitmap exists but has size 0 and is not
    // loaded.
    auto* missing = new CBitmap(424242);
    EXPECT_EQ(missing->getWidth(), 0);
    EXPECT_FALSE(missing->isLoaded());
    missing->forget();

    // Decoded once, shared by every bitmap of the id, also when several
    // threads ask first at the same time.
    addResource(9102, makeStrip(16, 16, 4, stripColour));
    // Each thread writes only its own slot and the results are read after the joins, so the vector
    // needs no lock.
    std::vector<const IPlatformBitmap*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i, &seen] {
            auto* bm = new CBitmap(9102);
            // The pointer is compared and used after the bitmaps have been forgotten, which counts
            // on the shared decoded image outliving them.
            seen[i] = bm->getPlatformBitmap();
            bm->forget();
        });
    for (auto& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const auto* p : seen)
        EXPECT_EQ(p, seen[0]);
    // Four frames of 16 rows make 64.
    EXPECT_EQ(seen[0]->getHeight(), 64);
}

// ------------------------------------------------------- paths, gradients

// The program registers where its images live; a test's provider replaces
// that lookup as a whole, and unregistering leaves only the module's own
// store, which a Linux shared object does not have.
std::vector<unsigned char>& programImage()
{
    // Static storage keeps the bytes in place, because programImages hands out a pointer to them
    // and not a copy.
    static std::vector<unsigned char> png = makeStrip(6, 4, 2, stripColour);
    return png;
}

CResourceData programImages(int32 id)
{
    if (id != 9201)
        return {};
    return {programImage().data(), programImage().size()};
}

TEST_F(Offscreen, RegisteredImagesAreFoundUnlessATestProviderReplacesThem)
{
    addResource(9202, makeStrip(3, 3, 1, stripColour));
    // Both setters return what was installed before. The two values are kept because the providers
    // are shared by the whole process and must be put back at the end.
    const ResourceProvider testImages = setResourceProvider(nullptr);
    const ResourceProvider before = registerResources(&programImages);
    const auto size = [](int32 id) {
        // Makes a new bitmap on each call, so the size reflects the providers installed at that
        // moment. An id that is not found shows up as (0, 0).
        auto* b = new CBitmap(id);
        const CPoint s(b->getWidth(), b->getHeight());
        b->forget();
        return s;
    };
    // Two frames of 6 x 4 stacked give 6 x 8.
    EXPECT_EQ(size(9201), CPoint(6, 8));
    EXPECT_EQ(size(9202), CPoint(0, 0)); // only the test's provider has it
    setResourceProvider(testImages);
    // The installed test provider is not a first stop with a fallback: while it is set, the
    // registered images are not consulted for ids it lacks.
    EXPECT_EQ(size(9201), CPoint(0, 0));
    EXPECT_EQ(size(9202), CPoint(3, 3));
    setResourceProvider(nullptr);
    registerResources(nullptr);
    // With both lookups removed, an id that was found a moment ago is gone.
    EXPECT_EQ(size(9201), CPoint(0, 0));
    registerResources(before);
    setResourceProvider(testImages);
}

TEST_F(Offscreen, LinearGradientRunsFromStartToEndPoint)
{
    const CColor red = MakeCColor(255, 0, 0), blue = MakeCColor(0, 0, 255);
    struct Case {
        CPoint start, end;
        CPoint atStart, atEnd;
    };
    const Case cases[] = {
        {{0, 0}, {0, 40}, {20, 0}, {20, 39}},  // downwards
        {{0, 40}, {0, 0}, {20, 39}, {20, 0}},  // upwards
        {{0, 0}, {40, 0}, {0, 20}, {39, 20}},  // to the right
    };
    for (const Case& c : cases) {
        COffscreenContext* ctx = COffscreenContext::create(40, 40);
        ASSERT_NE(ctx, nullptr);
        CGraphicsPath* path = ctx->createGraphicsPath();
        // The path covers the whole canvas, so only the start and end points decide which colour a
        // pixel gets.
        path->addRect(CRect(0, 0, 40, 40));
        CGradient* g = CGradient::create(0, 1, red, blue);
        ctx->fillLinearGradient(path, *g, c.start, c.end);
        // The first pixel's middle is half a pixel in, at 0.5 / 40 of the way. Red is then about
        // 252 and blue about 3, which the limits below allow for.
        CColor s = ctx->getPixel(int(c.atStart.x), int(c.atStart.y));
        CColor e = ctx->getPixel(int(c.atEnd.x), int(c.atEnd.y));
        EXPECT_GT(s.red, 240);
        EXPECT_LT(s.blue, 15);
        EXPECT_GT(e.blue, 240);
        EXPECT_LT(e.red, 15);
        // Pixel (20, 20) has its middle at 20.5, or 0.5125 of the way downwards, giving red near
        // 124 and blue near 131. The tolerance of 10 covers this in all three directions.
        CColor mid = ctx->getPixel(20, 20);
        EXPECT_NEAR(mid.red, 128, 10);
        EXPECT_NEAR(mid.blue, 128, 10);
        g->forget();
        path->forget();
        ctx->forget();
    }
}

TEST_F(Offscreen, GradientFillUsesTheNonZeroRuleUnlessEvenOdd)
{
    for (bool evenOdd : {false, true}) {
        COffscreenContext* ctx = COffscreenContext::create(40, 20);
        CGraphicsPath* path = ctx->createGraphicsPath();
        path->addRect(CRect(0, 0, 25, 20));
        path->addRect(CRect(15, 0, 40, 20)); // overlaps at x 15..25, same winding
        // Both ends are the same opaque white, so alpha alone tells whether a pixel was filled.
        CGradient* g = CGradient::create(0, 1, kWhiteCColor, kWhiteCColor);
        ctx->fillLinearGradient(path, *g, CPoint(0, 0), CPoint(0, 20), evenOdd);
        EXPECT_EQ(ctx->getPixel(5, 10).alpha, 255);
        EXPECT_EQ(ctx->getPixel(35, 10).alpha, 255);
        // In the overlap the winding number is 2: not zero, so the default rule fills it, but
        // even, so the even-odd rule leaves a hole with alpha 0.
        EXPECT_EQ(ctx->getPixel(20, 10).alpha, evenOdd ? 0 : 255);
        g->forget();
        path->forget();
        ctx->forget();
    }
}

// The vector knob's body: an ellipse inset by one pixel, lighter at its top
// edge than at its bottom edge, stroked black; the corners stay untouched.
TEST_F(Offscreen, EllipseWithVerticalShadeLandsInItsRectangle)
{
    COffscreenContext* ctx = COffscreenContext::create(40, 40);
    // A coloured ground makes unwanted blending visible: any blue showing through the grey body
    // would make its blue exceed its red.
    ctx->clear(MakeCColor(0, 0, 255));
    const CRect r(8, 8, 32, 32);
    ctx->setDrawMode(kAntiAliasing);
    CGraphicsPath* path = ctx->createGraphicsPath();
    path->addEllipse(CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1));
    CGradient* g = CGradient::create(0, 1, MakeCColor(90, 90, 90), MakeCColor(60, 60, 60));
    // The shade runs over the full 24 rows of the rectangle, not the smaller ellipse. Row 12 comes
    // out near 84 and row 28 near 64, so a margin of 10 is comfortably met.
    ctx->fillLinearGradient(path, *g, CPoint(r.left, r.top), CPoint(r.left, r.bottom));
    ctx->setFrameColor(kBlackCColor);
    ctx->drawGraphicsPath(path, CDrawContext::kPathStroked);
    g->forget();
    path->forget();

    const CColor top = ctx->getPixel(20, 12), bottom = ctx->getPixel(20, 28);
    EXPECT_GT(top.red, bottom.red + 10);
    EXPECT_EQ(top.red, top.blue); // grey, not blended with the blue ground
    // Pixel (9, 9) is inside the ellipse's bounding box but about 15 from its centre, beyond the
    // radius of 11. It would be painted if the box were filled instead.
    EXPECT_TRUE(near(ctx->getPixel(9, 9), MakeCColor(0, 0, 255)));   // outside the circle
    EXPECT_TRUE(near(ctx->getPixel(20, 3), MakeCColor(0, 0, 255)));  // above the view
    EXPECT_LT(brightness(ctx->getPixel(20, 9)), 40);                  // the black outline
    ctx->forget();
}

// The decorative panel outline of style 0: top edge full, S-curve at the right.
TEST_F(Offscreen, BezierOutlineLandsOnItsCurve)
{
    // The canvas is 20 pixels wider than the outline, so the last check at x = 390 can catch paint
    // beyond the right edge.
    COffscreenContext* ctx = COffscreenContext::create(400, 40);
    const CCoord L = 0, T = 0, R = 380, B = 38, W = R - L, f = 0.25, d = 50;
    CGraphicsPath* path = ctx->createGraphicsPath();
    path->beginSubpath(CPoint(L, T));
    path->addLine(CPoint(L, B));
    path->addLine(CPoint(R - W * f, B));
    // With these numbers the control points are at x = 335 and x = 330, so the curve runs from
    // (285, 38) to (380, 0) with a steep middle.
    path->addBezierCurve(CPoint(R - W * f + d, B), CPoint(R - d, T), CPoint(R, T));
    path->closeSubpath();
    ctx->setFillColor(kWhiteCColor);
    ctx->setDrawMode(kAntiAliasing);
    ctx->drawGraphicsPath(path, CDrawContext::kPathFilled);
    path->forget();

    // Curve midpoint: 0.125·285 + 0.375·335 + 0.375·330 + 0.125·380 = 332.5, y = 19.
    EXPECT_EQ(ctx->getPixel(100, 20).alpha, 255);
    EXPECT_EQ(ctx->getPixel(290, 3).alpha, 255);
    // This pixel and the next lie a few pixels either side of the midpoint (332.5, 19). They pin
    // the curve's position while staying clear of its antialiased edge.
    EXPECT_EQ(ctx->getPixel(329, 16).alpha, 255);
    EXPECT_EQ(ctx->getPixel(336, 22).alpha, 0);
    EXPECT_EQ(ctx->getPixel(375, 35).alpha, 0);
    EXPECT_EQ(ctx->getPixel(390, 5).alpha, 0);
    ctx->forget();
}

// ---------------------------------------------------------------- text

TEST_F(Offscreen, LabelsDrawTheirTextInsideTheirRectangleWithAnyFace)
{
    // The last name is meant to match no installed font; the font must still resolve to some
    // family and draw text.
    for (const char* face : {"Verdana", "Arial", "No Such Face Anywhere"}) {
        for (CHoriTxtAlign align : {kLeftText, kRightText}) {
            SCOPED_TRACE(face);
            CFrame* frame = makeFrame(200, 40);
            auto* font = new CFontDesc(face, 12);
            EXPECT_STRNE(font->getResolvedFamily(), "");
            auto* label = new CTextLabel(CRect(50, 10, 150, 30), "Kestrovalin");
            label->setFont(font);
            // The label keeps its own reference to the font, so the creator's can go now.
            font->forget();
            label->setFontColor(MakeCColor(255, 199, 4));
            label->setBackColor(kTransparentCColor);
            label->setFrameColor(kTransparentCColor);
            label->setHoriAlign(align);
            frame->addView(label);
            frame->idle();
            // The starting values lie outside the frame, so maxX stays at -1 when no text pixel is
            // found, and the check below reports that.
            int minX = 1000, maxX = -1, outside = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 200; ++x) {
                    CColor c = pixel(frame, x, y);
                    // Picks out the text colour (255, 199, 4) on black. Faint edge pixels fall
                    // below the red limit and are not counted.
                    if (c.red > 120 && c.blue < 60) {
                        if (x < 50 || x >= 150 || y < 10 || y >= 30)
                            ++outside;
                        minX = std::min(minX, x);
                        maxX = std::max(maxX, x);
                    }
                }
            EXPECT_EQ(outside, 0);
            ASSERT_GE(maxX, 0) << "no text drawn";
            // The rectangle covers x 50..149, so the text must begin or end within about five
            // pixels of the edge it is aligned to.
            if (align == kLeftText)
                EXPECT_LE(minX, 54);
            else
                EXPECT_GE(maxX, 145);
            frame->forget();
        }
    }
}

// ------------------------------------------------------ buttons by mouse

class Reporter : public IControlListener {
public:
    // Keeps reports in order of arrival. The controls hold only a pointer to the listener, so it
    // has to outlive the frame, which each test forgets before its Reporter leaves scope.
    void valueChanged(CControl* c) override { reports.push_back({c->getTag(), c->getValue()}); }
    std::vector<Report> reports;
};

TEST_F(Offscreen, OnOffButtonTogglesShowsItsFrameAndReports)
{
    Reporter listener;
    CFrame* frame = makeFrame(60, 40);
    auto* strip = new CBitmap(TestEditor::kButtonId);
    auto* button = new COnOffButton(CRect(10, 10, 40, 30), &listener, 9, strip);
    strip->forget();
    frame->addView(button);
    frame->idle();
    // The strip's first frame is red for off and its second green for on, so a pixel tells the
    // drawn state.
    EXPECT_TRUE(near(pixel(frame, 20, 20), MakeCColor(200, 0, 0)));

    CPoint p(20, 20);
    frame->onMouseDown(p, CButtonState(kLButton));
    frame->onMouseUp(p, CButtonState(kLButton));
    frame->idle();
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].value, 1.0f);
    EXPECT_TRUE(near(pixel(frame, 20, 20), MakeCColor(0, 200, 0)));

    frame->onMouseDown(p, CButtonState(kLButton));
    frame->idle();
    // Checked before any mouse up, so the toggle, its report and its redraw must all happen on the
    // press.
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_EQ(listener.reports[1].value, 0.0f);
    EXPECT_TRUE(near(pixel(frame, 20, 20), MakeCColor(200, 0, 0)));

    // A right click is not a toggle.
    frame->onMouseDown(p, CButtonState(kRButton));
    EXPECT_EQ(listener.reports.size(), 2u);
    frame->forget();
}

TEST_F(Offscreen, KickButtonsReportMaxThenMinOnlyWhenReleasedInside)
{
    for (bool textButton : {false, true}) {
        SCOPED_TRACE(textButton ? "CTextButton" : "CKickButton");
        Reporter listener;
        CFrame* frame = makeFrame(60, 40, MakeCColor(30, 30, 30));
        CControl* button;
        if (textButton) {
            auto* t = new CTextButton(CRect(10, 10, 40, 30), &listener, 20, "", CTextButton::kKickStyle);
            // Without gradients, frame line or title the text button paints nothing, so the
            // background is expected in both states. For this type the test is about values and
            // reports.
            t->setGradient(nullptr);
            t->setGradientHighlighted(nullptr);
            t->setFrameColor(kTransparentCColor);
            t->setFrameColorHighlighted(kTransparentCColor);
            button = t;
        } else {
            auto* strip = new CBitmap(TestEditor::kButtonId);
            button = new CKickButton(CRect(10, 10, 40, 30), &listener, 20, strip);
            strip->forget();
        }
        frame->addView(button);
        const CColor up = textButton ? MakeCColor(30, 30, 30) : MakeCColor(200, 0, 0);
        const CColor down = textButton ? MakeCColor(30, 30, 30) : MakeCColor(0, 200, 0);

        CPoint in(20, 20), out(55, 35);
        frame->onMouseDown(in, CButtonState(kLButton));
        frame->idle();
        EXPECT_EQ(button->getValue(), 1.0f);
        EXPECT_TRUE(near(pixel(frame, 12, 12), down));
        // Pressing changes the value and the picture, but the listener hears nothing until the
        // release.
        EXPECT_TRUE(listener.reports.empty());
        frame->onMouseMoved(out, CButtonState(kLButton));
        // Dragging out while the button is held takes the value back to 0, and dragging in again
        // restores 1, still without a report.
        EXPECT_EQ(button->getValue(), 0.0f);
        frame->onMouseMoved(in, CButtonState(kLButton));
        EXPECT_EQ(button->getValue(), 1.0f);
        frame->onMouseUp(in, CButtonState(kLButton));
        frame->idle();
        // The release inside sends 1 and then 0, so a listener sees a full pulse and the button
        // ends in its resting state.
        ASSERT_EQ(listener.reports.size(), 2u);
        EXPECT_EQ(listener.reports[0].value, 1.0f);
        EXPECT_EQ(listener.reports[1].value, 0.0f);
        EXPECT_EQ(listener.reports[0].tag, 20);
        EXPECT_TRUE(near(pixel(frame, 12, 12), up));

        // Pressed, then released outside: nothing is reported.
        frame->onMouseDown(in, CButtonState(kLButton));
        frame->onMouseMoved(out, CButtonState(kLButton));
        frame->onMouseUp(out, CButtonState(kLButton));
        // Still the two reports from the first click: leaving the button before the release
        // cancels the press.
        EXPECT_EQ(listener.reports.size(), 2u);
        EXPECT_EQ(button->getValue(), 0.0f);
        frame->forget();
    }
}

TEST_F(Offscreen, TextButtonTitleUsesItsColoursAndNoFaceWithoutGradient)
{
    CFrame* frame = makeFrame(80, 40, MakeCColor(100, 100, 100));
    auto* font = new CFontDesc("Verdana", 11);
    auto* b = new CTextButton(CRect(10, 10, 60, 30), nullptr, 20, "LOAD", CTextButton::kKickStyle);
    b->setFont(font);
    font->forget();
    b->setTextColor(MakeCColor(220, 220, 220));
    b->setTextColorHighlighted(kBlackCColor);
    b->setGradient(nullptr);
    b->setGradientHighlighted(nullptr);
    b->setFrameColor(kTransparentCColor);
    b->setFrameColorHighlighted(kTransparentCColor);
    frame->addView(b);
    // Counts the pixels in the frame that satisfy the given predicate.
    auto count = [&](auto test) {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x)
                n += test(pixel(frame, x, y)) ? 1 : 0;
        return n;
    };
    // The ground of 100 falls in neither the light nor the dark class, so those counts see only
    // the title's pixels.
    auto light = [](const CColor& c) { return c.red > 180; };
    auto dark = [](const CColor& c) { return c.red < 40; };
    auto ground = [](const CColor& c) { return c.red == 100 && c.green == 100 && c.blue == 100; };
    frame->idle();
    EXPECT_GT(count(light), 10);
    EXPECT_EQ(count(dark), 0);
    EXPECT_TRUE(ground(pixel(frame, 12, 12))); // no face, no frame line
    b->setValue(1.0f);                          // pressed
    frame->idle();
    // The title must switch completely to its highlighted colour; leftover light pixels would mean
    // the old text had not been erased.
    EXPECT_EQ(count(light), 0);
    EXPECT_GT(count(dark), 10);
    EXPECT_TRUE(ground(pixel(frame, 12, 12)));
    // Column 10 is the button's left edge, where a frame line would show first.
    EXPECT_TRUE(ground(pixel(frame, 10, 20)));

    // With a gradient the face is painted; the button keeps its own reference.
    CGradient* g = CGradient::create(0, 1, kWhiteCColor, kWhiteCColor);
    b->setGradient(g);
    // One reference is the test's and one the button's, so the forget() that follows leaves the
    // gradient alive for drawing.
    EXPECT_EQ(g->getNbReference(), 2);
    g->forget();
    // Only the normal gradient was set, so the button has to leave its pressed state for the face
    // to show.
    b->setValue(0.0f);
    frame->idle();
    EXPECT_GT(pixel(frame, 12, 20).red, 240);
    EXPECT_TRUE(ground(pixel(frame, 5, 20))); // outside the button
    frame->forget();
}

// --------------------------------------------------------------- threads

TEST_F(Offscreen, SetValueFromAnotherThreadIsDrawnAtTheNextIdle)
{
    CFrame* frame = makeFrame(60, 60);
    auto* strip = new CBitmap(TestEditor::kStripId);
    auto* knob = new CAnimKnob(CRect(10, 10, 50, 40), nullptr, 0, TestEditor::kFrames,
                               TestEditor::kStripH, strip);
    strip->forget();
    frame->addView(knob);
    // Atomic because the main thread clears it while the worker reads it.
    std::atomic<bool> go{true};
    std::thread audio([&] {
        for (int i = 0; i < 200000 && go; ++i)
            knob->setValue(static_cast<float>(i % 97) / 96.0f);
        // Runs after the loop however that ends, so the final value is known even when the worker
        // is stopped early.
        knob->setValue(0.5f); // the last word: frame 4
    });
    // Draws on this thread while the other keeps changing the value; the pictures in between are
    // not checked, as their frames depend on timing.
    for (int i = 0; i < 200; ++i)
        frame->idle();
    go = false;
    // The join makes sure the last setValue has happened before the final idle(), which must then
    // draw frame 4, since 0.5 · 8 = 4.
    audio.join();
    frame->idle();
    EXPECT_EQ(knob->getValue(), 0.5f);
    EXPECT_TRUE(near(pixel(frame, 30, 25), stripColour(4)));
    frame->forget();
}

TEST_F(Offscreen, SetValueLimitsToTheRange)
{
    auto* c = new CControl(CRect(0, 0, 1, 1));
    c->setMin(0.2f);
    c->setMax(0.8f);
    struct Case {
        float in, out;
    };
    // Besides values beyond either end, a NaN must come out as the minimum and infinity as the
    // maximum, so no unusable number gets stored.
    for (Case k : {Case{0.5f, 0.5f}, {1.5f, 0.8f}, {-1.0f, 0.2f}, {std::nanf(""), 0.2f},
                   {INFINITY, 0.8f}}) {
        c->setValue(k.in);
        EXPECT_EQ(c->getValue(), k.out) << k.in;
    }
    c->setDirty(false);
    // The last case above left the value at 0.8, so this call changes nothing and must not ask for
    // a redraw.
    c->setValue(0.8f); // unchanged: stays clean
    EXPECT_FALSE(c->isDirty());
    c->setValue(0.3f);
    EXPECT_TRUE(c->isDirty());
    // Normalising maps 0.2..0.8 to 0..1, so 0.3 gives about 0.167.
    EXPECT_NEAR(c->getValueNormalized(), (0.3f - 0.2f) / 0.6f, 1e-6);
    c->forget();
}

TEST_F(Offscreen, TickCountCanBeReplaced)
{
    // Static, so the lambda below can read it without capturing anything, and a later change to it
    // shows in the next call.
    static uint32 fake = 1234;
    TickSource previous = setTickSource([] { return fake; });
    EXPECT_EQ(GetTickCount(), 1234u);
    fake = 99;
    EXPECT_EQ(GetTickCount(), 99u);
    // The real source must be back before the timing check, and for the tests that follow.
    setTickSource(previous);
    const uint32 a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32 b = GetTickCount();
    // The unsigned difference stays right even if the counter wraps between the two readings. The
    // loose limits allow for a coarse clock and a busy machine, yet still confirm that the unit is
    // milliseconds.
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 2000u);
}

TEST_F(Offscreen, ViewAtFindsTheTopmostVisibleDirectChild)
{
    CFrame* frame = makeFrame(100, 100);
    auto* below = new CControl(CRect(0, 0, 60, 60));
    auto* above = new CControl(CRect(40, 40, 100, 100));
    frame->addView(below);
    frame->addView(above);
    EXPECT_EQ(frame->getViewAt(CPoint(10, 10)), below);
    // The point lies in the 40..60 square that both controls cover.
    EXPECT_EQ(frame->getViewAt(CPoint(50, 50)), above); // drawn later, found first
    EXPECT_EQ(frame->getViewAt(CPoint(60, 20)), nullptr); // right edge is outside
    above->setVisible(false);
    // A hidden control is skipped, so the search goes on to the one beneath it.
    EXPECT_EQ(frame->getViewAt(CPoint(50, 50)), below);
    CPoint where(-1, -1);
    EXPECT_FALSE(frame->getCurrentMouseLocation(where)); // no pointer seen yet
    CPoint p(12, 34);
    // The frame has to remember the position from this event, as there is no window it could ask.
    frame->onMouseMoved(p, CButtonState());
    EXPECT_TRUE(frame->getCurrentMouseLocation(where));
    EXPECT_EQ(where, CPoint(12, 34));
    frame->forget();
}

TEST_F(Offscreen, FrameRendersToPng)
{
    CFrame* frame = makeFrame(30, 20, MakeCColor(10, 20, 30));
    const std::string path = ::testing::TempDir() + "kv_frame.png";
    ASSERT_TRUE(frame->renderToPng(path.c_str()));
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // cairo returns an error surface and not null when a file cannot be read, so the status is
    // checked before the size.
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 30);
    EXPECT_EQ(cairo_image_surface_get_height(s), 20);
    cairo_surface_destroy(s);
    frame->forget();
}

} // namespace
