// The large knob (strips 102 and 103): a black anodised knob with a knurled
// conical skirt, a flat satin top ring and a spun-aluminium cap, lit from the
// top left, with its drop shadow on the panel. The pointer is a paint-filled
// groove across cap and ring. The parts that look the same at every angle
// (shadow, ring, cap) are rendered once; the knurling turns with the knob and
// is shaded again for every frame, so its highlights stay with the light.
#include "artwork.h"
#include "layout.h"

#include <array>
#include <vector>

namespace kv::art {

namespace {

constexpr int kKnurls = 64;

enum class Zone { outside, skirt, ring, cap };

Zone zoneAt(double r)
{
    if (r > kKnobSkirtR)
        return Zone::outside;
    if (r > kKnobTopR)
        return Zone::skirt;
    if (r > kKnobCapR)
        return Zone::ring;
    return Zone::cap;
}

double specular(Vec3 n, double power) { return std::pow(std::max(0.0, dot(n, kHalf)), power); }

// Reflection of a soft overhead studio light: how much of the bright upper
// hemisphere a surface with normal n mirrors towards the viewer.
double environment(Vec3 n)
{
    // Reflected view ray for a viewer on +z.
    const Vec3 r = {2.0 * n.z * n.x, 2.0 * n.z * n.y, 2.0 * n.z * n.z - 1.0};
    return smoothstep(-0.1, 0.7, -r.y * 0.8 - r.x * 0.4);
}

// Geometry of one sample on the skirt, the same in every frame.
struct SkirtSample {
    double phi;    // direction from the centre
    double c, s;   // its cosine and sine
    double rs, rc; // sine and cosine of the surface's lean
};

SkirtSample skirtSample(double dx, double dy)
{
    const double r = std::sqrt(dx * dx + dy * dy);
    const double phi = std::atan2(dy, dx);
    // The skirt leans outwards; its lower rounded edge falls away steeply.
    const double lean = mix(deg(40), deg(78), smoothstep(kKnobSkirtR - 3.0, kKnobSkirtR, r));
    return {phi, std::cos(phi), std::sin(phi), std::sin(lean), std::cos(lean)};
}

// Brightness of the knurled skirt turned by `turn` radians; `wear` gives
// each knurl a slightly different sheen.
double shadeSkirt(const SkirtSample& p, double turn, const double* wear)
{
    const double t = (p.phi - turn) * kKnurls / (2.0 * kPi);
    const double ft = std::floor(t);
    const double ridge = std::sin(2.0 * kPi * (t - ft)); // flank slope of the knurl
    const Vec3 n = normalise({p.c * p.rs - p.s * ridge * 0.75, p.s * p.rs + p.c * ridge * 0.75, p.rc});
    const double diffuse = std::max(0.0, dot(n, kLight));
    const long index = static_cast<long>(ft) % kKnurls;
    const double w = wear[index < 0 ? index + kKnurls : index];
    return 0.03 + 0.20 * diffuse * w + 0.70 * specular(n, 20.0) + 0.14 * environment(n);
}

// The skirt's pixels with their samples, gathered once for all frames.
struct SkirtPixel {
    int x, y;
    size_t first, count; // range in the sample list
};

Rgb shadeRing(double dx, double dy, const Noise& noise)
{
    const double r = std::sqrt(dx * dx + dy * dy);
    const double ux = dx / r, uy = dy / r;
    // Rounded edges where the ring meets the skirt and the cap.
    const double outer = smoothstep(kKnobTopR - 2.2, kKnobTopR, r);
    const double inner = 1.0 - smoothstep(kKnobCapR, kKnobCapR + 1.4, r);
    const double tiltOut = outer * 0.9 - inner * 0.7;
    const Vec3 n = normalise({ux * tiltOut, uy * tiltOut, 1.0});
    const double diffuse = std::max(0.0, dot(n, kLight));
    const double grain = 0.012 * noise.fbm(r * 6.0, std::atan2(dy, dx) * 40.0, 2);
    const double v = 0.05 + 0.09 * diffuse + 0.30 * specular(n, 12.0) + 0.08 * environment(n) + grain;
    return {v, v, v * 1.03};
}

Rgb shadeCap(double dx, double dy, const Noise& noise)
{
    const double r = std::sqrt(dx * dx + dy * dy);
    const double phi = std::atan2(dy, dx);
    const double lightPhi = std::atan2(kLight.y, kLight.x);
    // Chamfered rim: a narrow bevel facing outwards.
    const double bevel = smoothstep(kKnobCapR - 2.6, kKnobCapR - 0.6, r);
    if (bevel > 0.0) {
        const double ux = dx / r, uy = dy / r;
        const Vec3 n = normalise({ux * bevel * 1.1, uy * bevel * 1.1, 1.0});
        const double diffuse = std::max(0.0, dot(n, kLight));
        const double v = 0.22 + 0.62 * diffuse * diffuse + 0.5 * specular(n, 30.0);
        const double flat = 0.60;
        const double out = mix(flat, v, bevel);
        return {out * 0.97, out * 0.98, out};
    }
    // Spun aluminium: concentric tool marks, and the anisotropic sheen of
    // such a surface, a bright wedge along the light's direction through the
    // centre and a weaker one opposite.
    const double rings = 0.045 * noise.at(r * 2.3, 7.7) + 0.03 * noise.at(r * 11.0, 3.3) +
                         0.015 * noise.at(r * 37.0, phi * 0.6);
    const double a = std::cos(phi - lightPhi);
    const double sheen = 0.30 * std::pow(std::max(0.0, a), 14.0) + 0.16 * std::pow(std::max(0.0, -a), 14.0);
    const double toward = -(dx * kLight.x + dy * kLight.y) / kKnobCapR;
    const double v = 0.56 + sheen * smoothstep(2.0, 14.0, r) + rings + 0.05 * toward;
    return {v * 0.965, v * 0.975, v};
}

// Supersamples the zones selected by `want` into a surface, coverage as alpha.
// Only pixels whose centre lies between rMin and rMax are visited.
template <typename Shade>
void renderZones(const Surface& out, std::initializer_list<Zone> want, double rMin, double rMax, int sub,
                 Shade&& shade)
{
    PixelWriter px(out);
    const int x0 = static_cast<int>(kKnobCentre.x - kKnobSkirtR - 2), x1 = static_cast<int>(kKnobCentre.x + kKnobSkirtR + 2);
    const int y0 = static_cast<int>(kKnobCentre.y - kKnobSkirtR - 2), y1 = static_cast<int>(kKnobCentre.y + kKnobSkirtR + 2);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double pr = std::hypot(x + 0.5 - kKnobCentre.x, y + 0.5 - kKnobCentre.y);
            if (pr < rMin || pr > rMax)
                continue;
            double sr = 0, sg = 0, sb = 0;
            int hits = 0;
            for (int j = 0; j < sub; ++j) {
                for (int i = 0; i < sub; ++i) {
                    const double dx = x + (i + 0.5) / sub - kKnobCentre.x;
                    const double dy = y + (j + 0.5) / sub - kKnobCentre.y;
                    const Zone z = zoneAt(std::sqrt(dx * dx + dy * dy));
                    bool selected = false;
                    for (Zone w : want)
                        selected = selected || w == z;
                    if (!selected)
                        continue;
                    const Rgb c = shade(z, dx, dy);
                    sr += c.r;
                    sg += c.g;
                    sb += c.b;
                    ++hits;
                }
            }
            if (hits == 0)
                continue;
            px.set(x, y, {sr / hits, sg / hits, sb / hits}, static_cast<double>(hits) / (sub * sub));
        }
    }
}

void drawPointer(cairo_t* cr, double angle, Rgb paint)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = kKnobCentre.x, cy = kKnobCentre.y;
    auto line = [&](double r0, double r1) {
        cairo_move_to(cr, cx + c * r0, cy + s * r0);
        cairo_line_to(cr, cx + c * r1, cy + s * r1);
    };
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The groove: its upper-left wall in shade, its lower-right wall lit.
    for (auto [r0, r1, w] : std::array<std::array<double, 3>, 2>{{{9.0, kKnobCapR - 2.6, 3.4},
                                                                   {kKnobCapR + 1.6, kKnobTopR - 1.6, 3.0}}}) {
        cairo_save(cr);
        cairo_translate(cr, -0.5, -0.6);
        line(r0, r1);
        cairo_set_line_width(cr, w + 0.8);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_stroke(cr);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_translate(cr, 0.45, 0.55);
        line(r0, r1);
        cairo_set_line_width(cr, w + 0.4);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
        cairo_stroke(cr);
        cairo_restore(cr);
        line(r0, r1);
        cairo_set_line_width(cr, w);
        cairo_set_source_rgb(cr, paint.r, paint.g, paint.b);
        cairo_stroke(cr);
    }
}

} // namespace

Surface drawKnobStrip(int variant)
{
    const ImageFormat& img = imageFormat(variant == 0 ? kKnobImage : kKnobImage2);
    const Noise noise(0x4b4e4f42ULL + static_cast<std::uint64_t>(variant) * 0x101);
    // Ivory paint on the first knob, signal red on the second.
    const Rgb paint = variant == 0 ? Rgb{0.96, 0.90, 0.70} : Rgb{0.86, 0.16, 0.10};

    // Shadow on the panel: a wide soft one and a tight contact shadow.
    Surface shadow(img.width, img.frameHeight);
    {
        Context cr(shadow);
        auto disc = [](cairo_t* c) { cairo_arc(c, kKnobCentre.x, kKnobCentre.y, kKnobSkirtR, 0, 2 * kPi); };
        dropShadow(cr, disc, kShadowDx * 10, kShadowDy * 10, 7.0, 0.55);
        dropShadow(cr, disc, kShadowDx * 2.2, kShadowDy * 2.2, 1.8, 0.65);
    }
    Surface top(img.width, img.frameHeight);
    renderZones(top, {Zone::ring, Zone::cap}, 0.0, kKnobTopR + 1.0, 4, [&](Zone z, double dx, double dy) {
        return z == Zone::cap ? shadeCap(dx, dy, noise) : shadeRing(dx, dy, noise);
    });

    const int sub = 3;
    std::vector<SkirtPixel> pixels;
    std::vector<SkirtSample> samples;
    for (int y = 0; y < img.frameHeight; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const double pr = std::hypot(x + 0.5 - kKnobCentre.x, y + 0.5 - kKnobCentre.y);
            if (pr < kKnobTopR - 1.0 || pr > kKnobSkirtR + 1.0)
                continue;
            const size_t first = samples.size();
            for (int j = 0; j < sub; ++j)
                for (int i = 0; i < sub; ++i) {
                    const double dx = x + (i + 0.5) / sub - kKnobCentre.x;
                    const double dy = y + (j + 0.5) / sub - kKnobCentre.y;
                    if (zoneAt(std::sqrt(dx * dx + dy * dy)) == Zone::skirt)
                        samples.push_back(skirtSample(dx, dy));
                }
            if (samples.size() > first)
                pixels.push_back({x, y, first, samples.size() - first});
        }
    }
    double wear[kKnurls];
    for (int i = 0; i < kKnurls; ++i)
        wear[i] = 1.0 + 0.10 * noise.at(i * 3.1, 0.5);

    Surface strip(img.width, img.height());
    Context out(strip);
    Surface skirt(img.width, img.frameHeight);
    for (int k = 0; k < img.frames; ++k) {
        const double angle = deg(knobAngleDeg(static_cast<double>(k) / (img.frames - 1)));
        {
            PixelWriter px(skirt);
            for (const SkirtPixel& p : pixels) {
                double v = 0;
                for (size_t i = p.first; i < p.first + p.count; ++i)
                    v += shadeSkirt(samples[i], angle, wear);
                v /= static_cast<double>(p.count);
                px.set(p.x, p.y, {v * 0.98, v * 0.99, v * 1.02}, static_cast<double>(p.count) / (sub * sub));
            }
        }
        cairo_save(out);
        cairo_translate(out, 0, static_cast<double>(k) * img.frameHeight);
        cairo_rectangle(out, 0, 0, img.width, img.frameHeight);
        cairo_clip(out);
        cairo_set_source_surface(out, shadow.get(), 0, 0);
        cairo_paint(out);
        cairo_set_source_surface(out, skirt.get(), 0, 0);
        cairo_paint(out);
        cairo_set_source_surface(out, top.get(), 0, 0);
        cairo_paint(out);
        drawPointer(out, angle, paint);
        cairo_restore(out);
    }
    return strip;
}

} // namespace kv::art
