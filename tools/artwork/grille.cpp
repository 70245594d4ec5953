// The vent grilles (strips 104 and 105): a black perforated sheet over a dark
// cavity with three valves standing in it. Frame 0 shows the valves cold;
// over the nine frames their heaters warm to a bright orange glow that shines
// through the holes, lights the glass and blooms over the sheet.
#include "artwork.h"
#include "layout.h"

#include <vector>

namespace kv::art {

namespace {

constexpr double kHoleR = 2.55;
constexpr double kPitchX = 7.0;
constexpr double kPitchY = 6.1;
constexpr double kBorder = 7.0;
constexpr double kCorner = 5.0;

struct Valve {
    double x;     // centre of the envelope
    double halfW; // half width of the envelope
    double heat;  // relative brightness of its heater
};

std::vector<Valve> valvesFor(int side, int w)
{
    // The two sides carry the same valves, the rightmost warmer on the left
    // unit and the leftmost on the right one.
    const double c = w / 2.0;
    if (side == 0)
        return {{c - 82.0, 24.0, 0.92}, {c, 26.0, 1.0}, {c + 82.0, 24.0, 0.97}};
    return {{c - 82.0, 24.0, 0.97}, {c, 26.0, 1.0}, {c + 82.0, 24.0, 0.92}};
}

// Cavity and valves at heater level `glow` (0 cold, 1 brightest).
void drawCavity(cairo_t* cr, int w, int h, const std::vector<Valve>& valves, double glow, const Noise& noise)
{
    const double g = std::pow(glow, 0.85);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source_rgb(cr, 0.025 + 0.05 * g, 0.022 + 0.022 * g, 0.02 + 0.006 * g);
    cairo_fill(cr);
    const double glowY = h * 0.52;
    for (const Valve& v : valves) {
        const double heat = g * v.heat;
        // Warm light on the chassis behind the valve.
        cairo_pattern_t* wash = cairo_pattern_create_radial(v.x, glowY, 2, v.x, glowY, 52);
        cairo_pattern_add_color_stop_rgba(wash, 0.0, 1.0, 0.42, 0.08, 0.50 * heat);
        cairo_pattern_add_color_stop_rgba(wash, 1.0, 1.0, 0.32, 0.05, 0.0);
        cairo_set_source(cr, wash);
        cairo_paint(cr);
        cairo_pattern_destroy(wash);
        // Heater halo around the electrode stack.
        for (int i = 0; i < 2; ++i) {
            const double rad = 24.0 + i * 14.0;
            cairo_pattern_t* hp = cairo_pattern_create_radial(v.x, glowY, 0.5, v.x, glowY, rad);
            const double a = heat * (i == 0 ? 0.95 : 0.45);
            cairo_pattern_add_color_stop_rgba(hp, 0.0, 1.0, 0.80, 0.42, a);
            cairo_pattern_add_color_stop_rgba(hp, 0.4, 1.0, 0.55, 0.14, a * 0.7);
            cairo_pattern_add_color_stop_rgba(hp, 1.0, 0.95, 0.30, 0.04, 0.0);
            cairo_set_source(cr, hp);
            cairo_paint(cr);
            cairo_pattern_destroy(hp);
        }

        // Anode: a dull grey box standing in front of the glow, lit faintly
        // by the room and rimmed by the heater's light.
        const double ax = v.x - v.halfW * 0.55, aw = v.halfW * 1.1, ay = glowY - 24, ah = 48;
        cairo_rectangle(cr, ax, ay, aw, ah);
        cairo_pattern_t* anode = cairo_pattern_create_linear(ax, 0, ax + aw, 0);
        cairo_pattern_add_color_stop_rgb(anode, 0.0, 0.17, 0.16, 0.15);
        cairo_pattern_add_color_stop_rgb(anode, 0.5, 0.10, 0.095, 0.09);
        cairo_pattern_add_color_stop_rgb(anode, 1.0, 0.05, 0.05, 0.05);
        cairo_set_source(cr, anode);
        cairo_fill(cr);
        cairo_rectangle(cr, ax - 0.5, ay - 0.5, aw + 1, ah + 1);
        cairo_set_source_rgba(cr, 1.0, 0.55, 0.2, 0.25 * heat);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        // Through the slot in the anode: the cathode glowing orange, hottest
        // in the middle.
        cairo_rectangle(cr, v.x - 3.2, ay + 4, 6.4, ah - 8);
        cairo_pattern_t* slot = cairo_pattern_create_linear(0, ay + 4, 0, ay + ah - 4);
        cairo_pattern_add_color_stop_rgb(slot, 0.0, 0.03 + 0.55 * heat, 0.02 + 0.20 * heat, 0.02);
        cairo_pattern_add_color_stop_rgb(slot, 0.5, 0.04 + 0.96 * heat, 0.03 + 0.75 * heat, 0.02 + 0.40 * heat);
        cairo_pattern_add_color_stop_rgb(slot, 1.0, 0.03 + 0.55 * heat, 0.02 + 0.20 * heat, 0.02);
        cairo_set_source(cr, slot);
        cairo_fill(cr);
        cairo_pattern_destroy(slot);
        cairo_pattern_destroy(anode);
        // Mica spacers above and below, catching the glow.
        for (double my : {ay - 5.0, ay + ah + 2.0}) {
            cairo_rectangle(cr, v.x - v.halfW * 0.8, my, v.halfW * 1.6, 3.0);
            cairo_set_source_rgba(cr, 0.25 + 0.6 * heat, 0.22 + 0.35 * heat, 0.18 + 0.12 * heat, 0.7);
            cairo_fill(cr);
        }
        // Glass envelope: dark outline and two vertical reflections, the
        // left one of the room light, the right one of the glow.
        cairo_new_path(cr);
        roundedRect(cr, v.x - v.halfW, -20, 2 * v.halfW, h + 40, v.halfW * 0.9);
        cairo_set_line_width(cr, 1.2);
        cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.5);
        cairo_stroke(cr);
        cairo_rectangle(cr, v.x - v.halfW + 3.5, 0, 4.0, h);
        cairo_set_source_rgba(cr, 0.85, 0.88, 0.95, 0.16 + 0.02 * noise.at(v.x, 1.0));
        cairo_fill(cr);
        cairo_rectangle(cr, v.x + v.halfW - 6.5, 0, 2.5, h);
        cairo_set_source_rgba(cr, 1.0, 0.6, 0.25, 0.05 + 0.35 * heat);
        cairo_fill(cr);
        // Getter flash near the top: a silvery-brown sheen.
        cairo_rectangle(cr, v.x - v.halfW + 2, 0, 2 * v.halfW - 4, 9);
        cairo_set_source_rgba(cr, 0.35, 0.30, 0.25, 0.35);
        cairo_fill(cr);
    }
}

// The perforated sheet with its holes left transparent.
Surface drawSheet(int w, int h, const Noise& noise)
{
    Surface sheet(w, h);
    {
        PixelWriter px(sheet);
        const Vec3 towardLight = normalise({-kLight.x, -kLight.y, 0.0});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double fx = x + 0.5, fy = y + 0.5;
                // Powder-coated black steel: fine grain, lighter towards the light.
                double v = 0.085 - 0.02 * (fx / w * 0.6 + fy / h * 0.4) + 0.012 * noise.at(fx * 1.7, fy * 1.7) +
                           0.006 * noise.at(fx * 5.3, fy * 5.1);
                double alpha = 1.0;
                const bool inField = fx > kBorder && fx < w - kBorder && fy > kBorder && fy < h - kBorder;
                if (inField) {
                    const double row = std::round((fy - kBorder - kPitchY * 0.5) / kPitchY);
                    double best = 1e9, bdx = 0, bdy = 0;
                    for (double r = row - 1; r <= row + 1; ++r) {
                        const double cy = kBorder + kPitchY * 0.5 + r * kPitchY;
                        if (cy < kBorder + kHoleR || cy > h - kBorder - kHoleR)
                            continue;
                        const double off = (static_cast<long>(r) % 2 == 0) ? 0.0 : kPitchX * 0.5;
                        const double col = std::round((fx - kBorder - kPitchX * 0.5 - off) / kPitchX);
                        for (double c = col - 1; c <= col + 1; ++c) {
                            const double cx = kBorder + kPitchX * 0.5 + off + c * kPitchX;
                            if (cx < kBorder + kHoleR || cx > w - kBorder - kHoleR)
                                continue;
                            const double d = std::hypot(fx - cx, fy - cy);
                            if (d < best) {
                                best = d;
                                bdx = fx - cx;
                                bdy = fy - cy;
                            }
                        }
                    }
                    if (best < kHoleR + 1.6) {
                        alpha = smoothstep(kHoleR - 0.6, kHoleR + 0.6, best);
                        // Punched rim: the edge facing the light is bright,
                        // the far edge falls into shade.
                        const double facing = (bdx * towardLight.x + bdy * towardLight.y) / std::max(best, 1e-6);
                        const double rim = 1.0 - smoothstep(kHoleR, kHoleR + 1.6, best);
                        v += rim * (facing > 0 ? 0.16 * facing : 0.05 * facing);
                    }
                }
                px.set(x, y, {v, v, v * 1.04}, alpha);
            }
        }
    }
    // The sheet's folded edge: a rounded lip, lit on its upper left.
    Context cr(sheet);
    cairo_new_path(cr);
    roundedRect(cr, 1.5, 1.5, w - 3.0, h - 3.0, kCorner - 1.0);
    cairo_pattern_t* lip = cairo_pattern_create_linear(0, 0, w * 0.25, h);
    cairo_pattern_add_color_stop_rgba(lip, 0.0, 1, 1, 1, 0.30);
    cairo_pattern_add_color_stop_rgba(lip, 0.5, 1, 1, 1, 0.06);
    cairo_pattern_add_color_stop_rgba(lip, 1.0, 0, 0, 0, 0.5);
    cairo_set_source(cr, lip);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    return sheet;
}

} // namespace

Surface drawGrilleStrip(int side)
{
    const ImageFormat& img = imageFormat(side == 0 ? kLeftGridImage : kRightGridImage);
    const int w = img.width, h = img.frameHeight;
    const Noise noise(0x47524c45ULL + static_cast<std::uint64_t>(side) * 31);
    const auto valves = valvesFor(side, w);
    const Surface sheet = drawSheet(w, h, noise);

    Surface strip(w, img.height());
    Context out(strip);
    Surface frame(w, h);
    Surface cavity(w, h);
    for (int k = 0; k < img.frames; ++k) {
        const double glow = static_cast<double>(k) / (img.frames - 1);
        {
            Context c(cavity);
            drawCavity(c, w, h, valves, glow, noise);
        }
        {
            Context cr(frame);
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            roundedRect(cr, 0, 0, w, h, kCorner);
            cairo_clip(cr);
            cairo_set_source_surface(cr, cavity.get(), 0, 0);
            cairo_paint(cr);
            // The cavity is deeper than the sheet: the sheet shades its top left.
            innerShadow(
                cr, [w, h](cairo_t* c) { roundedRect(c, 0, 0, w, h, kCorner); }, 4.0, 5.0, 5.0, 0.6);
            cairo_set_source_surface(cr, sheet.get(), 0, 0);
            cairo_paint(cr);
            // Bloom: light scattered in the holes and the air in front of them.
            if (glow > 0.0) {
                for (const Valve& v : valves) {
                    const double a = 0.38 * std::pow(glow, 1.6) * v.heat;
                    cairo_pattern_t* b = cairo_pattern_create_radial(v.x, h * 0.52, 2, v.x, h * 0.52, 56);
                    cairo_pattern_add_color_stop_rgba(b, 0.0, 1.0, 0.62, 0.25, a);
                    cairo_pattern_add_color_stop_rgba(b, 1.0, 1.0, 0.45, 0.10, 0.0);
                    cairo_set_source(cr, b);
                    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
                    cairo_paint(cr);
                    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                    cairo_pattern_destroy(b);
                }
            }
        }
        cairo_set_source_surface(out, frame.get(), 0, static_cast<double>(k) * h);
        cairo_paint(out);
    }
    return strip;
}

} // namespace kv::art
