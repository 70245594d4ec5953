// The editor face as the user first sees it: the background with every
// control image at the frame its default value selects, and the editor's own
// vector views and labels drawn after the same recipe the editor follows
// (DejaVu Sans standing in for the editor's faces).
#include "artwork.h"
#include "layout.h"

namespace kv::art {

namespace {

// Holds a reference, so the placement must outlive the entry; value is the normalised setting from
// which blitFrame picks a frame.
struct Control {
    const Placement& place;
    double value;
};

// Frames are stacked downwards in the strip, so the strip is shifted up by the frames before the
// chosen one. With frames 80 pixels high, frame 3 puts the strip's top 240 pixels above p.y and
// its own top exactly at p.y.
void blitFrame(cairo_t* cr, const Surface& strip, const Placement& p, double value)
{
    const ImageFormat& img = imageFormat(p.imageId);
    const int frame = frameForValue(value, img.frames, img.frameHeight);
    cairo_save(cr);
    // Without this clip the neighbouring frames would be painted above and below the control.
    cairo_rectangle(cr, p.x, p.y, img.width, img.frameHeight);
    cairo_clip(cr);
    cairo_set_source_surface(cr, strip.get(), p.x, p.y - static_cast<double>(frame) * img.frameHeight);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The translucent tabs in the corners of the bars: a closed outline with an
// S-shaped end, white from alpha 0 to 45/255.
void sheen(cairo_t* cr, const Rect& area, int style, double f)
{
    // f is the share of the width that the S-curve spans. Its control points lie d pixels along
    // the horizontal from each end, so the curve leaves both edges flat.
    const double l = area.l, t = area.t, r = area.r, b = area.b;
    const double w = r - l, d = 50.0;
    cairo_new_path(cr);
    double y0 = t, y1 = b;
    switch (style) {
    case 1:
        cairo_move_to(cr, l, t);
        cairo_curve_to(cr, l + d, t, l + w * f - d, b, l + w * f, b);
        cairo_line_to(cr, r, b);
        cairo_line_to(cr, r, t);
        break;
    case 3:
        cairo_move_to(cr, l, b);
        cairo_line_to(cr, l, t);
        cairo_line_to(cr, r - w * f, t);
        cairo_curve_to(cr, r - w * f + d, t, r - d, b, r, b);
        y0 = b;
        y1 = t;
        break;
    case 4:
        cairo_move_to(cr, l, b);
        cairo_curve_to(cr, l + d, b, l + w * f - d, t, l + w * f, t);
        cairo_line_to(cr, r, t);
        cairo_line_to(cr, r, b);
        y0 = b;
        y1 = t;
        break;
    default:
        cairo_move_to(cr, l, t);
        cairo_line_to(cr, l, b);
        cairo_line_to(cr, r - w * f, b);
        cairo_curve_to(cr, r - w * f + d, b, r - d, t, r, t);
        break;
    }
    cairo_close_path(cr);
    // The gradient runs from y0 to y1, which each style sets so that the tab is clear at its wide
    // edge and strongest at its narrow one.
    cairo_pattern_t* g = cairo_pattern_create_linear(l, y0, l, y1);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 45 / 255.0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// Centres the font's line height, not the glyphs' own bounds, so labels in equal boxes share a
// baseline whatever their letters. For ascent 12, descent 4 and a box centred on 50, the baseline
// is 54 and the line spans 42 to 58.
void label(cairo_t* cr, const std::string& text, const Rect& r, double size, Rgb c, Align align)
{
    // Must come before the extents are read, as they describe the font currently set.
    setFont(cr, size, false);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double y = (r.t + r.b) / 2.0 + (fe.ascent - fe.descent) / 2.0;
    const double x = align == Align::left ? r.l : align == Align::right ? r.r : (r.l + r.r) / 2.0;
    textPath(cr, text, x, y, align);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_fill(cr);
}

// Here v runs from 0 to 1 over a 270 degree sweep, clockwise on screen because y points down: 0
// points to the lower left, 0.5 straight up, 1 to the lower right.
void vectorKnob(cairo_t* cr, const Rect& r, double v)
{
    const double w = r.r - r.l, h = r.b - r.t;
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, (r.l + r.r) / 2.0, (r.t + r.b) / 2.0);
    // The radii stop one pixel short of the box, leaving room for the outline, which straddles the
    // path.
    cairo_scale(cr, (w - 2) / 2.0, (h - 2) / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    // The path survives the restore but the scale does not, so the outline below keeps an even
    // width of one pixel instead of being stretched with the unit circle.
    cairo_restore(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(r.l, r.t, r.l, r.b);
    cairo_pattern_add_color_stop_rgb(g, 0, 90 / 255.0, 90 / 255.0, 90 / 255.0);
    cairo_pattern_add_color_stop_rgb(g, 1, 60 / 255.0, 60 / 255.0, 60 / 255.0);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const double a = 3 * kPi / 4 + v * 3 * kPi / 2;
    const double tx = std::cos(a) * (w / 2 - 3) + w / 2 + 0.5 + r.l - 1, ty = std::sin(a) * (h / 2 - 3) + h / 2 + 0.5 + r.t;
    const double cx = w / 2 + r.l - 1, cy = h / 2 + r.t;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, tx, ty);
    cairo_line_to(cr, cx, cy);
    cairo_set_source_rgb(cr, 127 / 255.0, 127 / 255.0, 127 / 255.0);
    cairo_stroke(cr);
    // The white line lies one pixel right of and above the grey one, which stays visible as its
    // shaded lower-left side.
    cairo_move_to(cr, tx + 1, ty - 1);
    cairo_line_to(cr, cx + 1, cy - 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_stroke(cr);
}

} // namespace

// Paints back to front: background, tabs and titles, control frames, then button captions and the
// dry/wet knob. It needs one PNG in imageDir, named by image id, for the background and for each
// control.
Surface composeEditor(const std::string& imageDir)
{
    auto load = [&](int id) { return Surface::readPng(imageDir + "/" + std::to_string(id) + ".png"); };
    Surface face(kPanelW, kPanelH);
    Context cr(face);
    {
        const Surface bg = load(kBackgroundImage);
        cairo_set_source_surface(cr, bg.get(), 0, 0);
        cairo_paint(cr);
    }
    sheen(cr, kPanelTopLeft, 0, 0.25);
    sheen(cr, kPanelBottomRight, 4, 0.18);
    sheen(cr, kPanelBottomLeft, 3, 0.25);
    sheen(cr, kPanelTopRight, 1, 0.15);
    label(cr, "Kestrovalin", kTitle, 28, rgb8(255, 199, 4), Align::left);
    label(cr, "brindlewave", kMakerLine, 12, rgb8(220, 220, 220), Align::left);
    label(cr, "---", kReadout, 12, rgb8(180, 180, 180), Align::left);

    // Default settings; the meters rest at 0 dB of reduction (value 1).
    const Control controls[] = {
        {kGain, 0.0},      {kVolume, 1.0},     {kAttack, 0.2},    {kRelease, 0.5},
        {kRatio, 0.8},     {kLeftGrid, 0.3},   {kRightGrid, 0.3}, {kLeftMeter, 1.0},
        {kRightMeter, 1.0}, {kAutogain, 1.0},  {kPower, 1.0},     {kSidechain, 0.0},
    };
    for (const Control& c : controls) {
        const Surface strip = load(c.place.imageId);
        blitFrame(cr, strip, c.place, c.value);
    }
    const char* buttons[4] = {"LOAD", "SAVE", "COPY", "PASTE"};
    for (int i = 0; i < 4; ++i)
        label(cr, buttons[i], kPresetButtons[i], 11, rgb8(220, 220, 220), Align::centre);
    label(cr, "dry/wet balance", kDryWetCaption, 12, rgb8(230, 230, 230), Align::right);
    vectorKnob(cr, kDryWetKnob, 1.0);
    return face;
}

} // namespace kv::art
