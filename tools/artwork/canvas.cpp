/*
 * Supplies the drawing tools for raster artwork on top of cairo: seeded noise, a box blur, owned
 * image surfaces with PNG input and output, raw pixel access, soft shadows, spaced text and screw
 * heads. Shadow and engraving code takes a shape as a callback that adds a path to whatever
 * context it is handed, so one outline can be rendered into a mask or onto the target. A shadow
 * goes from callback to coverage mask, through the blur, and back onto the target as black. Cairo
 * drawing and direct memory access share the same pixels, so each switch between them needs a
 * flush or a dirty mark.
 */
#include "canvas.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kv::art {

// ---------------------------------------------------------------- noise

double Noise::lattice(long ix, long iy) const
{
    // The casts to unsigned make negative coordinates wrap in a defined way, so the lattice
    // extends in all directions and the same seed and point give the same value.
    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(ix) * 0x9e3779b97f4a7c15ULL) ^
                      (static_cast<std::uint64_t>(iy) * 0xc2b2ae3d27d4eb4fULL);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    // Keeps the top 53 bits, which a double holds exactly, and scales them to the range from -1 up
    // to but not including 1.
    return static_cast<double>(h >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

double Noise::at(double x, double y) const
{
    // Rounding must go down, not toward zero, or the cells on both sides of zero would merge: x =
    // -0.25 gives cell -1 and fraction 0.75.
    const double fx = std::floor(x), fy = std::floor(y);
    const long ix = static_cast<long>(fx), iy = static_cast<long>(fy);
    double tx = x - fx, ty = y - fy;
    // This fade curve has zero slope and curvature at 0 and 1, so neighbouring cells join without
    // visible creases along the lattice lines.
    tx = tx * tx * tx * (tx * (tx * 6.0 - 15.0) + 10.0);
    ty = ty * ty * ty * (ty * (ty * 6.0 - 15.0) + 10.0);
    const double a = lattice(ix, iy), b = lattice(ix + 1, iy);
    const double c = lattice(ix, iy + 1), d = lattice(ix + 1, iy + 1);
    return mix(mix(a, b, tx), mix(c, d, tx), ty);
}

// Sums octaves of doubled frequency and halved weight, then divides by the total weight so the
// range does not depend on the count. Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875. At least one
// octave is required, since the divisor is otherwise zero.
double Noise::fbm(double x, double y, int octaves) const
{
    double sum = 0.0, amp = 0.5, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * at(x, y);
        norm += amp;
        // The shifts keep the lattice points of successive octaves from lining up at the origin.
        x = x * 2.0 + 17.3;
        y = y * 2.0 - 5.1;
        amp *= 0.5;
    }
    return sum / norm;
}

// ---------------------------------------------------------------- blur

namespace {

void boxLine(const float* src, float* dst, int n, int step, int r)
{
    // Running sum over a window of 2r + 1 samples, edges clamped.
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    // Held in double so that rounding errors from the repeated adding and subtracting stay small
    // along a long line.
    double acc = 0.0;
    for (int i = -r; i <= r; ++i)
        acc += src[std::clamp(i, 0, n - 1) * step];
    for (int i = 0; i < n; ++i) {
        dst[i * step] = static_cast<float>(acc) * inv;
        acc += src[std::min(i + r + 1, n - 1) * step] - src[std::max(i - r, 0) * step];
    }
}

} // namespace

// Repeated box passes approach a Gaussian. Each direction writes into tmp and then swaps, so m
// holds the newest result whichever directions are skipped by a zero radius.
void blur(FloatMap& m, int radiusX, int radiusY, int passes)
{
    std::vector<float> tmp(m.v.size());
    for (int p = 0; p < passes; ++p) {
        if (radiusX > 0) {
            for (int y = 0; y < m.h; ++y)
                boxLine(&m.v[static_cast<size_t>(y) * m.w], &tmp[static_cast<size_t>(y) * m.w], m.w, 1, radiusX);
            m.v.swap(tmp);
        }
        if (radiusY > 0) {
            for (int x = 0; x < m.w; ++x)
                boxLine(&m.v[x], &tmp[x], m.h, m.w, radiusY);
            m.v.swap(tmp);
        }
    }
}

// ---------------------------------------------------------------- surfaces

namespace {

// libpng reports errors by longjmp back here; nothing on this frame changes
// after setjmp.
bool encodePng(std::FILE* f, int w, int h, const unsigned char* rgba)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // A null info short-circuits before setjmp, so both failures share one cleanup. Keep objects
    // with destructors out of this function, since a longjmp would skip them; the pixel buffer
    // belongs to the caller for that reason.
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, rgba + static_cast<size_t>(y) * w * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

Surface::Surface(int w, int h, cairo_format_t format) : s(cairo_image_surface_create(format, w, h))
{
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot create image surface");
}

// Takes over the caller's reference; the destructor releases it, so the caller must not destroy
// the surface as well.
Surface::Surface(cairo_surface_t* adopt) : s(adopt)
{
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("bad image surface");
}

Surface::~Surface()
{
    if (s)
        cairo_surface_destroy(s);
}

void Surface::writePng(const std::string& path) const
{
    // Written with libpng rather than cairo, which would store an opaque
    // image without its alpha channel: every image is RGBA, 8 bits a channel,
    // straight (not premultiplied) alpha, and carries no time stamp.
    cairo_surface_flush(s);
    const int w = width(), h = height();
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t px;
            // Pixels are native-endian 32-bit words with alpha in the top byte, so reading a whole
            // word and shifting works on either byte order. This layout assumes a 32-bit ARGB
            // surface.
            std::memcpy(&px, data + static_cast<size_t>(y) * stride + x * 4, 4);
            const unsigned a = px >> 24;
            unsigned char* o = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // Undoes the premultiplication, rounding to nearest: v = 64 at a = 128 gives (16320 +
            // 64) / 128 = 128. The result fits a byte because a premultiplied channel never
            // exceeds its alpha. Fully transparent pixels become zero instead of dividing by zero.
            auto un = [a](unsigned v) { return static_cast<unsigned char>(a == 0 ? 0 : (v * 255 + a / 2) / a); };
            o[0] = un((px >> 16) & 255);
            o[1] = un((px >> 8) & 255);
            o[2] = un(px & 255);
            o[3] = static_cast<unsigned char>(a);
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    const bool written = encodePng(f, w, h, rgba.data());
    // fclose comes first in the test so the file is closed even when encoding failed. Its own
    // result matters too, as buffered data may only reach the disk here.
    if (std::fclose(f) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
}

Surface Surface::readPng(const std::string& path)
{
    cairo_surface_t* img = cairo_image_surface_create_from_png(path.c_str());
    // Checked before wrapping, so that the error can name the path.
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        throw std::runtime_error("cannot read " + path);
    }
    return Surface(img);
}

Context::Context(const Surface& surface) : cr(cairo_create(surface.get()))
{
    // Without hinting or rounded metrics, glyph shapes and advances scale smoothly and spacing
    // stays fractional. Gray antialiasing avoids coloured fringes on the letters.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(fo, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
}

Context::~Context() { cairo_destroy(cr); }

// The comma expression flushes pending drawing before the data pointer is fetched. The writer
// takes no reference of its own, so the surface must outlive it.
PixelWriter::PixelWriter(const Surface& surface)
    : s(surface.get()),
      data((cairo_surface_flush(surface.get()), cairo_image_surface_get_data(surface.get()))),
      stride(cairo_image_surface_get_stride(surface.get())),
      w(surface.width()),
      h(surface.height())
{
}

// Tells cairo that the pixels changed behind its back. End the writer's scope before drawing on
// the surface through cairo again.
PixelWriter::~PixelWriter() { cairo_surface_mark_dirty(s); }

// Replaces the pixel instead of blending, and ignores positions outside the image. Colours are
// stored premultiplied: pure red at alpha 0.5 becomes 0x80800000.
void PixelWriter::set(int x, int y, Rgb c, double alpha)
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    const double a = clamp01(alpha);
    auto q = [a](double v) { return static_cast<std::uint32_t>(std::lround(clamp01(v) * a * 255.0)); };
    const std::uint32_t px = (static_cast<std::uint32_t>(std::lround(a * 255.0)) << 24) | (q(c.r) << 16) |
                             (q(c.g) << 8) | q(c.b);
    *reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride + x * 4) = px;
}

// Returns the straight colour, dividing alpha back out. Unlike set, it does no bounds check, so x
// and y must lie inside the image. alpha may be null, and is filled in even for a transparent
// pixel, whose colour is reported as black.
Rgb PixelWriter::get(int x, int y, double* alpha) const
{
    const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride + x * 4);
    const double a = (px >> 24) / 255.0;
    if (alpha)
        *alpha = a;
    if (a <= 0.0)
        return {0, 0, 0};
    return {((px >> 16) & 255) / 255.0 / a, ((px >> 8) & 255) / 255.0 / a, (px & 255) / 255.0 / a};
}

// ---------------------------------------------------------------- shadows

namespace {

// The part of the target surface a shadow can touch: the shape's extents in
// device space, and those moved by (dx, dy), grown by `margin`.
struct Region {
    int x, y, w, h;
};

// Calls the shape only to measure it, and discards the context's current path. With an identity
// matrix, a shape spanning x 10 to 20, dx = 2 and margin 6 gives a region from 4 to 28.
Region shapeRegion(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double dx, double dy, int margin)
{
    cairo_new_path(cr);
    shape(cr);
    double x1, y1, x2, y2;
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
    for (double px : {x1, x2})
        for (double py : {y1, y2}) {
            // The extents come back in user space. All four corners are converted because under
            // rotation any of them can become the outermost in device space.
            double ux = px, uy = py;
            cairo_user_to_device(cr, &ux, &uy);
            for (double ox : {0.0, dx})
                for (double oy : {0.0, dy}) {
                    lo[0] = std::min(lo[0], ux + ox);
                    lo[1] = std::min(lo[1], uy + oy);
                    hi[0] = std::max(hi[0], ux + ox);
                    hi[1] = std::max(hi[1], uy + oy);
                }
        }
    cairo_surface_t* target = cairo_get_target(cr);
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    const int l = std::clamp(static_cast<int>(std::floor(lo[0])) - margin, 0, w);
    const int t = std::clamp(static_cast<int>(std::floor(lo[1])) - margin, 0, h);
    const int r = std::clamp(static_cast<int>(std::ceil(hi[0])) + margin, 0, w);
    const int b = std::clamp(static_cast<int>(std::ceil(hi[1])) + margin, 0, h);
    // A shape that is empty or wholly off the surface still yields one pixel, so the maps built
    // from the region never have a zero size.
    return {l, t, std::max(1, r - l), std::max(1, b - t)};
}

// Renders the filled shape, moved by (dx, dy) in device space, into a map
// covering `region`.
FloatMap shapeMask(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double dx, double dy, const Region& region)
{
    // Only the transformation is copied to the mask's context. Font, fill rule and other state are
    // not, so a shape that draws text has to set its font itself, and it must draw through its
    // argument, not a captured context.
    Surface a8(region.w, region.h, CAIRO_FORMAT_A8);
    {
        Context m(a8);
        cairo_matrix_t mat;
        cairo_get_matrix(cr, &mat);
        // x0 and y0 are the matrix's device-space translation, so the offset is in pixels whatever
        // the scale or rotation. With dx = 2 and region.x = 4, device x 10 lands at map x 8.
        mat.x0 += dx - region.x;
        mat.y0 += dy - region.y;
        cairo_set_matrix(m, &mat);
        shape(m);
        cairo_fill(m);
    }
    cairo_surface_flush(a8.get());
    FloatMap map(region.w, region.h);
    const unsigned char* d = cairo_image_surface_get_data(a8.get());
    // Cairo pads rows, so the stride can exceed the width and must be used for row addresses.
    const int stride = cairo_image_surface_get_stride(a8.get());
    for (int y = 0; y < region.h; ++y)
        for (int x = 0; x < region.w; ++x)
            map.at(x, y) = d[static_cast<size_t>(y) * stride + x] / 255.0f;
    return map;
}

void paintMap(cairo_t* cr, const FloatMap& map, const Region& region, double opacity)
{
    Surface a8(map.w, map.h, CAIRO_FORMAT_A8);
    cairo_surface_flush(a8.get());
    unsigned char* d = cairo_image_surface_get_data(a8.get());
    const int stride = cairo_image_surface_get_stride(a8.get());
    for (int y = 0; y < map.h; ++y)
        for (int x = 0; x < map.w; ++x)
            d[static_cast<size_t>(y) * stride + x] =
                static_cast<unsigned char>(std::lround(clamp01(map.at(x, y)) * 255.0));
    cairo_surface_mark_dirty(a8.get());
    cairo_save(cr);
    // The region is already in device pixels, so the caller's transformation must not apply to it
    // again; the caller's clip still does.
    cairo_identity_matrix(cr);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, opacity);
    cairo_mask_surface(cr, a8.get(), region.x, region.y);
    cairo_restore(cr);
}

// Three box passes of radius r have a standard deviation of about r + 0.5, hence the subtraction.
// A sigma of 2 gives lround(1.5) = 2, and small values are held at 1 so some softening remains.
int boxRadius(double sigma) { return std::max(1, static_cast<int>(std::lround(sigma - 0.5))); }

} // namespace

// Paints the whole blurred silhouette, including the part under the shape, so call it before
// filling the shape itself. Offsets and radius are in device pixels and do not follow the
// context's scale.
void dropShadow(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double dx, double dy, double radius,
                double opacity)
{
    const int b = boxRadius(radius);
    // Each pass spreads coverage by up to b pixels, so 3b + 3 leaves room for three passes. More
    // passes would need a wider margin to avoid a cut edge.
    const Region region = shapeRegion(cr, shape, dx, dy, 3 * b + 3);
    FloatMap m = shapeMask(cr, shape, dx, dy, region);
    blur(m, b, b);
    paintMap(cr, m, region, opacity);
}

// Darkens the inside edge that the moved shape leaves uncovered, so it goes on after the shape is
// filled. For a shape from x = 10 to 40 and dx = 3, the moved copy starts at 13 and the strip from
// 10 to 13 turns dark, fading inward.
void innerShadow(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double dx, double dy, double radius,
                 double opacity)
{
    const int b = boxRadius(radius);
    const Region region = shapeRegion(cr, shape, 0.0, 0.0, 3 * b + 3 + static_cast<int>(std::ceil(std::hypot(dx, dy))));
    const FloatMap inside = shapeMask(cr, shape, 0.0, 0.0, region);
    FloatMap m = shapeMask(cr, shape, dx, dy, region);
    for (float& v : m.v)
        v = 1.0f - v;
    blur(m, b, b);
    // Multiplying by the unmoved, unblurred mask confines the shadow to the shape and keeps its
    // outline crisp.
    for (size_t i = 0; i < m.v.size(); ++i)
        m.v[i] *= inside.v[i];
    paintMap(cr, m, region, opacity);
}

// ---------------------------------------------------------------- text

namespace {

// Splits UTF-8 by the lead byte: 0xC3 shifted right by 5 is 6, so it starts a two-byte character.
// The input is expected to be valid UTF-8; substr shortens a sequence cut off at the end instead
// of reading past it.
std::vector<std::string> codepoints(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

void setFont(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Uses the context's current font, so set that first. Tracking counts only between characters:
// three advances of 10 with tracking 2 make 34.
double textWidth(cairo_t* cr, const std::string& text, double tracking)
{
    const auto cps = codepoints(text);
    double w = 0.0;
    for (const auto& cp : cps) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, cp.c_str(), &e);
        w += e.x_advance;
    }
    // The empty test also keeps the unsigned size() - 1 from wrapping to a huge number.
    if (!cps.empty())
        w += tracking * static_cast<double>(cps.size() - 1);
    return w;
}

// Appends glyph outlines to the current path without filling them, with y as the baseline, which
// lets it serve as a shape callback. Centring that 34-wide text on x = 100 places its characters
// at 83, 95 and 107.
void textPath(cairo_t* cr, const std::string& text, double x, double y, Align align, double tracking)
{
    const double w = textWidth(cr, text, tracking);
    if (align == Align::centre)
        x -= w / 2.0;
    else if (align == Align::right)
        x -= w;
    for (const auto& cp : codepoints(text)) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, cp.c_str(), &e);
        cairo_move_to(cr, x, y);
        cairo_text_path(cr, cp.c_str());
        x += e.x_advance + tracking;
    }
}

// Fills the shape three times: a light copy shifted down and right, a fainter dark copy shifted up
// and left, then the ink. The ink covers most of both, leaving thin edges that read as a recess.
// The callback must add the same path on each call, and the shifts are in user units.
void engrave(cairo_t* cr, const std::function<void(cairo_t*)>& shape, Rgb ink, double inkAlpha, double edgeAlpha)
{
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_translate(cr, 0.55, 0.65);
    shape(cr);
    cairo_set_source_rgba(cr, 1.0, 1.0, 0.98, edgeAlpha);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_translate(cr, -0.35, -0.4);
    shape(cr);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, edgeAlpha * 0.5);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    shape(cr);
    cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, inkAlpha);
    cairo_fill(cr);
}

void engraveText(cairo_t* cr, const std::string& text, double x, double y, double size, bool bold, Align align,
                 double tracking, Rgb ink, double edgeAlpha)
{
    // Setting the font once is enough here because engrave hands the callback this same context.
    setFont(cr, size, bold);
    engrave(
        cr, [&](cairo_t* c) { textPath(c, text, x, y, align, tracking); }, ink, 0.94, edgeAlpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Starts a fresh subpath so no line is drawn from an earlier current point. Cairo then joins
    // the four arcs with the straight sides. r should not exceed half the shorter side, or the
    // corners overlap.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// ---------------------------------------------------------------- screws

void screw(cairo_t* cr, double cx, double cy, double r, double turn, bool cross)
{
    // Countersink: a shallow dark ring, lit on its lower right.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r + 1.2, 0, 2 * kPi);
    cairo_pattern_t* sink = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    cairo_pattern_add_color_stop_rgba(sink, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(sink, 1, 1, 1, 1, 0.35);
    cairo_set_source(cr, sink);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, so this one can be released straight
    // away.
    cairo_pattern_destroy(sink);

    // Must follow the countersink and precede the head, which hides all but the offset part of the
    // shadow.
    dropShadow(
        cr, [&](cairo_t* c) { cairo_arc(c, cx, cy, r, 0, 2 * kPi); }, 0.8, 1.2, 1.2, 0.55);

    // Domed head: bright near the light, dull at its rim.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    // The inner circle sits up and left to place the highlight there. The outer one is slightly
    // larger than the head, so the rim stops just short of the darkest colour.
    cairo_pattern_t* head =
        cairo_pattern_create_radial(cx - 0.38 * r, cy - 0.45 * r, 0.05 * r, cx, cy, r * 1.05);
    cairo_pattern_add_color_stop_rgb(head, 0.0, 0.97, 0.97, 0.95);
    cairo_pattern_add_color_stop_rgb(head, 0.35, 0.78, 0.78, 0.77);
    cairo_pattern_add_color_stop_rgb(head, 0.85, 0.46, 0.46, 0.47);
    cairo_pattern_add_color_stop_rgb(head, 1.0, 0.30, 0.30, 0.31);
    cairo_set_source(cr, head);
    cairo_fill(cr);
    cairo_pattern_destroy(head);

    // Draws in a frame centred on the screw and turned by a radians; save and restore keep that
    // frame from leaking into the next slot or the rim.
    auto slot = [&](double a) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, a);
        const double len = r * 0.82, half = r * 0.13;
        cairo_rectangle(cr, -len, -half, 2 * len, 2 * half);
        cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
        cairo_fill(cr);
        // The slot wall facing the light.
        cairo_rectangle(cr, -len, half - 0.7, 2 * len, 0.7);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.28);
        cairo_fill(cr);
        cairo_restore(cr);
    };
    slot(turn);
    if (cross)
        slot(turn + kPi / 2);

    // Rim highlight along the upper left.
    cairo_new_path(cr);
    // Angles grow clockwise with y pointing down, so this arc runs from the left over the top. At
    // radius r - 0.5 and width 0.8 the stroke ends 0.1 inside the head's edge.
    cairo_arc(cr, cx, cy, r - 0.5, deg(160), deg(290));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

} // namespace kv::art
