// The front-panel images as the plug-in carries them: every embedded PNG is
// decoded with cairo and its pixels are checked against what the editor
// relies on (size, frame layout, pointer and needle travel, glow, lamps,
// lever) and against where the editor places it on the background.
#include "resources/panel_layout.h"
#include "resources/resources.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pixel {
    double r, g, b, a; // 0..255, colour unpremultiplied
    double lum() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

class Image {
public:
    explicit Image(int id)
    {
        const kv::ResourceBlob blob = kv::findResource(id);
        if (!blob.data)
            return;
        bytes.assign(blob.data, blob.data + blob.size);
        Reader reader{blob.data, blob.size, 0};
        cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&Reader::read, &reader);
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            w = cairo_image_surface_get_width(s);
            h = cairo_image_surface_get_height(s);
            format = cairo_image_surface_get_format(s);
            const int stride = cairo_image_surface_get_stride(s);
            const unsigned char* d = cairo_image_surface_get_data(s);
            px.resize(static_cast<size_t>(w) * h);
            for (int y = 0; y < h; ++y)
                std::memcpy(&px[static_cast<size_t>(y) * w], d + static_cast<size_t>(y) * stride,
                            static_cast<size_t>(w) * 4);
        }
        cairo_surface_destroy(s);
    }

    bool decoded() const { return !px.empty(); }

    Pixel at(int x, int y) const
    {
        const std::uint32_t v = px[static_cast<size_t>(y) * w + x];
        const double a = v >> 24;
        if (a == 0)
            return {0, 0, 0, 0};
        const double k = 255.0 / a;
        return {((v >> 16) & 255) * k, ((v >> 8) & 255) * k, (v & 255) * k, a};
    }
    // Pixel (x, y) of frame `frame` of a strip with frame height fh.
    Pixel at(int frame, int fh, int x, int y) const { return at(x, frame * fh + y); }

    std::vector<unsigned char> bytes;
    int w = 0, h = 0;
    cairo_format_t format = CAIRO_FORMAT_INVALID;

private:
    struct Reader {
        const unsigned char* data;
        unsigned long size, pos;
        static cairo_status_t read(void* closure, unsigned char* out, unsigned int length)
        {
            auto* r = static_cast<Reader*>(closure);
            if (r->size - r->pos < length)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->data + r->pos, length);
            r->pos += length;
            return CAIRO_STATUS_SUCCESS;
        }
    };
    std::vector<std::uint32_t> px;
};

namespace panel = kv::panel;

// Cached decodes: each image is used by several tests.
const Image& image(int id)
{
    static std::vector<Image> cache = [] {
        std::vector<Image> v;
        for (const panel::ImageFormat& f : panel::kImages)
            v.emplace_back(f.id);
        return v;
    }();
    for (size_t i = 0; i < std::size(panel::kImages); ++i)
        if (panel::kImages[i].id == id)
            return cache[i];
    throw std::out_of_range("no panel image " + std::to_string(id));
}

// The size and frames the editor expects of each image.
using Layout = panel::ImageFormat;
const Layout& layout(int id) { return panel::imageFormat(id); }

// Largest channel difference between two frames of a strip.
double frameDifference(const Image& img, int fh, int f0, int f1)
{
    double worst = 0;
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < img.w; ++x) {
            const Pixel a = img.at(f0, fh, x, y), b = img.at(f1, fh, x, y);
            worst = std::max({worst, std::abs(a.r * a.a - b.r * b.a) / 255, std::abs(a.g * a.a - b.g * b.a) / 255,
                              std::abs(a.b * a.a - b.b * b.a) / 255, std::abs(a.a - b.a)});
        }
    return worst;
}

double angleDeg(double dx, double dy) { return std::atan2(dy, dx) * 180.0 / kPi; }
double wrap360(double a) { return a - 360.0 * std::floor(a / 360.0); }
double angleBetween(double a, double b)
{
    const double d = wrap360(a - b);
    return d > 180.0 ? 360.0 - d : d;
}

// ---------------------------------------------------------------- container

TEST(Resources, EveryImageIsAnRgbaPngWithItsSizeAndFrameLayout)
{
    for (const Layout& l : panel::kImages) {
        SCOPED_TRACE("image " + std::to_string(l.id));
        const Image& img = image(l.id);
        ASSERT_GT(img.bytes.size(), 33u);
        const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        EXPECT_EQ(0, std::memcmp(img.bytes.data(), sig, 8));
        EXPECT_EQ(0, std::memcmp(img.bytes.data() + 12, "IHDR", 4));
        EXPECT_EQ(8, img.bytes[24]) << "bit depth";
        EXPECT_EQ(6, img.bytes[25]) << "colour type RGBA";
        ASSERT_TRUE(img.decoded());
        EXPECT_EQ(CAIRO_FORMAT_ARGB32, img.format);
        EXPECT_EQ(l.width, img.w);
        EXPECT_EQ(l.height(), img.h);
        // A strip of n frames really holds n different pictures.
        for (int f = 0; f + 1 < l.frames; ++f)
            EXPECT_GT(frameDifference(img, l.frameHeight, f, f + 1), 8.0) << "frames " << f << " and " << f + 1;
    }
}

TEST(Resources, UnknownIdsAreNotFound)
{
    for (int id : {0, -1, 100, 111, 1000}) {
        ASSERT_EQ(nullptr, panel::findImage(id)) << id;
        const kv::ResourceBlob b = kv::findResource(id);
        EXPECT_EQ(nullptr, b.data) << id;
        EXPECT_EQ(0u, b.size) << id;
    }
}

// ---------------------------------------------------------------- background

double meanLum(const Image& img, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += img.at(x, y).lum();
    return sum / ((x1 - x0) * (y1 - y0));
}

TEST(Background, IsOpaqueWithBlackBarsAlongTopAndBottom)
{
    const Image& bg = image(panel::kBackgroundImage);
    ASSERT_TRUE(bg.decoded());
    for (int y = 0; y < bg.h; ++y)
        for (int x = 0; x < bg.w; ++x)
            ASSERT_EQ(255, bg.at(x, y).a) << x << "," << y;
    EXPECT_LT(meanLum(bg, 0, 0, 1000, 38), 35.0);
    EXPECT_LT(meanLum(bg, 0, 662, 1000, 700), 35.0);
    EXPECT_GT(meanLum(bg, 0, 45, 1000, 655), 110.0);
}

// ---------------------------------------------------------------- knobs

struct KnobFrame {
    double cx, cy;     // centre of the knob body
    double bodyRadius; // radius of its fully opaque disc
    double tipAngle;   // direction of the pointer's tip, degrees clockwise from +x
    double tipX, tipY;
};

// The pointer is the only saturated warm colour on the knob.
bool isPointer(const Pixel& p) { return p.a > 200 && p.r - p.b > 45 && p.r > 110; }

KnobFrame analyseKnob(const Image& img, int frame)
{
    const int fh = layout(panel::kKnobImage).frameHeight;
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.at(frame, fh, x, y).a == 255) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    KnobFrame k{};
    if (n == 0)
        return k;
    k.cx = sx / n;
    k.cy = sy / n;
    k.bodyRadius = std::sqrt(n / kPi);
    double best = -1;
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < img.w; ++x)
            if (isPointer(img.at(frame, fh, x, y))) {
                const double d = std::hypot(x + 0.5 - k.cx, y + 0.5 - k.cy);
                if (d > best) {
                    best = d;
                    k.tipX = x + 0.5 - k.cx;
                    k.tipY = y + 0.5 - k.cy;
                }
            }
    k.tipAngle = best < 0 ? NAN : wrap360(angleDeg(k.tipX, k.tipY));
    return k;
}

TEST(Knobs, PointerTurnsFromLowerLeftOverTheTopToLowerRight)
{
    for (int id : {panel::kKnobImage, panel::kKnobImage2}) {
        SCOPED_TRACE("image " + std::to_string(id));
        const Image& img = image(id);
        ASSERT_TRUE(img.decoded());
        const KnobFrame first = analyseKnob(img, 0), mid = analyseKnob(img, 65), last = analyseKnob(img, 130);
        // Frame 0: lower left; 65: straight up; 130: lower right.
        EXPECT_LT(first.tipX, -10);
        EXPECT_GT(first.tipY, 10);
        EXPECT_LT(mid.tipY, -20);
        EXPECT_LT(std::abs(mid.tipX), 2.5);
        EXPECT_GT(last.tipX, 10);
        EXPECT_GT(last.tipY, 10);
        // Every frame: 135 degrees plus 270 * k / 130, clockwise with y down;
        // the body stays put.
        for (int f = 0; f < 131; ++f) {
            const KnobFrame k = analyseKnob(img, f);
            const double expected = wrap360(135.0 + 270.0 * f / 130.0);
            EXPECT_LT(angleBetween(k.tipAngle, expected), 3.0) << "frame " << f << " tip at " << k.tipAngle;
            EXPECT_NEAR(first.cx, k.cx, 0.05);
            EXPECT_NEAR(first.cy, k.cy, 0.05);
        }
    }
}

// ---------------------------------------------------------------- meters

struct Line {
    double cx, cy, dx, dy; // a point and a unit direction
};

// Needle of `frame`: pixels much darker there than in a frame whose needle
// is far away, fitted with a straight line.
Line needle(const Image& img, int frame)
{
    const int fh = layout(panel::kLeftMeterImage).frameHeight;
    const int ref = frame < 65 ? 130 : 0;
    std::vector<std::array<double, 3>> pts;
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < img.w; ++x) {
            const double d = img.at(ref, fh, x, y).lum() - img.at(frame, fh, x, y).lum();
            if (d > 90)
                pts.push_back({x + 0.5, y + 0.5, d});
        }
    double sw = 0, mx = 0, my = 0;
    for (auto& p : pts) {
        sw += p[2];
        mx += p[0] * p[2];
        my += p[1] * p[2];
    }
    mx /= sw;
    my /= sw;
    double sxx = 0, syy = 0, sxy = 0;
    for (auto& p : pts) {
        sxx += p[2] * (p[0] - mx) * (p[0] - mx);
        syy += p[2] * (p[1] - my) * (p[1] - my);
        sxy += p[2] * (p[0] - mx) * (p[1] - my);
    }
    const double theta = 0.5 * std::atan2(2 * sxy, sxx - syy);
    return {mx, my, std::cos(theta), std::sin(theta)};
}

std::array<double, 2> intersect(const Line& a, const Line& b)
{
    const double den = a.dx * b.dy - a.dy * b.dx;
    const double t = ((b.cx - a.cx) * b.dy - (b.cy - a.cy) * b.dx) / den;
    return {a.cx + t * a.dx, a.cy + t * a.dy};
}

// Needle angle from vertical, clockwise positive, seen from the pivot.
double needleAngle(const Line& l, std::array<double, 2> pivot)
{
    return std::atan2(l.cx - pivot[0], pivot[1] - l.cy) * 180.0 / kPi;
}

TEST(Meters, NeedleSweepsFromThe20dBEndToThe0dBEndAndTheMarksMatchIt)
{
    for (int id : {panel::kLeftMeterImage, panel::kRightMeterImage}) {
        SCOPED_TRACE("image " + std::to_string(id));
        const Image& img = image(id);
        ASSERT_TRUE(img.decoded());
        const int fh = layout(id).frameHeight;
        const Line first = needle(img, 0), last = needle(img, 130);
        const auto pivot = intersect(first, last);
        // The pivot is hidden below the middle of the face.
        EXPECT_NEAR(img.w / 2.0, pivot[0], 3.0);
        EXPECT_GT(pivot[1], fh - 20.0);

        // The needle turns at a steady rate from left to right.
        const double a0 = needleAngle(first, pivot), a130 = needleAngle(last, pivot);
        EXPECT_LT(a0, -25.0);
        EXPECT_GT(a130, 25.0);
        for (int f = 0; f < 131; f += 5) {
            const double expected = a0 + (a130 - a0) * f / 130.0;
            EXPECT_NEAR(expected, needleAngle(needle(img, f), pivot), 1.0) << "frame " << f;
        }

        // The red over-range band spans 25 to 20 dB of reduction: from the
        // needle's rest in frame 0 to where frame 26 points (value 0.2).
        double redMin = 1e9, redMax = -1e9;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < img.w; ++x) {
                const Pixel p = img.at(130, fh, x, y);
                if (p.r > 150 && p.g < 110 && p.b < 90) {
                    const double a = std::atan2(x + 0.5 - pivot[0], pivot[1] - (y + 0.5)) * 180.0 / kPi;
                    redMin = std::min(redMin, a);
                    redMax = std::max(redMax, a);
                }
            }
        EXPECT_NEAR(a0, redMin, 1.5);
        EXPECT_NEAR(needleAngle(needle(img, 26), pivot), redMax, 1.5);
    }
}

// ---------------------------------------------------------------- grilles, lamps, lever

TEST(Grilles, GlowBrightensFrameByFrameToWarmLight)
{
    for (int id : {panel::kLeftGridImage, panel::kRightGridImage}) {
        SCOPED_TRACE("image " + std::to_string(id));
        const Image& img = image(id);
        ASSERT_TRUE(img.decoded());
        const int fh = layout(id).frameHeight;
        std::vector<double> lum;
        for (int f = 0; f < 9; ++f)
            lum.push_back(meanLum(img, 0, f * fh, img.w, (f + 1) * fh));
        for (int f = 1; f < 9; ++f)
            EXPECT_GT(lum[f], lum[f - 1] + 1.0) << "frame " << f;
        EXPECT_LT(lum[0], 25.0);
        EXPECT_GT(lum[8], lum[0] + 30.0);
        double r = 0, b = 0;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < img.w; ++x) {
                r += img.at(8, fh, x, y).r;
                b += img.at(8, fh, x, y).b;
            }
        EXPECT_GT(r / (img.w * fh), b / (img.w * fh) + 30.0);
    }
}

struct LampCase {
    int id;
    bool red; // lit red rather than warm white-yellow
};

TEST(Lamps, FrameOneLightsTheLamp)
{
    for (const LampCase c : {LampCase{panel::kPowerImage, false}, LampCase{panel::kAutogainImage, true}}) {
        SCOPED_TRACE("image " + std::to_string(c.id));
        const Image& img = image(c.id);
        ASSERT_TRUE(img.decoded());
        const int fh = layout(c.id).frameHeight;
        double r = 0, g = 0, b = 0, n = 0;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < img.w; ++x) {
                const Pixel off = img.at(0, fh, x, y), on = img.at(1, fh, x, y);
                if (on.lum() - off.lum() > 80) {
                    r += on.r;
                    g += on.g;
                    b += on.b;
                    ++n;
                }
            }
        ASSERT_GT(n, 100);
        r /= n;
        g /= n;
        b /= n;
        EXPECT_GT(r, 180);
        if (c.red)
            EXPECT_GT(r, 1.8 * g);
        else
            EXPECT_GT(r, b + 40);
    }
}

TEST(SidechainLever, PointsToOffThen100Then200)
{
    const Image& img = image(panel::kSidechainImage);
    ASSERT_TRUE(img.decoded());
    const int fh = layout(panel::kSidechainImage).frameHeight;
    double cx[3];
    for (int f = 0; f < 3; ++f) {
        // The lever's upper part, above its round mounting plate.
        double sx = 0, n = 0;
        for (int y = 0; y < 62; ++y)
            for (int x = 0; x < img.w; ++x)
                if (img.at(f, fh, x, y).a > 200) {
                    sx += x + 0.5;
                    ++n;
                }
        ASSERT_GT(n, 50) << "frame " << f;
        cx[f] = sx / n;
    }
    EXPECT_LT(cx[0], cx[1] - 10);
    EXPECT_NEAR(img.w / 2.0, cx[1], 4.0);
    EXPECT_GT(cx[2], cx[1] + 10);
}

// ---------------------------------------------------------------- lettering

// Engraved ink on the faceplate: clearly darker than the brushed metal.
bool inkAt(const Image& bg, int x, int y) { return bg.at(x, y).lum() < 100.0; }

// The lowest row in [y0, y1) with ink in columns [cx - 20, cx + 20): the
// baseline of a caption in capitals, which have no descenders.
int captionBaseline(const Image& bg, int cx, int y0, int y1)
{
    int last = -1;
    for (int y = y0; y < y1; ++y) {
        int ink = 0;
        for (int x = cx - 20; x < cx + 20; ++x)
            ink += inkAt(bg, x, y);
        if (ink >= 2)
            last = y;
    }
    return last;
}

int centreX(const panel::Placement& p) { return p.x + layout(p.imageId).width / 2; }
int bottomOf(const panel::Placement& p) { return p.y + layout(p.imageId).frameHeight; }

TEST(Lettering, CaptionsOfOneRowShareOneBaseline)
{
    const Image& bg = image(panel::kBackgroundImage);
    struct Caption {
        const panel::Placement& control;
        int y0, y1; // where to look for it
    };
    auto above = [](const panel::Placement& p) { return Caption{p, p.y - 35, p.y + 5}; };
    auto below = [](const panel::Placement& p, int from) { return Caption{p, bottomOf(p) + from, bottomOf(p) + 35}; };
    const std::vector<std::vector<Caption>> rows = {
        {above(panel::kGain), above(panel::kVolume)},
        {below(panel::kLeftMeter, 14), below(panel::kRightMeter, 14)},
        {below(panel::kLeftGrid, 4), below(panel::kRightGrid, 4)},
        {below(panel::kAttack, 0), below(panel::kRelease, 0), below(panel::kRatio, 0)},
    };
    for (const auto& row : rows) {
        int first = -1;
        for (const Caption& c : row) {
            SCOPED_TRACE(c.control.name);
            const int baseline = captionBaseline(bg, centreX(c.control), c.y0, c.y1);
            ASSERT_GE(baseline, 0) << "no caption found";
            if (first < 0)
                first = baseline;
            EXPECT_EQ(baseline, first) << "off the row's baseline (" << row.front().control.name << ")";
        }
    }
}

TEST(Lettering, NeighbouringKnobScalesStayApart)
{
    // Attack's top number on the right (80) and Release's on the left (20)
    // face each other at the height of the knob centres: scanning out from
    // the middle between the knobs finds the edge of each.
    const Image& bg = image(panel::kBackgroundImage);
    const panel::Placement& left = panel::kAttack;
    const panel::Placement& right = panel::kRelease;
    const int mid = (centreX(left) + centreX(right)) / 2;
    const int cy = left.y + layout(left.imageId).frameHeight / 2;
    auto columnHasInk = [&](int x) {
        for (int y = cy - 22; y < cy + 4; ++y)
            if (inkAt(bg, x, y))
                return true;
        return false;
    };
    ASSERT_FALSE(columnHasInk(mid)) << "a number reaches the middle between the knobs";
    int l = mid, r = mid;
    while (l > centreX(left) && !columnHasInk(l))
        --l;
    while (r < centreX(right) && !columnHasInk(r))
        ++r;
    // Digits of one number stand 1 to 3 pixels apart: the gap between two
    // scales must read as a separation, not as a space between words.
    EXPECT_GE(r - l - 1, 10) << "between x " << l << " and " << r;
}

// ---------------------------------------------------------------- placement

// The editor's image controls, from the layout it builds its views from.
using Origin = panel::Placement;
const Origin kKnobs[] = {panel::kGain, panel::kVolume, panel::kAttack, panel::kRelease, panel::kRatio};

// Darkest background pixel along a ray from (cx, cy) between radii r0 and r1.
double darkestAlong(const Image& bg, double cx, double cy, double angle, double r0, double r1)
{
    double least = 255;
    const double a = angle * kPi / 180.0;
    for (double r = r0; r <= r1; r += 0.5)
        least = std::min(least, bg.at(static_cast<int>(cx + r * std::cos(a)), static_cast<int>(cy + r * std::sin(a))).lum());
    return least;
}

TEST(Placement, EachKnobSitsInsideItsEngravedScale)
{
    const Image& bg = image(panel::kBackgroundImage);
    for (const Origin& o : kKnobs) {
        SCOPED_TRACE(o.name);
        const KnobFrame k = analyseKnob(image(o.imageId), 0);
        const double cx = o.x + k.cx, cy = o.y + k.cy;
        const double r0 = k.bodyRadius + 3, r1 = k.bodyRadius + 22;
        // Engraved end ticks where the pointer points at 0 and at 1, and no
        // marks in the gap between them.
        EXPECT_LT(darkestAlong(bg, cx, cy, 135.0, r0, r1), 70.0);
        EXPECT_LT(darkestAlong(bg, cx, cy, 45.0, r0, r1), 70.0);
        EXPECT_GT(darkestAlong(bg, cx, cy, 90.0, r0, r1), 100.0);
    }
}

TEST(Placement, MetersAndGrillesSitInDarkCasesAndCutOuts)
{
    const Image& bg = image(panel::kBackgroundImage);
    for (const Origin& f : {panel::kLeftMeter, panel::kRightMeter, panel::kLeftGrid, panel::kRightGrid}) {
        SCOPED_TRACE(f.name);
        const Layout& l = layout(f.imageId);
        // A ring two pixels outside the image: the case's bezel or the
        // cut-out's gap, never bare faceplate.
        double worst = 0;
        for (int x = f.x + 8; x < f.x + l.width - 8; ++x)
            worst = std::max({worst, bg.at(x, f.y - 2).lum(), bg.at(x, f.y + l.frameHeight + 1).lum()});
        for (int y = f.y + 8; y < f.y + l.frameHeight - 8; ++y)
            worst = std::max({worst, bg.at(f.x - 2, y).lum(), bg.at(f.x + l.width + 1, y).lum()});
        EXPECT_LT(worst, 90.0);
    }
}

TEST(Placement, SidechainLeverSitsOnItsPlateAmongItsMarks)
{
    const Image& bg = image(panel::kBackgroundImage);
    const Layout& l = layout(panel::kSidechain.imageId);
    const int x0 = panel::kSidechain.x, y0 = panel::kSidechain.y;
    double bright = 0;
    for (int y = y0; y < y0 + l.frameHeight; ++y)
        for (int x = x0; x < x0 + l.width; ++x)
            bright += bg.at(x, y).lum() > 170 ? 1 : 0;
    // A dark plate behind the lever, with the light lettering of its marks.
    EXPECT_LT(meanLum(bg, x0, y0, x0 + l.width, y0 + l.frameHeight), 60.0);
    EXPECT_GT(bright, 40);
    // The mark for each position lies beyond the lever's tip in that frame.
    const Image& lever = image(panel::kSidechainImage);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE("position " + std::to_string(f));
        int topY = l.frameHeight, topX = 0;
        for (int y = 0; y < l.frameHeight && topY == l.frameHeight; ++y)
            for (int x = 0; x < l.width; ++x)
                if (lever.at(f, l.frameHeight, x, y).a > 200) {
                    topY = y;
                    topX = x;
                    break;
                }
        int marks = 0;
        for (int y = std::max(0, topY - 30); y < topY; ++y)
            for (int x = std::max(0, topX - 15); x < std::min(l.width, topX + 15); ++x)
                marks += bg.at(x0 + x, y0 + y).lum() > 170 ? 1 : 0;
        EXPECT_GT(marks, 5);
    }
}

} // namespace
