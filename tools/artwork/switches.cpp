// The switch panels: POWER (106) with a jewel pilot lamp and a toggle, AG
// (107) with a red jewel lamp, and the SIDECHAIN lever (108), which is drawn
// alone on a transparent ground because its plate and marks are part of the
// panel.
#include "artwork.h"
#include "layout.h"

namespace kv::art {

namespace {

const Rgb kLegend = {0.90, 0.89, 0.86};

// A black anodised plate filling the image, with a rounded, bevelled edge and
// a faint horizontal brushing under the anodising.
void plate(const Surface& s, double corner, std::uint64_t seed)
{
    // The plate is built in two stages: an opaque brushed texture is written pixel by pixel into a
    // separate surface, then that texture is filled through a rounded path onto s. Pixels outside
    // the corners are left as they were.
    const int w = s.width(), h = s.height();
    const Noise noise(seed);
    Surface base(w, h);
    {
        PixelWriter px(base);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // One pixel across moves the first noise coordinate by 0.04 but one pixel down
                // moves it by 1.1, so values change slowly along a row and quickly between rows.
                // That difference gives the horizontal grain; swapping the factors would turn it
                // vertical.
                const double streak = 0.010 * noise.at(x * 0.04, y * 1.1) + 0.006 * noise.at(x * 0.5, y * 2.3);
                // Before the streak is added, brightness falls from 0.105 at the top left to about
                // 0.075 at the bottom right, since the two halves in the bracket add up to 1
                // there.
                const double v = 0.105 - 0.03 * (x / static_cast<double>(w) * 0.5 + y / static_cast<double>(h) * 0.5) +
                                 streak;
                px.set(x, y, {v, v, v * 1.05});
            }
        }
    }
    Context cr(s);
    roundedRect(cr, 0, 0, w, h, corner);
    cairo_set_source_surface(cr, base.get(), 0, 0);
    cairo_fill(cr);
    // Bevel: bright along the upper-left edge, dark along the lower right.
    cairo_new_path(cr);
    // The path is inset by 0.75, half the 1.5 line width, so the outer edge of the stroke meets
    // the image border instead of being cut in half by it.
    roundedRect(cr, 0.75, 0.75, w - 1.5, h - 1.5, corner - 0.5);
    cairo_pattern_t* bevel = cairo_pattern_create_linear(0, 0, w * 0.3, h);
    cairo_pattern_add_color_stop_rgba(bevel, 0.0, 1, 1, 1, 0.38);
    cairo_pattern_add_color_stop_rgba(bevel, 0.45, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(bevel, 1.0, 0, 0, 0, 0.55);
    cairo_set_source(cr, bevel);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

// White-filled engraving on the dark plate.
void legend(cairo_t* cr, const std::string& text, double x, double y, double size, double tracking)
{
    setFont(cr, size, true);
    // The dark copy goes down first, shifted up and left, so a thin dark edge shows beside the
    // light letters and they look cut in. The save and restore keep that shift away from the
    // second copy, which must land exactly on x, y.
    cairo_save(cr);
    cairo_translate(cr, -0.5, -0.6);
    textPath(cr, text, x, y, Align::centre, tracking);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
    cairo_fill(cr);
    cairo_restore(cr);
    // cairo_fill consumes the path, so the text has to be laid out again for the light fill.
    textPath(cr, text, x, y, Align::centre, tracking);
    cairo_set_source_rgb(cr, kLegend.r, kLegend.g, kLegend.b);
    cairo_fill(cr);
}

// A jewel pilot lamp: polished bezel, faceted lens, incandescent bulb.
// `lens` is the glass colour, `lit` 0 or 1.
void jewelLamp(cairo_t* cr, double cx, double cy, double r, Rgb lens, bool lit)
{
    const double bezel = r + 3.5;
    if (lit) {
        // Light spilling on the plate around the bezel.
        cairo_pattern_t* spill = cairo_pattern_create_radial(cx, cy, r, cx, cy, r * 3.2);
        cairo_pattern_add_color_stop_rgba(spill, 0.0, lens.r, lens.g * 0.9, lens.b * 0.8, 0.45);
        cairo_pattern_add_color_stop_rgba(spill, 1.0, lens.r, lens.g, lens.b, 0.0);
        cairo_set_source(cr, spill);
        // Adding brightens whatever is already drawn, legends included, instead of covering it.
        // The operator is part of the context's state and must go back to OVER, or all later
        // drawing would add too.
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_pattern_destroy(spill);
    }
    dropShadow(
        cr, [&](cairo_t* c) { cairo_arc(c, cx, cy, bezel, 0, 2 * kPi); }, 2.0, 2.8, 2.5, 0.7);
    // Chrome bezel ring: mirror of a bright sky above, dark floor below.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, bezel, 0, 2 * kPi);
    cairo_pattern_t* ring = cairo_pattern_create_linear(cx - bezel * 0.6, cy - bezel, cx + bezel * 0.6, cy + bezel);
    cairo_pattern_add_color_stop_rgb(ring, 0.0, 0.96, 0.96, 0.95);
    cairo_pattern_add_color_stop_rgb(ring, 0.35, 0.62, 0.62, 0.63);
    cairo_pattern_add_color_stop_rgb(ring, 0.55, 0.25, 0.25, 0.26);
    cairo_pattern_add_color_stop_rgb(ring, 0.8, 0.55, 0.55, 0.56);
    cairo_pattern_add_color_stop_rgb(ring, 1.0, 0.30, 0.30, 0.31);
    cairo_set_source(cr, ring);
    cairo_fill(cr);
    cairo_new_path(cr);
    // This dark disc hides the middle of the bezel. The lens of radius r then covers all but a 0.8
    // pixel dark gap, leaving 2.7 pixels of chrome visible outside it.
    cairo_arc(cr, cx, cy, r + 0.8, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    cairo_fill(cr);

    // Lens body.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_pattern_t* body = cairo_pattern_create_radial(cx + r * 0.1, cy + r * 0.15, r * 0.1, cx, cy, r);
    if (lit) {
        cairo_pattern_add_color_stop_rgb(body, 0.0, 1.0, 0.97, 0.88);
        // The lens colour is pushed brighter around the bulb. Red is capped because a full red of
        // 1.0 would reach 1.1; the amber lens's green of 0.72 becomes 0.856.
        cairo_pattern_add_color_stop_rgb(body, 0.30, std::min(1.0, lens.r * 1.1), lens.g * 1.05 + 0.1, lens.b + 0.05);
        cairo_pattern_add_color_stop_rgb(body, 1.0, lens.r * 0.62, lens.g * 0.5, lens.b * 0.45);
    } else {
        cairo_pattern_add_color_stop_rgb(body, 0.0, lens.r * 0.42, lens.g * 0.36, lens.b * 0.34);
        cairo_pattern_add_color_stop_rgb(body, 0.7, lens.r * 0.22, lens.g * 0.18, lens.b * 0.17);
        cairo_pattern_add_color_stop_rgb(body, 1.0, lens.r * 0.10, lens.g * 0.08, lens.b * 0.08);
    }
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);

    // Facets: a ring of small lozenges catching light unevenly.
    for (int i = 0; i < 12; ++i) {
        const double a = deg(i * 30.0 + 15.0);
        const double fx = cx + std::cos(a) * r * 0.62, fy = cy + std::sin(a) * r * 0.62;
        // Positive where the facet's outward direction points against kLight, negative on the
        // opposite side. The toggle's nut uses the same measure.
        const double toward = -(std::cos(a) * kLight.x + std::sin(a) * kLight.y);
        cairo_new_path(cr);
        cairo_arc(cr, fx, fy, r * 0.22, 0, 2 * kPi);
        // A lit lens varies both ways around 0.10, while an unlit one keeps a floor of 0.05 and
        // only brightens towards the light. With toward at 0.5 the results are 0.15 and 0.11; at
        // -0.5 both are 0.05.
        const double alpha = lit ? 0.10 + 0.10 * toward : 0.05 + 0.12 * std::max(0.0, toward);
        cairo_set_source_rgba(cr, 1, 1, 1, std::max(0.0, alpha));
        cairo_fill(cr);
    }
    // Glass reflection: a crescent of the room light on the upper left and
    // a sharp glint.
    cairo_new_path(cr);
    // Cairo's y axis points down, so 185 to 275 degrees sweeps the upper left. The return arc runs
    // backwards around a centre moved down and right, and the area between the two arcs is the
    // crescent.
    cairo_arc(cr, cx, cy, r * 0.86, deg(185), deg(275));
    cairo_arc_negative(cr, cx + r * 0.18, cy + r * 0.2, r * 0.82, deg(270), deg(190));
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, lit ? 0.35 : 0.42);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx - r * 0.42, cy - r * 0.45, r * 0.13, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_fill(cr);
    cairo_pattern_destroy(ring);
}

// A bat-handle toggle on a hex nut, pointing up (on) or down.
void toggle(cairo_t* cr, double cx, double cy, bool up)
{
    const double nut = 9.0;
    dropShadow(
        cr, [&](cairo_t* c) { cairo_arc(c, cx, cy, nut + 2.5, 0, 2 * kPi); }, 1.6, 2.2, 2.0, 0.6);
    // Washer.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, nut + 2.5, 0, 2 * kPi);
    cairo_pattern_t* wp = cairo_pattern_create_linear(cx - nut, cy - nut, cx + nut, cy + nut);
    cairo_pattern_add_color_stop_rgb(wp, 0, 0.80, 0.80, 0.79);
    cairo_pattern_add_color_stop_rgb(wp, 1, 0.30, 0.30, 0.31);
    cairo_set_source(cr, wp);
    cairo_fill(cr);
    cairo_pattern_destroy(wp);
    // Hex nut: each flat shaded by how it faces the light.
    for (int i = 0; i < 6; ++i) {
        // Each flat is a triangle from the centre to two neighbouring corners 60 degrees apart. am
        // is the direction halfway between them, which is the way the flat faces.
        const double a0 = deg(i * 60.0), a1 = deg(i * 60.0 + 60.0), am = deg(i * 60.0 + 30.0);
        cairo_new_path(cr);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + nut * std::cos(a0), cy + nut * std::sin(a0));
        cairo_line_to(cr, cx + nut * std::cos(a1), cy + nut * std::sin(a1));
        cairo_close_path(cr);
        const double toward = -(std::cos(am) * kLight.x + std::sin(am) * kLight.y);
        // A toward of 1 gives a grey of 0.85, 0 gives 0.55 and -1 gives 0.25.
        const double v = 0.55 + 0.30 * toward;
        cairo_set_source_rgb(cr, v, v, v * 1.01);
        cairo_fill(cr);
    }
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, nut * 0.55, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.62, 0.62, 0.62);
    cairo_fill(cr);

    // The bat, foreshortened: it leans towards the viewer and up or down.
    const double dir = up ? -1.0 : 1.0;
    const double len = 20.0;
    // Y grows downwards, so up subtracts: with cy = 62 the tip lies at 42 when up and at 82 when
    // down.
    const double tipY = cy + dir * len;
    auto bat = [&](cairo_t* c) {
        cairo_move_to(c, cx - 3.2, cy);
        cairo_line_to(c, cx - 2.0, tipY);
        cairo_line_to(c, cx + 2.0, tipY);
        cairo_line_to(c, cx + 3.2, cy);
        cairo_close_path(c);
        cairo_new_sub_path(c);
        cairo_arc(c, cx, tipY, 3.6, 0, 2 * kPi);
    };
    // Its shadow falls further than the nut's: it stands out from the panel.
    dropShadow(cr, bat, 4.5, 6.5, 2.5, 0.55);
    cairo_new_path(cr);
    bat(cr);
    // Both ends share the same y, so the shading varies only across the bat and looks the same in
    // either position.
    cairo_pattern_t* chrome = cairo_pattern_create_linear(cx - 3.6, 0, cx + 3.6, 0);
    cairo_pattern_add_color_stop_rgb(chrome, 0.0, 0.45, 0.45, 0.46);
    cairo_pattern_add_color_stop_rgb(chrome, 0.3, 0.98, 0.98, 0.97);
    cairo_pattern_add_color_stop_rgb(chrome, 0.55, 0.55, 0.55, 0.56);
    cairo_pattern_add_color_stop_rgb(chrome, 1.0, 0.20, 0.20, 0.21);
    cairo_set_source(cr, chrome);
    cairo_fill(cr);
    cairo_pattern_destroy(chrome);
    cairo_new_path(cr);
    // The glint's offset is not multiplied by dir: it stays on the upper left of the ball in both
    // positions, because the light does not move with the handle.
    cairo_arc(cr, cx - 1.2, tipY - 1.3, 1.2, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_fill(cr);
}

} // namespace

// Draws each frame on its own surface and stacks them top to bottom in one strip. Frame 1 is the
// on state, with the lamp lit and the toggle up; frame 0 is off.
Surface drawPowerPanel()
{
    const ImageFormat& img = imageFormat(kPowerImage);
    const int w = img.width, h = img.frameHeight;
    Surface strip(w, img.height());
    Context out(strip);
    for (int k = 0; k < img.frames; ++k) {
        Surface frame(w, h);
        // The seed is the same for each frame, so the grain does not shift when the switch changes
        // state.
        plate(frame, 6.0, 0x504f5752ULL);
        {
            Context cr(frame);
            // Created anew inside the loop so that the screws get the same slot angles in each
            // frame. The order of the corners below decides which angle each one receives.
            Rng rng(0x53435257ULL);
            const double inset = 8.0;
            for (auto [x, y] : {Point{inset, inset}, Point{w - inset, inset}, Point{inset, h - inset},
                                Point{w - inset, h - inset}})
                screw(cr, x, y, 3.6, rng.uniform() * kPi, true);
            legend(cr, "POWER", w / 2.0, 20.0, 10.0, 2.6);
            legend(cr, "ON", 102.0, 34.5, 7.0, 1.2);
            legend(cr, "OFF", 102.0, 94.0, 7.0, 1.2);
            jewelLamp(cr, 45.0, 60.0, 14.0, {1.0, 0.72, 0.30}, k == 1);
            toggle(cr, 102.0, 62.0, k == 1);
        }
        // The offset puts frame k at y = k * h. A surface source is transparent outside its own
        // bounds, so painting the whole strip leaves the other frames untouched.
        cairo_set_source_surface(out, frame.get(), 0, static_cast<double>(k) * h);
        cairo_paint(out);
    }
    return strip;
}

// Built like the power panel, as a vertical strip in which frame 1 has the lamp lit. Plate and
// screws restart from fixed seeds, so only the lamp differs between frames.
Surface drawAutogainPanel()
{
    const ImageFormat& img = imageFormat(kAutogainImage);
    const int w = img.width, h = img.frameHeight;
    Surface strip(w, img.height());
    Context out(strip);
    for (int k = 0; k < img.frames; ++k) {
        Surface frame(w, h);
        plate(frame, 5.0, 0x41474149ULL);
        {
            Context cr(frame);
            Rng rng(0x41475343ULL);
            screw(cr, w / 2.0, 9.0, 3.4, rng.uniform() * kPi, true);
            screw(cr, w / 2.0, h - 9.0, 3.4, rng.uniform() * kPi, true);
            // Order matters here: AG is drawn before the lamp and sits 28 pixels above its centre,
            // inside the 40 pixel glow, so it is tinted when lit. AUTO is drawn afterwards and
            // keeps its plain colour.
            legend(cr, "AG", w / 2.0, 33.0, 12.0, 1.5);
            jewelLamp(cr, w / 2.0, 61.0, 12.5, {1.0, 0.16, 0.10}, k == 1);
            setFont(cr, 6.0, true);
            legend(cr, "AUTO", w / 2.0, 88.0, 6.5, 1.2);
        }
        cairo_set_source_surface(out, frame.get(), 0, static_cast<double>(k) * h);
        cairo_paint(out);
    }
    return strip;
}

// Each frame shows the same escutcheon and hub with the lever at another angle. Drawing runs from
// back to front: plate, hub, lever shadow, rod, grip.
Surface drawSidechainLever()
{
    const ImageFormat& img = imageFormat(kSidechainImage);
    const int w = img.width, h = img.frameHeight;
    Surface strip(w, img.height());
    Context out(strip);
    const double px = kLeverPivot.x, py = kLeverPivot.y;
    for (int k = 0; k < img.frames; ++k) {
        Surface frame(w, h);
        {
            Context cr(frame);
            // Escutcheon: a polished round plate with a domed hub.
            auto escutcheon = [&](cairo_t* c) { cairo_arc(c, px, py, 15.0, 0, 2 * kPi); };
            dropShadow(cr, escutcheon, 2.0, 2.8, 2.5, 0.65);
            escutcheon(cr);
            cairo_pattern_t* ep = cairo_pattern_create_linear(px - 12, py - 15, px + 12, py + 15);
            cairo_pattern_add_color_stop_rgb(ep, 0.0, 0.93, 0.93, 0.92);
            cairo_pattern_add_color_stop_rgb(ep, 0.45, 0.55, 0.55, 0.56);
            cairo_pattern_add_color_stop_rgb(ep, 0.6, 0.30, 0.30, 0.31);
            cairo_pattern_add_color_stop_rgb(ep, 1.0, 0.62, 0.62, 0.63);
            cairo_set_source(cr, ep);
            cairo_fill(cr);
            cairo_pattern_destroy(ep);
            cairo_new_path(cr);
            cairo_arc(cr, px, py, 8.0, 0, 2 * kPi);
            // The highlight circle is off centre towards the upper left but still wholly inside
            // the hub's circle, so the gradient covers the hub without a gap and reads as a dome.
            cairo_pattern_t* hub = cairo_pattern_create_radial(px - 3, py - 3.5, 0.5, px, py, 8.0);
            cairo_pattern_add_color_stop_rgb(hub, 0.0, 1.0, 1.0, 0.99);
            cairo_pattern_add_color_stop_rgb(hub, 0.6, 0.50, 0.50, 0.51);
            cairo_pattern_add_color_stop_rgb(hub, 1.0, 0.22, 0.22, 0.23);
            cairo_set_source(cr, hub);
            cairo_fill(cr);
            cairo_pattern_destroy(hub);

            // The lever: a tapered chrome rod with a black ball grip.
            const double a = deg(kLeverAngleDeg[k]);
            const double len = 42.0;
            // The angle is measured from straight up, positive to the right. At 0 the tip is at
            // (px, py - 42); at 30 degrees it is at about (px + 21, py - 36.4). This must agree
            // with the rotation in rod, or the grip would leave the rod's end.
            const double tx = px + len * std::sin(a), ty = py - len * std::cos(a);
            auto rod = [&](cairo_t* c) {
                // Points are transformed as they are added to the path, so the restore brings back
                // the old axes without moving the rod already laid down.
                cairo_save(c);
                cairo_translate(c, px, py);
                cairo_rotate(c, a);
                cairo_move_to(c, -3.4, 0);
                cairo_line_to(c, -2.1, -len);
                cairo_line_to(c, 2.1, -len);
                cairo_line_to(c, 3.4, 0);
                cairo_close_path(c);
                cairo_restore(c);
            };
            auto grip = [&](cairo_t* c) { cairo_arc(c, tx, ty, 6.5, 0, 2 * kPi); };
            auto both = [&](cairo_t* c) {
                rod(c);
                // Without a new sub-path the arc would be joined to the rod's last point by a
                // stray line.
                cairo_new_sub_path(c);
                grip(c);
            };
            // Rod and grip cast one joint shadow before either is drawn, so the grip's shadow does
            // not fall on the rod.
            dropShadow(cr, both, 5.5, 7.5, 3.0, 0.5);
            cairo_new_path(cr);
            rod(cr);
            // Shade across the rod: a cylinder lit from the upper left.
            const double nx = std::cos(a), ny = std::sin(a);
            cairo_pattern_t* rp = cairo_pattern_create_linear(px - nx * 3.4, py - ny * 3.4, px + nx * 3.4, py + ny * 3.4);
            cairo_pattern_add_color_stop_rgb(rp, 0.0, 0.50, 0.50, 0.51);
            cairo_pattern_add_color_stop_rgb(rp, 0.3, 0.98, 0.98, 0.97);
            cairo_pattern_add_color_stop_rgb(rp, 0.55, 0.60, 0.60, 0.61);
            cairo_pattern_add_color_stop_rgb(rp, 1.0, 0.18, 0.18, 0.19);
            cairo_set_source(cr, rp);
            cairo_fill(cr);
            cairo_pattern_destroy(rp);
            cairo_new_path(cr);
            // The rod ends at the centre of the ball, so the grip has to be filled after it to
            // hide that end.
            grip(cr);
            cairo_pattern_t* gp = cairo_pattern_create_radial(tx - 2.2, ty - 2.6, 0.4, tx, ty, 6.5);
            cairo_pattern_add_color_stop_rgb(gp, 0.0, 0.70, 0.70, 0.72);
            cairo_pattern_add_color_stop_rgb(gp, 0.35, 0.18, 0.18, 0.19);
            cairo_pattern_add_color_stop_rgb(gp, 1.0, 0.03, 0.03, 0.03);
            cairo_set_source(cr, gp);
            cairo_fill(cr);
            cairo_pattern_destroy(gp);
        }
        cairo_set_source_surface(out, frame.get(), 0, static_cast<double>(k) * h);
        cairo_paint(out);
    }
    return strip;
}

} // namespace kv::art
