#pragma once
// Drawing helpers shared by every image of the front panel: owned cairo
// surfaces, a seeded random source and lattice noise (the texture of every
// surface is reproducible bit for bit), separable blurs for soft shadows, a
// single light model and engraved lettering.
//
// Conventions: pixels, x to the right, y downwards. The one light of the
// scene comes from the top left and from above the panel (see kLight); every
// raised part casts its shadow towards the bottom right.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv::art {

constexpr double kPi = 3.14159265358979323846;

inline double deg(double d) { return d * kPi / 180.0; }
inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
inline double smoothstep(double e0, double e1, double x)
{
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}
inline double mix(double a, double b, double t) { return a + (b - a) * t; }

struct Vec3 {
    double x, y, z;
};
inline Vec3 normalise(Vec3 v)
{
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Light direction (towards the light): up and left of the panel, in front of it.
inline const Vec3 kLight = normalise({-0.52, -0.70, 0.95});
// Half vector between the light and a viewer looking straight at the panel.
inline const Vec3 kHalf = normalise({kLight.x, kLight.y, kLight.z + 1.0});
// Where the drop shadow of a part 1 unit above the panel falls (pixels).
constexpr double kShadowDx = 0.55, kShadowDy = 0.80;

struct Rgb {
    double r, g, b;
};
inline Rgb scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
inline Rgb mix(Rgb a, Rgb b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }
inline Rgb rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// SplitMix64: small, fast, and the same sequence on every machine.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [-1, 1).
    double signedUniform() { return uniform() * 2.0 - 1.0; }

private:
    std::uint64_t state;
};

// Smooth value noise on an integer lattice, roughly in [-1, 1].
class Noise {
public:
    explicit Noise(std::uint64_t seed) : seed(seed) {}
    double at(double x, double y) const;
    // Sum of octaves, each at twice the frequency and half the amplitude.
    double fbm(double x, double y, int octaves) const;

private:
    double lattice(long ix, long iy) const;
    std::uint64_t seed;
};

// A single-channel float image, used for masks and height fields.
struct FloatMap {
    FloatMap(int w, int h) : w(w), h(h), v(static_cast<size_t>(w) * h, 0.0f) {}
    float& at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
    float at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
    int w, h;
    std::vector<float> v;
};

// Box blurs repeated `passes` times approach a Gaussian; radii in pixels,
// edges clamp.
void blur(FloatMap& m, int radiusX, int radiusY, int passes = 3);

// An owned ARGB32 image surface.
class Surface {
public:
    Surface(int w, int h, cairo_format_t format = CAIRO_FORMAT_ARGB32);
    explicit Surface(cairo_surface_t* adopt);
    ~Surface();
    Surface(Surface&& o) noexcept : s(o.s) { o.s = nullptr; }
    Surface& operator=(Surface&&) = delete;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    cairo_surface_t* get() const { return s; }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
    void writePng(const std::string& path) const;
    static Surface readPng(const std::string& path);

private:
    cairo_surface_t* s;
};

// A cairo context with the font options every image uses: grey antialiasing
// and no hinting, so lettering does not depend on the machine's font setup.
class Context {
public:
    explicit Context(const Surface& surface);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    operator cairo_t*() const { return cr; }

private:
    cairo_t* cr;
};

// Direct pixel access to an ARGB32 surface (premultiplied).
class PixelWriter {
public:
    explicit PixelWriter(const Surface& surface);
    ~PixelWriter();
    // Colour in 0..1, alpha in 0..1; stores premultiplied, rounded.
    void set(int x, int y, Rgb c, double alpha = 1.0);
    // Reads back as straight (unpremultiplied) colour.
    Rgb get(int x, int y, double* alpha = nullptr) const;

private:
    cairo_surface_t* s;
    unsigned char* data;
    int stride, w, h;
};

// Paints a soft shadow of `shape` (a path built in the target's current user
// space; the path is filled) offset by (dx, dy), blurred by about `radius`
// pixels, with the given opacity.
void dropShadow(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double dx, double dy, double radius,
                double opacity);

// Paints the blurred inside shadow of a recess: the shape's interior darkened
// near its top-left rim as if the surrounding panel overhung it.
void innerShadow(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double dx, double dy, double radius,
                 double opacity);

enum class Align { left, centre, right };

// Lettering. Face "DejaVu Sans", regular or bold, size in pixels; tracking
// is extra space between letters in pixels.
void setFont(cairo_t* cr, double size, bool bold);
double textWidth(cairo_t* cr, const std::string& text, double tracking = 0.0);
// Appends the outline of text with its baseline at y to the current path.
void textPath(cairo_t* cr, const std::string& text, double x, double y, Align align, double tracking = 0.0);

// Paint-filled engraving: the letter or line cut into the metal, filled with
// `ink`; the cut's lower-right wall catches the light as a thin bright edge.
void engrave(cairo_t* cr, const std::function<void(cairo_t*)>& shape, Rgb ink, double inkAlpha = 0.94,
             double edgeAlpha = 0.45);
void engraveText(cairo_t* cr, const std::string& text, double x, double y, double size, bool bold, Align align,
                 double tracking, Rgb ink, double edgeAlpha = 0.45);

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// A slotted or cross-head screw of radius r at (cx, cy), its slot turned by
// `turn` radians, with its own shadow.
void screw(cairo_t* cr, double cx, double cy, double r, double turn, bool cross);

} // namespace kv::art
