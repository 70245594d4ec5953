// The gain-reduction meter (strips 109 and 110): a backlit cream face behind
// glass, scaled 20 ... 0 dB of reduction, with a black needle that casts a
// soft shadow on the face.
//
// Where the marks go (base/params.h, kMeterPerDb and kMeterFullScaleDb):
// the meter control's value is 1 - 0.04 per dB of gain
// reduction and frame k of 131 is shown for value k / 130, so frame k means
// (130 - k) / 130 * 25 dB. The needle sweeps linearly with the frame, the
// 0 dB mark lies at the right end (frame 130) and the 20 dB mark at frame 26;
// frames 0 to 25 (20 to 25 dB) are the over-range end of the sweep, shown as
// a red band beyond the last number.
#include "artwork.h"
#include "layout.h"

namespace kv::art {

namespace {

constexpr double kScaleR = 86.0;  // the scale's arc
constexpr double kLabelR = 99.0;  // centre of the numbers
constexpr double kNeedleR = 92.0;  // needle tip
constexpr double kCoverR = 41.0;  // the black shield over the pivot

Point polar(double radius, double angleDeg)
{
    const double a = deg(angleDeg);
    return {kMeterPivot.x + radius * std::sin(a), kMeterPivot.y - radius * std::cos(a)};
}

// Angle in cairo's convention (clockwise from +x) for a meter angle.
double cairoAngle(double angleDeg) { return deg(angleDeg - 90.0); }

Surface drawFace(int side, int w, int h)
{
    Surface face(w, h);
    const Noise noise(0x4d455452ULL + static_cast<std::uint64_t>(side));
    {
        // Paper lit from behind by a lamp below the pivot: warm, brightest
        // low in the middle, falling off towards the corners.
        PixelWriter px(face);
        const Rgb paper = {0.96, 0.89, 0.70};
        const Rgb edge = {0.80, 0.66, 0.42};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double dx = (x + 0.5 - w * 0.5) / (w * 0.62), dy = (y + 0.5 - h * 0.95) / (h * 1.05);
                const double fall = clamp01(std::sqrt(dx * dx + dy * dy));
                Rgb c = mix(paper, edge, fall * fall);
                const double fibre = 0.010 * noise.fbm(x * 0.45, y * 0.2, 3);
                c = {c.r + fibre, c.g + fibre, c.b + fibre * 0.8};
                px.set(x, y, c);
            }
        }
    }
    Context cr(face);
    const Rgb ink = {0.10, 0.09, 0.08};

    // Over-range band (20 to 25 dB).
    cairo_new_path(cr);
    cairo_arc(cr, kMeterPivot.x, kMeterPivot.y, kScaleR + 2.5, cairoAngle(meterAngleForDb(kMeterFullScale)),
              cairoAngle(meterAngleForDb(20.0)));
    cairo_set_line_width(cr, 4.0);
    cairo_set_source_rgba(cr, 0.72, 0.10, 0.06, 0.85);
    cairo_stroke(cr);

    // Arc and ticks every dB, long ticks every 5 dB.
    cairo_new_path(cr);
    cairo_arc(cr, kMeterPivot.x, kMeterPivot.y, kScaleR, cairoAngle(meterAngleForDb(20.0)),
              cairoAngle(meterAngleForDb(0.0)));
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
    cairo_stroke(cr);
    for (int db = 0; db <= 20; ++db) {
        const bool major = db % 5 == 0;
        const double a = meterAngleForDb(db);
        const Point p0 = polar(kScaleR, a), p1 = polar(kScaleR + (major ? 7.5 : 4.0), a);
        cairo_move_to(cr, p0.x, p0.y);
        cairo_line_to(cr, p1.x, p1.y);
        cairo_set_line_width(cr, major ? 1.4 : 0.9);
        cairo_stroke(cr);
    }
    setFont(cr, 9.5, false);
    for (int db = 0; db <= 20; db += 5) {
        const Point p = polar(kLabelR, meterAngleForDb(db));
        const std::string t = std::to_string(db);
        textPath(cr, t, p.x, p.y + 3.4, Align::centre);
        cairo_fill(cr);
    }
    setFont(cr, 7.0, true);
    textPath(cr, "GAIN REDUCTION", kMeterPivot.x, 71.0, Align::centre, 0.9);
    cairo_fill(cr);
    setFont(cr, 8.0, false);
    textPath(cr, "dB", kMeterPivot.x, 82.0, Align::centre);
    cairo_fill(cr);
    return face;
}

Surface drawFront(int w, int h)
{
    // Everything in front of the needle: the pivot shield, the glass and the
    // bezel's shadow on the face.
    Surface front(w, h);
    Context cr(front);
    auto cover = [](cairo_t* c) { cairo_arc(c, kMeterPivot.x, kMeterPivot.y, kCoverR, 0, 2 * kPi); };
    dropShadow(cr, cover, 1.5, 2.0, 2.5, 0.45);
    cover(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(kMeterPivot.x - 10, kMeterPivot.y - 40, 4, kMeterPivot.x,
                                                     kMeterPivot.y, kCoverR);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 0.30, 0.29, 0.28);
    cairo_pattern_add_color_stop_rgb(p, 0.7, 0.09, 0.09, 0.09);
    cairo_pattern_add_color_stop_rgb(p, 1.0, 0.05, 0.05, 0.05);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_new_path(cr);
    cairo_arc(cr, kMeterPivot.x, kMeterPivot.y, kCoverR - 0.7, deg(200), deg(300));
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_stroke(cr);

    // The face sits behind the bezel: a shadow along its top and left edges.
    auto whole = [w, h](cairo_t* c) { cairo_rectangle(c, 0, 0, w, h); };
    innerShadow(cr, whole, 3.0, 4.0, 4.0, 0.55);

    // Glass: a broad soft reflection of a window across the upper left and a
    // narrow bright streak, plus a faint overall sheen.
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source_rgba(cr, 0.85, 0.9, 1.0, 0.04);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, w * 0.62, 0);
    cairo_curve_to(cr, w * 0.45, h * 0.25, w * 0.22, h * 0.45, 0, h * 0.62);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w * 0.35, h * 0.45);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 1, 1, 1, 0.20);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 1, 1, 1, 0.0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_new_path(cr);
    cairo_move_to(cr, w * 0.70, 0);
    cairo_line_to(cr, w * 0.77, 0);
    cairo_line_to(cr, w * 0.50, h);
    cairo_line_to(cr, w * 0.455, h);
    cairo_close_path(cr);
    cairo_pattern_t* s = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(s, 0.0, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(s, 1.0, 1, 1, 1, 0.02);
    cairo_set_source(cr, s);
    cairo_fill(cr);
    cairo_pattern_destroy(s);
    return front;
}

void needlePath(cairo_t* cr, double angleDeg)
{
    cairo_save(cr);
    cairo_translate(cr, kMeterPivot.x, kMeterPivot.y);
    cairo_rotate(cr, deg(angleDeg));
    cairo_move_to(cr, -1.3, -20.0);
    cairo_line_to(cr, -0.45, -kNeedleR);
    cairo_line_to(cr, 0.45, -kNeedleR);
    cairo_line_to(cr, 1.3, -20.0);
    cairo_close_path(cr);
    cairo_restore(cr);
}

} // namespace

Surface drawMeterStrip(int side)
{
    const ImageFormat& img = imageFormat(side == 0 ? kLeftMeterImage : kRightMeterImage);
    const Surface face = drawFace(side, img.width, img.frameHeight);
    const Surface front = drawFront(img.width, img.frameHeight);
    Surface strip(img.width, img.height());
    Context out(strip);
    Surface frame(img.width, img.frameHeight);
    for (int k = 0; k < img.frames; ++k) {
        const double angle = meterAngleForDb(meterFrameDb(k));
        {
            Context cr(frame);
            cairo_set_source_surface(cr, face.get(), 0, 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            // The needle floats a few millimetres above the face.
            dropShadow(
                cr, [angle](cairo_t* c) { needlePath(c, angle); }, 2.2, 3.0, 1.6, 0.30);
            needlePath(cr, angle);
            cairo_set_source_rgb(cr, 0.07, 0.06, 0.055);
            cairo_fill(cr);
            cairo_set_source_surface(cr, front.get(), 0, 0);
            cairo_paint(cr);
        }
        cairo_set_source_surface(out, frame.get(), 0, static_cast<double>(k) * img.frameHeight);
        cairo_paint(out);
    }
    return strip;
}

} // namespace kv::art
