/*
 * Draws shapes, text and bitmaps with cairo into an ARGB image in memory, and decodes PNG data
 * into bitmaps that can be drawn there. COffscreenContext::create makes the context, or returns
 * null if it is not valid. Each shape, text or bitmap call then works between begin() and end(),
 * which apply the clip and anti-aliasing of the shared state and undo them again, so cairo
 * settings do not leak from one call into the next. Colours, line style and font are read from
 * that state at the moment of drawing.
 */
#include "guikit/x11-cairo/cairo_context.h"
#include "guikit/platform.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace kvgui::cairo {

// Takes over the caller's reference on the surface; the destructor gives it up, so the caller must
// not destroy the surface itself.
Bitmap::Bitmap(cairo_surface_t* surface) : image(surface) {}
Bitmap::~Bitmap() { cairo_surface_destroy(image); }
int32 Bitmap::getWidth() const { return cairo_image_surface_get_width(image); }
int32 Bitmap::getHeight() const { return cairo_image_surface_get_height(image); }

ImageContext::ImageContext(int width, int height) : width(width), height(height)
{
    if (width <= 0 || height <= 0)
        return;
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // On failure cairo returns an error object and not null, so the status has to be asked, and
    // the error object destroyed like a good one. The pointer is then cleared, since the methods
    // test it before they draw or read.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        image = nullptr;
        return;
    }
    cr = cairo_create(image);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cr = nullptr;
    }
    state.clip = CRect(0, 0, width, height);
}

ImageContext::~ImageContext()
{
    if (cr)
        cairo_destroy(cr);
    if (image)
        cairo_surface_destroy(image);
}

// Positions outside the image give transparent black. The stored colours are premultiplied by
// alpha, so they are divided by it again here.
CColor ImageContext::getPixel(int32 x, int32 y) const
{
    if (!image || x < 0 || y < 0 || x >= width || y >= height)
        return CColor{0, 0, 0, 0};
    // cairo may hold back drawing; it has to be flushed before the pixel memory is read directly.
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::uint32_t px;
    // Rows are stride bytes apart, which may be more than width * 4. Reading the pixel as one
    // 32-bit value puts alpha in the top byte whatever the machine's byte order.
    std::memcpy(&px, data + y * stride + x * 4, 4);
    const unsigned a = px >> 24;
    // Adding a / 2 rounds to the nearest value: with a = 128 and c = 64 this is (16320 + 64) / 128
    // = 128. Alpha 0 holds no colour and would divide by zero.
    auto un = [a](unsigned c) -> std::uint8_t {
        return a == 0 ? 0 : static_cast<std::uint8_t>((c * 255 + a / 2) / a);
    };
    return CColor{un((px >> 16) & 0xff), un((px >> 8) & 0xff), un(px & 0xff),
                  static_cast<std::uint8_t>(a)};
}

// Fills the whole picture, ignoring the clip of the current state. The SOURCE operator replaces
// the pixels with their alpha; with the default operator, clearing to a transparent colour would
// change nothing.
void ImageContext::clear(const CColor& color)
{
    if (!cr)
        return;
    cairo_save(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setColor(color);
    cairo_paint(cr);
    cairo_restore(cr);
}

bool ImageContext::writePng(const char* path) const
{
    if (!image || !path)
        return false;
    cairo_surface_flush(image);
    return cairo_surface_write_to_png(image, path) == CAIRO_STATUS_SUCCESS;
}

// Must be paired with end(). cairo_clip consumes the current path, so a drawing method calls this
// before it builds its own.
void ImageContext::begin()
{
    cairo_save(cr);
    CRect c = state.clip;
    c.bound(CRect(0, 0, width, height));
    cairo_rectangle(cr, c.left, c.top, c.getWidth(), c.getHeight());
    cairo_clip(cr);
    cairo_set_antialias(cr, state.drawMode.antiAliased() ? CAIRO_ANTIALIAS_DEFAULT
                                                          : CAIRO_ANTIALIAS_NONE);
}

void ImageContext::end() { cairo_restore(cr); }

void ImageContext::setColor(const CColor& c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Also sets the source colour to the frame colour, so in a shape that is filled and stroked it
// must come after the fill.
void ImageContext::applyStroke()
{
    cairo_set_line_width(cr, state.lineWidth);
    switch (state.lineStyle.cap) {
    case CLineStyle::kLineCapRound: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
    case CLineStyle::kLineCapSquare: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    default: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    }
    switch (state.lineStyle.join) {
    case CLineStyle::kLineJoinRound: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    case CLineStyle::kLineJoinBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    }
    setColor(state.frameColor);
}

// In integral mode a stroke of odd whole width on whole-pixel coordinates
// is moved to the pixel centres, so it covers whole pixels.
CPoint ImageContext::pixelAligned(const CPoint& p) const
{
    if (!state.drawMode.integral())
        return p;
    // Width 1 or 3 is shifted; 2 is even and 1.5 is not whole, so both stay. At width 1 a vertical
    // line at x = 10 moves to 10.5 and covers exactly the pixels from 10 to 11, instead of half of
    // two columns.
    const double w = std::round(state.lineWidth);
    if (w != state.lineWidth || static_cast<long>(w) % 2 == 0)
        return p;
    return CPoint(std::floor(p.x) + 0.5, std::floor(p.y) + 0.5);
}

void ImageContext::drawLine(const CPoint& start, const CPoint& end)
{
    if (!cr)
        return;
    begin();
    const CPoint a = pixelAligned(start), b = pixelAligned(end);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    applyStroke();
    cairo_stroke(cr);
    this->end();
}

void ImageContext::drawRect(const CRect& rect, CDrawStyle style)
{
    if (!cr)
        return;
    begin();
    CRect r = rect;
    r.normalize();
    if (style != kDrawStroked) {
        cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
        setColor(state.fillColor);
        cairo_fill(cr);
    }
    if (style != kDrawFilled) {
        // For a rectangle from 0 to 10 the outline runs from 0.5 to 9.5 and covers pixel columns 0
        // and 9.
        CRect s = r;
        if (state.drawMode.integral() && state.lineWidth == 1)
            s.inset(0.5, 0.5); // the line runs on the pixels inside the rectangle
        cairo_rectangle(cr, s.left, s.top, s.getWidth(), s.getHeight());
        applyStroke();
        cairo_stroke(cr);
    }
    end();
}

namespace {
// Adds a unit circle that is scaled to the radii. The scale is undone before the caller strokes,
// so the line has the same width all round, while the path keeps its shape.
void ellipsePath(cairo_t* cr, const CRect& r)
{
    const double rx = r.getWidth() / 2, ry = r.getHeight() / 2;
    // Scaling by zero would put the context into an error state that stops all later drawing.
    if (rx <= 0 || ry <= 0)
        return;
    // Without this, cairo would join the arc to the current point with a line.
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, r.left + rx, r.top + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(cr);
    cairo_close_path(cr);
}
} // namespace

void ImageContext::drawEllipse(const CRect& rect, CDrawStyle style)
{
    if (!cr)
        return;
    begin();
    CRect r = rect;
    r.normalize();
    ellipsePath(cr, r);
    if (style != kDrawStroked) {
        setColor(state.fillColor);
        // cairo_fill empties the path, which the stroke below still needs.
        if (style == kDrawFilledAndStroked)
            cairo_fill_preserve(cr);
        else
            cairo_fill(cr);
    }
    if (style != kDrawFilled) {
        applyStroke();
        cairo_stroke(cr);
    }
    end();
}

void ImageContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, float alpha)
{
    if (!cr || !bitmap)
        return;
    // The cast relies on the bitmap having been made by this back end, as decodePng does.
    auto* pb = static_cast<const Bitmap*>(bitmap->getPlatformBitmap());
    if (!pb)
        return;
    begin();
    CRect d = dest;
    d.normalize();
    cairo_rectangle(cr, d.left, d.top, d.getWidth(), d.getHeight());
    cairo_clip(cr);
    // The bitmap is placed so that its point at offset falls on the corner of dest: with left 100
    // and offset.x 30 its origin is at 70, and column 30 shows at 100.
    cairo_set_source_surface(cr, pb->surface(), d.left - offset.x, d.top - offset.y);
    // Where dest reaches beyond the bitmap nothing is drawn; the image is neither repeated nor
    // stretched.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    if (alpha >= 1.0f)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha < 0 ? 0 : alpha);
    end();
}

// Changes the font of the cairo context, so call it between a save and a restore. Without a font
// in the state kNormalFont is used, and a size of zero or less becomes 12.
void ImageContext::selectFont()
{
    CFontDesc* font = state.font ? state.font : kNormalFont;
    const int32 style = font->getStyle();
    cairo_select_font_face(cr, font->getResolvedFamily(),
                           (style & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           (style & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font->getSize() > 0 ? font->getSize() : 12);
}

void ImageContext::drawString(const char* text, const CRect& rect, CHoriTxtAlign align,
                              bool antialias)
{
    if (!cr || !text || !*text)
        return;
    begin();
    cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cairo_clip(cr);
    selectFont();
    cairo_font_options_t* options = cairo_font_options_create();
    // Glyphs follow the font options, not the anti-aliasing that begin() set for shapes.
    cairo_font_options_set_antialias(options,
                                     antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, text, &te);
    double x = rect.left;
    // Text wider than the rectangle starts left of it: width 50 and advance 70 give left - 10, and
    // the clip cuts both ends alike.
    if (align == kCenterText)
        x = rect.left + (rect.getWidth() - te.x_advance) / 2;
    else if (align == kRightText)
        x = rect.right - te.x_advance;
    // Centres the font's ascent and descent, not the ink of this text, so the baseline is the same
    // for every string. Height 20, ascent 11 and descent 3 give 14, leaving 3 above and 3 below.
    const double y = rect.top + (rect.getHeight() + fe.ascent - fe.descent) / 2;
    cairo_move_to(cr, std::round(x), std::round(y));
    setColor(state.fontColor);
    cairo_show_text(cr, text);
    end();
}

// Returns the advance, not the width of the ink, so trailing spaces count. drawString aligns by
// the same measure.
CCoord ImageContext::getStringWidth(const char* text)
{
    if (!cr || !text)
        return 0;
    cairo_save(cr);
    selectFont();
    cairo_text_extents_t te;
    cairo_text_extents(cr, text, &te);
    cairo_restore(cr);
    return te.x_advance;
}

void ImageContext::buildPath(const CGraphicsPath& path, const CGraphicsTransform* t)
{
    cairo_new_path(cr);
    if (t) {
        cairo_save(cr);
        cairo_matrix_t m;
        // cairo takes the matrix by columns, hence m21 before m12: x' = m11 * x + m12 * y + dx.
        cairo_matrix_init(&m, t->m11, t->m21, t->m12, t->m22, t->dx, t->dy);
        cairo_transform(cr, &m);
    }
    for (const CGraphicsPath::Element& e : path.getElements()) {
        switch (e.kind) {
        case CGraphicsPath::Element::kBeginSubpath:
            cairo_new_sub_path(cr);
            cairo_move_to(cr, e.p1.x, e.p1.y);
            break;
        case CGraphicsPath::Element::kLine:
            // A line with no point to start from begins a subpath at its own end point.
            if (cairo_has_current_point(cr))
                cairo_line_to(cr, e.p1.x, e.p1.y);
            else
                cairo_move_to(cr, e.p1.x, e.p1.y);
            break;
        case CGraphicsPath::Element::kBezier:
            cairo_curve_to(cr, e.p1.x, e.p1.y, e.p2.x, e.p2.y, e.p3.x, e.p3.y);
            break;
        case CGraphicsPath::Element::kClose:
            cairo_close_path(cr);
            break;
        // For ellipses and rectangles p1 and p2 are two corners, not a position and a size.
        case CGraphicsPath::Element::kEllipse:
            ellipsePath(cr, CRect(e.p1.x, e.p1.y, e.p2.x, e.p2.y));
            break;
        case CGraphicsPath::Element::kRect:
            cairo_rectangle(cr, e.p1.x, e.p1.y, e.p2.x - e.p1.x, e.p2.y - e.p1.y);
            break;
        }
    }
    // The path is kept in device space; the stroke width is not transformed.
    if (t)
        cairo_restore(cr);
}

void ImageContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode,
                                    CGraphicsTransform* transform)
{
    if (!cr || !path)
        return;
    begin();
    buildPath(*path, transform);
    if (mode == kPathStroked) {
        applyStroke();
        cairo_stroke(cr);
    } else {
        // Two nested outlines of the same direction show the difference: the winding rule fills
        // the inner one too, even-odd leaves it as a hole.
        cairo_set_fill_rule(cr, mode == kPathFilledEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                           : CAIRO_FILL_RULE_WINDING);
        setColor(state.fillColor);
        cairo_fill(cr);
    }
    end();
}

void ImageContext::fillLinearGradient(CGraphicsPath* path, const CGradient& gradient,
                                      const CPoint& startPoint, const CPoint& endPoint,
                                      bool evenOdd, CGraphicsTransform* transform)
{
    if (!cr || !path)
        return;
    begin();
    buildPath(*path, transform);
    // buildPath has already undone the transform, and the pattern is set in plain picture
    // coordinates. The end points are therefore mapped by hand, or the gradient would not follow
    // the transformed path.
    CPoint a = startPoint, b = endPoint;
    if (transform) {
        a = transform->transform(a);
        b = transform->transform(b);
    }
    cairo_pattern_t* pattern = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    for (const CGradient::Stop& s : gradient.getColorStops())
        cairo_pattern_add_color_stop_rgba(pattern, s.position, s.color.red / 255.0,
                                          s.color.green / 255.0, s.color.blue / 255.0,
                                          s.color.alpha / 255.0);
    cairo_set_source(cr, pattern);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    // The context holds its own reference on the pattern as long as it is the source; this gives
    // up ours.
    cairo_pattern_destroy(pattern);
    end();
}

} // namespace kvgui::cairo

namespace kvgui {

// Sizes are rounded to whole pixels, so 99.6 gives 100. The result may be null, and a caller that
// gets a context ends its use with forget().
COffscreenContext* COffscreenContext::create(CCoord width, CCoord height)
{
    auto* ctx = new cairo::ImageContext(static_cast<int>(std::lround(width)),
                                        static_cast<int>(std::lround(height)));
    if (!ctx->valid()) {
        ctx->forget();
        return nullptr;
    }
    return ctx;
}

namespace platform {

namespace {
// A read position in memory owned by the caller. pos never passes size, so size - pos in readPng
// can't wrap around.
struct PngReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<PngReader*>(closure);
    // A request is met in full or not at all: with 100 bytes and pos at 90, a request for 16 fails
    // and the decoding ends with an error.
    if (length > r->size - r->pos)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

// The PNG data is needed only during the call, since the result has pixels of its own. Null, empty
// or undecodable data gives null.
std::shared_ptr<const IPlatformBitmap> decodePng(const unsigned char* data, std::size_t size)
{
    if (!data || size == 0)
        return nullptr;
    PngReader reader{data, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // The bitmap now owns the surface, so it is not destroyed here.
    return std::make_shared<cairo::Bitmap>(s);
}

} // namespace platform
} // namespace kvgui
