// The front panel (image 101): a brushed aluminium faceplate between two black
// trim bars, with the engraved scales and names of every control, the cut-outs
// behind the vent grilles, the meter cases, the shadows of the switch plates,
// the SIDECHAIN plate with its marks, screws, and button faces and a readout
// window in the bars for the editor's own views.
#include "artwork.h"
#include "layout.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace kv::art {

namespace {

const Rgb kInk = {0.075, 0.075, 0.085};
const Rgb kLegend = {0.90, 0.89, 0.86};

// Scale of a noise field to unit standard deviation.
void normaliseField(FloatMap& m)
{
    double sum = 0, sq = 0;
    for (float v : m.v) {
        sum += v;
        sq += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(m.v.size());
    const double mean = sum / n, sd = std::sqrt(std::max(1e-12, sq / n - mean * mean));
    for (float& v : m.v)
        v = static_cast<float>((v - mean) / sd);
}

void brushedMetal(const Surface& s)
{
    const int w = s.width(), h = s.height();
    Rng rng(0x46414345ULL);
    FloatMap longStreaks(w, h), shortStreaks(w, h);
    for (size_t i = 0; i < longStreaks.v.size(); ++i) {
        longStreaks.v[i] = static_cast<float>(rng.signedUniform());
        shortStreaks.v[i] = static_cast<float>(rng.signedUniform());
    }
    blur(longStreaks, 90, 0);
    blur(shortStreaks, 22, 0);
    normaliseField(longStreaks);
    normaliseField(shortStreaks);
    const Noise noise(0x50414e45ULL);
    PixelWriter px(s);
    const Rgb base = {0.790, 0.782, 0.762};
    for (int y = 0; y < h; ++y) {
        // Whole rows vary a little too: the brush does not press evenly.
        const double row = 0.012 * noise.at(0.5, y * 0.9);
        for (int x = 0; x < w; ++x) {
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            // Light falls off away from the upper left; brushed metal spreads
            // the reflection of the light into a soft vertical band.
            // A large soft light at the upper left: the plate darkens away
            // from it and towards its corners; brushed metal stretches the
            // light's reflection into a soft vertical band.
            const double vx = fx - 0.5, vy = (fy - 0.5) * 0.8;
            const double light = 1.10 - 0.20 * (fx * 0.55 + fy * 0.45) - 0.30 * (vx * vx + vy * vy) +
                                 0.06 * std::exp(-std::pow((fx - 0.30 + 0.08 * fy) / 0.20, 2.0)) +
                                 0.012 * noise.fbm(fx * 3.0, fy * 3.0, 3);
            const double grain = 0.020 * longStreaks.at(x, y) + 0.010 * shortStreaks.at(x, y) + row +
                                 0.005 * rng.signedUniform();
            const double k = light * (1.0 + grain);
            px.set(x, y, scale(base, k));
        }
    }
}

void bars(cairo_t* cr)
{
    const Noise noise(0x42415253ULL);
    for (int bar = 0; bar < 2; ++bar) {
        const double y0 = bar == 0 ? 0 : kPanelH - kBarH;
        Surface s(kPanelW, kBarH);
        {
            PixelWriter px(s);
            for (int y = 0; y < kBarH; ++y)
                for (int x = 0; x < kPanelW; ++x) {
                    const double v = 0.052 + 0.012 * (1.0 - y / static_cast<double>(kBarH)) +
                                     0.005 * noise.at(x * 0.05, (y + y0) * 1.3) +
                                     0.004 * noise.at(x * 1.9, (y + y0) * 1.9);
                    px.set(x, y, {v, v, v * 1.04});
                }
        }
        cairo_set_source_surface(cr, s.get(), 0, y0);
        cairo_paint(cr);
    }
    // The top bar stands proud of the faceplate and shades it; the bottom bar
    // catches the light on its upper edge.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, kBarH, 0, kBarH + 9);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(shade, 0.35, 0, 0, 0, 0.2);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0.0);
    cairo_rectangle(cr, 0, kBarH, kPanelW, 9);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    cairo_rectangle(cr, 0, kBarH - 1, kPanelW, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, kPanelH - kBarH - 1, kPanelW, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, kPanelH - kBarH, kPanelW, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_fill(cr);
}

// Faces for the four text buttons, which the editor draws without a face:
// dark enough for their light titles, light enough that the black title of a
// pressed button still shows.
void presetButtons(cairo_t* cr)
{
    for (const Rect& r : kPresetButtons) {
        const double w = r.r - r.l, h = r.b - r.t;
        dropShadow(
            cr, [&](cairo_t* c) { roundedRect(c, r.l, r.t, w, h, 3); }, 1.0, 1.5, 1.5, 0.8);
        cairo_new_path(cr);
        roundedRect(cr, r.l, r.t, w, h, 3);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, r.t, 0, r.b);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.29, 0.29, 0.30);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.16, 0.16, 0.17);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_new_path(cr);
        roundedRect(cr, r.l + 0.5, r.t + 0.5, w - 1, h - 1, 2.5);
        cairo_pattern_t* edge = cairo_pattern_create_linear(0, r.t, 0, r.b);
        cairo_pattern_add_color_stop_rgba(edge, 0, 1, 1, 1, 0.22);
        cairo_pattern_add_color_stop_rgba(edge, 0.5, 1, 1, 1, 0.04);
        cairo_pattern_add_color_stop_rgba(edge, 1, 0, 0, 0, 0.5);
        cairo_set_source(cr, edge);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        cairo_pattern_destroy(edge);
    }
}

// Tick ring on the bar around the editor's small dry/wet knob.
void dryWetRing(cairo_t* cr)
{
    const double cx = (kDryWetKnob.l + kDryWetKnob.r) / 2.0, cy = (kDryWetKnob.t + kDryWetKnob.b) / 2.0;
    // A shallow well the knob sits in.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, 13.5, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, 13.5, deg(-20), deg(110));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    for (int i = 0; i <= 10; ++i) {
        const double a = deg(knobAngleDeg(i / 10.0));
        const bool end = i == 0 || i == 10 || i == 5;
        const double r0 = 15.0, r1 = end ? 18.0 : 16.8;
        cairo_move_to(cr, cx + r0 * std::cos(a), cy + r0 * std::sin(a));
        cairo_line_to(cr, cx + r1 * std::cos(a), cy + r1 * std::sin(a));
        cairo_set_source_rgba(cr, 0.75, 0.75, 0.74, end ? 0.8 : 0.5);
        cairo_set_line_width(cr, end ? 1.2 : 0.9);
        cairo_stroke(cr);
    }
}

void readoutWindow(cairo_t* cr)
{
    const double l = kReadout.l - 5, t = kReadout.t - 4, w = kReadout.r - kReadout.l + 10, h = kReadout.b - kReadout.t + 8;
    auto shape = [&](cairo_t* c) { roundedRect(c, l, t, w, h, 3); };
    shape(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    innerShadow(cr, shape, 1.5, 2.0, 2.0, 0.7);
    cairo_new_path(cr);
    cairo_move_to(cr, l + 3, t + h + 0.5);
    cairo_line_to(cr, l + w - 3, t + h + 0.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

// Captions of one row of controls share one baseline, whatever the
// controls' own heights: above a row of knobs, the highest knob's; below a
// row of cut-outs or cases, the lowest one's.
double captionAboveKnobs(std::initializer_list<Placement> row)
{
    double top = kPanelH;
    for (const Placement& p : row)
        top = std::min(top, knobCentreOnPanel(p).y);
    return top - 90.0;
}

double captionBelow(std::initializer_list<Placement> row, double margin)
{
    double bottom = 0;
    for (const Placement& p : row)
        bottom = std::max(bottom, static_cast<double>(p.y + imageFormat(p.imageId).frameHeight));
    return bottom + margin;
}

constexpr double kBottomRowCaption = 590.0; // ATTACK, RELEASE, RATIO

// Numbers of a knob scale: their centres' distance from the knob centre.
// Close enough that neighbouring knobs' side numbers (Attack's 80, Release's
// 20) stay well apart, clear of the major ticks' outer ends.
constexpr double kScaleNumberR = 75.0;
constexpr double kMajorTickOuterR = 66.0;

// Engraved scale around a knob: ticks from 135 to 405 degrees, numbers at the
// major ticks, and the knob's name on the given baseline.
void knobScale(cairo_t* cr, const Placement& p, const std::vector<std::string>& labels, int minorsPerMajor,
               double captionBaseline)
{
    const Point c = knobCentreOnPanel(p);
    const int majors = static_cast<int>(labels.size()) - 1;
    const int steps = majors * minorsPerMajor;
    for (int i = 0; i <= steps; ++i) {
        const double a = deg(knobAngleDeg(static_cast<double>(i) / steps));
        const bool major = i % minorsPerMajor == 0;
        const double r0 = major ? 58.5 : 60.5, r1 = major ? kMajorTickOuterR : 64.0;
        engrave(
            cr,
            [&](cairo_t* k) {
                cairo_save(k);
                cairo_translate(k, c.x, c.y);
                cairo_rotate(k, a);
                const double half = major ? 0.85 : 0.55;
                cairo_rectangle(k, r0, -half, r1 - r0, 2 * half);
                cairo_restore(k);
            },
            kInk, 0.92, 0.5);
    }
    for (int i = 0; i <= majors; ++i) {
        const double a = deg(knobAngleDeg(static_cast<double>(i) / majors));
        const double r = kScaleNumberR;
        engraveText(cr, labels[i], c.x + r * std::cos(a), c.y + r * std::sin(a) + 3.6, 10.0, true, Align::centre,
                    0.0, kInk);
    }
    engraveText(cr, p.name, c.x, captionBaseline, 12.5, true, Align::centre, 2.6, kInk);
}

// The cut-out behind a vent grille: a dark gap around the grille, its upper
// left wall in shade and its lower right edge catching the light.
void grilleRecess(cairo_t* cr, const Placement& p, double captionBaseline)
{
    const ImageFormat& s = imageFormat(p.imageId);
    const double l = p.x - 3, t = p.y - 3, w = s.width + 6, h = s.frameHeight + 6;
    auto hole = [&](cairo_t* c) { roundedRect(c, l, t, w, h, 7); };
    hole(cr);
    cairo_set_source_rgb(cr, 0.03, 0.03, 0.03);
    cairo_fill(cr);
    cairo_new_path(cr);
    roundedRect(cr, l - 0.5, t - 0.5, w + 1, h + 1, 7.5);
    cairo_pattern_t* lip = cairo_pattern_create_linear(l, t, l + w * 0.2, t + h);
    cairo_pattern_add_color_stop_rgba(lip, 0, 0, 0, 0, 0.5);
    cairo_pattern_add_color_stop_rgba(lip, 0.5, 0, 0, 0, 0.15);
    cairo_pattern_add_color_stop_rgba(lip, 1, 1, 1, 1, 0.65);
    cairo_set_source(cr, lip);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    cairo_pattern_destroy(lip);
    engraveText(cr, p.name, p.x + s.width / 2.0, captionBaseline, 11.0, true, Align::centre, 2.4, kInk);
}

// A raised black case around a meter face, with a chamfered bezel.
void meterCase(cairo_t* cr, const Placement& p, double captionBaseline)
{
    const ImageFormat& s = imageFormat(p.imageId);
    const double m = 9.0;
    const double l = p.x - m, t = p.y - m, w = s.width + 2 * m, h = s.frameHeight + 2 * m;
    auto outer = [&](cairo_t* c) { roundedRect(c, l, t, w, h, 8); };
    dropShadow(cr, outer, 5.0, 7.0, 6.0, 0.55);
    dropShadow(cr, outer, 1.2, 1.8, 1.5, 0.6);
    outer(cr);
    cairo_pattern_t* body = cairo_pattern_create_linear(l, t, l + w * 0.3, t + h);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.16, 0.16, 0.17);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.06, 0.06, 0.065);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // Chamfer towards the window: lit on the lower right inner side, dark on the upper left.
    cairo_new_path(cr);
    roundedRect(cr, p.x - 3.5, p.y - 3.5, s.width + 7, s.frameHeight + 7, 4);
    cairo_pattern_t* ch = cairo_pattern_create_linear(p.x, p.y, p.x + s.width * 0.25, p.y + s.frameHeight);
    cairo_pattern_add_color_stop_rgb(ch, 0, 0.02, 0.02, 0.02);
    cairo_pattern_add_color_stop_rgb(ch, 1, 0.30, 0.30, 0.31);
    cairo_set_source(cr, ch);
    cairo_fill(cr);
    cairo_pattern_destroy(ch);
    // Outer edge highlight.
    cairo_new_path(cr);
    roundedRect(cr, l + 0.75, t + 0.75, w - 1.5, h - 1.5, 7.5);
    cairo_pattern_t* e = cairo_pattern_create_linear(l, t, l + w * 0.3, t + h);
    cairo_pattern_add_color_stop_rgba(e, 0, 1, 1, 1, 0.32);
    cairo_pattern_add_color_stop_rgba(e, 0.5, 1, 1, 1, 0.05);
    cairo_pattern_add_color_stop_rgba(e, 1, 0, 0, 0, 0.4);
    cairo_set_source(cr, e);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_pattern_destroy(e);
    // Two small screws hold the case.
    Rng rng(static_cast<std::uint64_t>(p.x) * 7919u);
    screw(cr, l + 4.5, t + h / 2.0, 2.6, rng.uniform() * kPi, false);
    screw(cr, l + w - 4.5, t + h / 2.0, 2.6, rng.uniform() * kPi, false);
    engraveText(cr, p.name, p.x + s.width / 2.0, captionBaseline, 11.0, true, Align::centre, 2.4, kInk);
}

void plateShadow(cairo_t* cr, double x, double y, double w, double h, double corner)
{
    auto shape = [&](cairo_t* c) { roundedRect(c, x, y, w, h, corner); };
    dropShadow(cr, shape, 3.0, 4.5, 4.0, 0.55);
    dropShadow(cr, shape, 0.8, 1.2, 1.0, 0.6);
}

// The SIDECHAIN plate behind the lever image, with the lever's three marks.
void sidechainPlate(cairo_t* cr)
{
    const ImageFormat& s = imageFormat(kSidechainImage);
    const double l = kSidechain.x - 6, t = kSidechain.y - 8, w = s.width + 12, h = 602 - t;
    plateShadow(cr, l, t, w, h, 7);
    Surface plate(static_cast<int>(w), static_cast<int>(h));
    {
        const Noise noise(0x53494445ULL);
        PixelWriter px(plate);
        for (int y = 0; y < plate.height(); ++y)
            for (int x = 0; x < plate.width(); ++x) {
                const double v = 0.105 - 0.03 * (x / w * 0.5 + y / h * 0.5) + 0.010 * noise.at(x * 0.04, y * 1.1) +
                                 0.006 * noise.at(x * 0.5, y * 2.3);
                px.set(x, y, {v, v, v * 1.05});
            }
    }
    cairo_new_path(cr);
    roundedRect(cr, l, t, w, h, 7);
    cairo_set_source_surface(cr, plate.get(), l, t);
    cairo_fill(cr);
    cairo_new_path(cr);
    roundedRect(cr, l + 0.75, t + 0.75, w - 1.5, h - 1.5, 6.5);
    cairo_pattern_t* bevel = cairo_pattern_create_linear(l, t, l + w * 0.3, t + h);
    cairo_pattern_add_color_stop_rgba(bevel, 0.0, 1, 1, 1, 0.38);
    cairo_pattern_add_color_stop_rgba(bevel, 0.45, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(bevel, 1.0, 0, 0, 0, 0.55);
    cairo_set_source(cr, bevel);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_pattern_destroy(bevel);

    const double px = kSidechain.x + kLeverPivot.x, py = kSidechain.y + kLeverPivot.y;
    const char* marks[3] = {"OFF", "100", "200"};
    setFont(cr, 9.0, true);
    for (int i = 0; i < 3; ++i) {
        const double a = deg(kLeverAngleDeg[i]);
        const double sx = std::sin(a), cy = -std::cos(a);
        // A short white index line, then the mark's name.
        cairo_move_to(cr, px + 22.0 * sx, py + 22.0 * cy);
        cairo_line_to(cr, px + 48.0 * sx, py + 48.0 * cy);
        cairo_set_source_rgba(cr, kLegend.r, kLegend.g, kLegend.b, 0.55);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        const double tx = px + kLeverMarkR * sx, ty = py + kLeverMarkR * cy + 3.3;
        cairo_save(cr);
        cairo_translate(cr, -0.5, -0.6);
        textPath(cr, marks[i], tx, ty, Align::centre, 0.6);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
        cairo_fill(cr);
        cairo_restore(cr);
        textPath(cr, marks[i], tx, ty, Align::centre, 0.6);
        cairo_set_source_rgb(cr, kLegend.r, kLegend.g, kLegend.b);
        cairo_fill(cr);
    }
    setFont(cr, 10.5, true);
    textPath(cr, kSidechain.name, px, t + h - 12.0, Align::centre, 2.2);
    cairo_set_source_rgb(cr, kLegend.r, kLegend.g, kLegend.b);
    cairo_fill(cr);
    Rng rng(0x53435357ULL);
    screw(cr, l + 8, t + 8, 3.2, rng.uniform() * kPi, true);
    screw(cr, l + w - 8, t + 8, 3.2, rng.uniform() * kPi, true);
}

} // namespace

Surface drawPanel()
{
    Surface panel(kPanelW, kPanelH);
    brushedMetal(panel);
    Context cr(panel);

    // A fine engraved border line framing the controls.
    engrave(
        cr,
        [](cairo_t* c) {
            roundedRect(c, 34, 50, kPanelW - 68, kPanelH - 100, 10);
            roundedRect(c, 35, 51, kPanelW - 70, kPanelH - 102, 9);
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
        },
        kInk, 0.55, 0.35);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

    const double topKnobs = captionAboveKnobs({kGain, kVolume});
    knobScale(cr, kGain, {"0", "10", "20", "30", "40", "50"}, 5, topKnobs);
    knobScale(cr, kVolume, {"-50", "-40", "-30", "-20", "-10", "0"}, 5, topKnobs);
    knobScale(cr, kAttack, {"0", "20", "40", "60", "80", "100"}, 4, kBottomRowCaption);
    knobScale(cr, kRelease, {"0", "20", "40", "60", "80", "100"}, 4, kBottomRowCaption);
    knobScale(cr, kRatio, {"0", "20", "40", "60", "80", "100"}, 4, kBottomRowCaption);

    const double grids = captionBelow({kLeftGrid, kRightGrid}, 18.0);
    grilleRecess(cr, kLeftGrid, grids);
    grilleRecess(cr, kRightGrid, grids);
    const double meters = captionBelow({kLeftMeter, kRightMeter}, 9.0 + 18.0); // below the cases
    meterCase(cr, kLeftMeter, meters);
    meterCase(cr, kRightMeter, meters);

    engraveText(cr, "KESTROVALIN", kPanelW / 2.0, 300.0, 15.0, true, Align::centre, 5.0, kInk);
    engraveText(cr, "STEREO VALVE COMPRESSOR", kPanelW / 2.0, 318.0, 8.5, true, Align::centre, 2.6, kInk);

    plateShadow(cr, kAutogain.x, kAutogain.y, imageFormat(kAutogainImage).width, imageFormat(kAutogainImage).frameHeight, 5);
    plateShadow(cr, kPower.x, kPower.y, imageFormat(kPowerImage).width, imageFormat(kPowerImage).frameHeight, 6);
    sidechainPlate(cr);

    engraveText(cr, "brindlewave", 950.0, 640.0, 11.0, true, Align::right, 1.0, kInk);

    Rng rng(0x5343524fULL);
    for (Point p : {Point{18, 60}, Point{kPanelW - 18.0, 60}, Point{18, kPanelH - 60.0},
                    Point{kPanelW - 18.0, kPanelH - 60.0}})
        screw(cr, p.x, p.y, 6.0, rng.uniform() * kPi, false);

    bars(cr);
    presetButtons(cr);
    dryWetRing(cr);
    readoutWindow(cr);
    return panel;
}

} // namespace kv::art
