/*
 * Draws into a 32-bit premultiplied pixel buffer through the flat GDI+ API, decodes PNG data into
 * such buffers and resolves font names. The context's GDI+ image lies directly over its own pixel
 * vector, so pending drawing must be flushed before that memory is read or written by hand. A
 * drawing call runs begin() to load clip and smoothing from the shared state, then builds a path,
 * brush or pen, uses it and frees it; the font is kept between calls. Shapes go through
 * PathBuilder, which applies the optional transform point by point. Counted GdiplusUser objects
 * keep GDI+ running.
 */
#include "guikit/win32/gdiplus_context.h"
#include "guikit/platform.h"

#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace kvgui::win32 {

namespace G = Gdiplus;

// ---- GDI+ sessions ---------------------------------------------------------

namespace {
// Guards the count and the token below. It is held across start-up and shutdown, so a second user
// waits until GDI+ is really running before it counts itself in.
std::mutex sessionMutex;
int sessionUsers = 0;
ULONG_PTR sessionToken = 0;
} // namespace

GdiplusUser::GdiplusUser()
{
    std::lock_guard<std::mutex> lock(sessionMutex);
    // Only the first user starts GDI+. If that fails the count stays at 0 and started stays false,
    // so the next user tries again.
    if (sessionUsers == 0) {
        G::GdiplusStartupInput input;
        input.GdiplusVersion = 1;
        input.DebugEventCallback = nullptr;
        // With the background thread left on, GDI+ needs no output structure and no notification
        // hooks, which is why the last start-up argument can be null.
        input.SuppressBackgroundThread = FALSE;
        input.SuppressExternalCodecs = TRUE;
        if (G::GdiplusStartup(&sessionToken, &input, nullptr) != G::Ok)
            return;
    }
    ++sessionUsers;
    started = true;
}

GdiplusUser::~GdiplusUser()
{
    // An object whose start-up failed was not counted, so it must not lower the count either.
    if (!started)
        return;
    std::lock_guard<std::mutex> lock(sessionMutex);
    // GDI+ objects must be gone before the last user is, because shutdown invalidates whatever is
    // still alive.
    if (--sessionUsers == 0) {
        G::GdiplusShutdown(sessionToken);
        sessionToken = 0;
    }
}

std::wstring widen(std::string_view utf8)
{
    // The API treats a zero length as an error, so empty input is answered here. The first call
    // measures, the second converts. Because the length is explicit, no terminator is counted or
    // written, and malformed UTF-8 is replaced rather than rejected.
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    // Same measure-then-convert scheme as widen(). A failed measurement gives n = 0 and so an
    // empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

// ---- helpers ---------------------------------------------------------------

namespace {

// Straight, not premultiplied, ARGB: the form GDI+ expects for pens, brushes and gradient colours.
// Values written directly into pixel memory need premultiplied() instead.
G::ARGB argb(const CColor& c)
{
    return (static_cast<G::ARGB>(c.alpha) << 24) | (static_cast<G::ARGB>(c.red) << 16) |
           (static_cast<G::ARGB>(c.green) << 8) | static_cast<G::ARGB>(c.blue);
}

std::uint32_t premultiplied(const CColor& c)
{
    // Scales a channel by alpha with rounding. For example, 100 at alpha 128 gives (12800 + 127) /
    // 255 = 50, and alpha 255 leaves the channel unchanged.
    auto pm = [a = c.alpha](unsigned v) { return (v * a + 127u) / 255u; };
    return (static_cast<std::uint32_t>(c.alpha) << 24) | (pm(c.red) << 16) | (pm(c.green) << 8) |
           pm(c.blue);
}

// A GDI+ bitmap over pixel memory we own (no copy).
GpBitmap* wrapPixels(int width, int height, const std::uint32_t* pixels)
{
    // The pixels must outlive the returned bitmap and must not move, since GDI+ keeps the pointer.
    // Rows are packed top-down at width * 4 bytes. The caller disposes of the bitmap.
    GpBitmap* b = nullptr;
    if (gp::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                                      reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(pixels)),
                                      &b) != G::Ok)
        return nullptr;
    return b;
}

// Ellipse inscribed in r as four cubic Béziers (the usual 0.5523 handles),
// starting at the rightmost point and running clockwise on screen.
void ellipsePoints(const CRect& r, CPoint out[13])
{
    // For a rectangle from (0, 0) to (100, 50) the centre is (50, 25), the radii are 50 and 25,
    // and the handles reach about 27.6 and 13.8. The first curve then runs from (100, 25) by (100,
    // 38.8) and (77.6, 50) to (50, 50).
    constexpr double k = 0.5522847498307936;
    const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const double rx = r.getWidth() / 2, ry = r.getHeight() / 2;
    const double ox = rx * k, oy = ry * k;
    out[0] = {cx + rx, cy};
    out[1] = {cx + rx, cy + oy};
    out[2] = {cx + ox, cy + ry};
    out[3] = {cx, cy + ry};
    out[4] = {cx - ox, cy + ry};
    out[5] = {cx - rx, cy + oy};
    out[6] = {cx - rx, cy};
    out[7] = {cx - rx, cy - oy};
    out[8] = {cx - ox, cy - ry};
    out[9] = {cx, cy - ry};
    out[10] = {cx + ox, cy - ry};
    out[11] = {cx + rx, cy - oy};
    out[12] = {cx + rx, cy};
}

// Feeds a GDI+ path from move, line and curve steps. GDI+ segments carry both end points, so the
// builder remembers the current point itself. It stores points untransformed and maps them only
// when a segment is added; storing mapped points would apply the transform twice. The path and the
// transform are borrowed.
class PathBuilder {
public:
    PathBuilder(GpPath* path, const CGraphicsTransform* t) : path(path), t(t) {}

    CPoint map(const CPoint& p) const { return t ? t->transform(p) : p; }

    void moveTo(const CPoint& p)
    {
        // Starting a figure keeps the next segment from being joined to the previous one. No point
        // is added yet, so a move without a following segment draws nothing.
        gp::GdipStartPathFigure(path);
        current = start = p;
        have = true;
    }
    void lineTo(const CPoint& p)
    {
        // A line with no current point only sets the start, so the first of several lines acts as
        // a move.
        if (!have) {
            moveTo(p);
            return;
        }
        const CPoint a = map(current), b = map(p);
        gp::GdipAddPathLine(path, static_cast<G::REAL>(a.x), static_cast<G::REAL>(a.y),
                            static_cast<G::REAL>(b.x), static_cast<G::REAL>(b.y));
        current = p;
    }
    void curveTo(const CPoint& c1, const CPoint& c2, const CPoint& e)
    {
        // Without a current point the curve starts at its own first control point.
        if (!have)
            moveTo(c1);
        const CPoint a = map(current), b = map(c1), c = map(c2), d = map(e);
        gp::GdipAddPathBezier(path, static_cast<G::REAL>(a.x), static_cast<G::REAL>(a.y),
                              static_cast<G::REAL>(b.x), static_cast<G::REAL>(b.y),
                              static_cast<G::REAL>(c.x), static_cast<G::REAL>(c.y),
                              static_cast<G::REAL>(d.x), static_cast<G::REAL>(d.y));
        current = e;
    }
    void close()
    {
        if (!have)
            return;
        gp::GdipClosePathFigure(path);
        // Closing returns the pen to the figure's first point, so a line that follows a close
        // starts there.
        current = start;
        // The next segment starts a new figure at the closed one's start.
        const CPoint s = start;
        moveTo(s);
    }
    void ellipse(const CRect& bounds)
    {
        CRect r = bounds;
        // Corners may come in either order. An ellipse with no width or height adds nothing.
        r.normalize();
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            return;
        CPoint p[13];
        ellipsePoints(r, p);
        moveTo(p[0]);
        // Twelve points after the start make four curves of three points each, beginning at i = 1,
        // 4, 7 and 10.
        for (int i = 1; i < 13; i += 3)
            curveTo(p[i], p[i + 1], p[i + 2]);
        close();
    }
    void rect(const CPoint& a, const CPoint& b)
    {
        // From a top-left corner this runs clockwise on screen, the same direction as ellipse(),
        // so overlapping shapes add up under the winding rule instead of cutting holes.
        moveTo(a);
        lineTo(CPoint(b.x, a.y));
        lineTo(b);
        lineTo(CPoint(a.x, b.y));
        close();
    }

private:
    GpPath* path;
    const CGraphicsTransform* t;
    CPoint current, start;
    bool have = false;
};

} // namespace

// ---- bitmaps ---------------------------------------------------------------

Bitmap::Bitmap(int width, int height, std::vector<std::uint32_t> pixels)
    : width(width), height(height), data(std::move(pixels))
{
}

// ---- the image context -----------------------------------------------------

ImageContext::ImageContext(int width, int height) : width(width), height(height)
{
    // On an early return graphics stays unset, and the drawing and reading methods test it before
    // they touch GDI+.
    if (width <= 0 || height <= 0 || !gdiplus.ok())
        return;
    // The image points into this vector, so it must not be resized while the image exists. It
    // starts out fully transparent.
    data.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    image = wrapPixels(width, height, data.data());
    if (!image)
        return;
    if (gp::GdipGetImageGraphicsContext(image, &graphics) != G::Ok) {
        graphics = nullptr;
        return;
    }
    // Pixel edges on whole coordinates, as in the other back end.
    gp::GdipSetPixelOffsetMode(graphics, G::PixelOffsetModeHalf);
    gp::GdipSetInterpolationMode(graphics, G::InterpolationModeNearestNeighbor);
    gp::GdipSetCompositingMode(graphics, G::CompositingModeSourceOver);
    GpStringFormat* typographic = nullptr;
    // The generic typographic format is an object shared within GDI+, so a clone is changed
    // instead. Trailing spaces are measured to make string widths add up, and clipping is left to
    // the clip rectangle from begin().
    if (gp::GdipStringFormatGetGenericTypographic(&typographic) == G::Ok &&
        gp::GdipCloneStringFormat(typographic, &format) == G::Ok)
        gp::GdipSetStringFormatFlags(format, G::StringFormatFlagsNoWrap |
                                                 G::StringFormatFlagsNoClip |
                                                 G::StringFormatFlagsMeasureTrailingSpaces);
    // Drawing may cover the whole image until the caller sets a narrower clip.
    state.clip = CRect(0, 0, width, height);
}

ImageContext::~ImageContext()
{
    // The graphics object goes before the image it draws on, and both go here, before the members
    // that hold the pixels are destroyed.
    if (font)
        gp::GdipDeleteFont(font);
    if (format)
        gp::GdipDeleteStringFormat(format);
    if (graphics)
        gp::GdipDeleteGraphics(graphics);
    if (image)
        gp::GdipDisposeImage(image);
}

const std::uint32_t* ImageContext::pixels() const
{
    // GDI+ may batch its work. The synchronous flush makes the vector hold everything drawn so
    // far.
    if (graphics)
        gp::GdipFlush(graphics, G::FlushIntentionSync);
    return data.data();
}

CColor ImageContext::getPixel(int32 x, int32 y) const
{
    if (!graphics || x < 0 || y < 0 || x >= width || y >= height)
        return CColor{0, 0, 0, 0};
    const std::uint32_t px = pixels()[static_cast<std::size_t>(y) * width + x];
    // Undoes the premultiplication with rounding: a stored 50 at alpha 128 gives (12750 + 64) /
    // 128 = 100. Zero alpha has no recoverable colour and yields black, and the cap at 255 guards
    // the narrowing cast.
    const unsigned a = px >> 24;
    auto un = [a](unsigned c) -> std::uint8_t {
        return a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
    };
    return CColor{un((px >> 16) & 0xff), un((px >> 8) & 0xff), un(px & 0xff),
                  static_cast<std::uint8_t>(a)};
}

void ImageContext::clear(const CColor& color)
{
    if (!graphics)
        return;
    // Called for its flush: drawing still pending would otherwise land on top of the cleared
    // pixels. The fill writes memory directly, so it replaces rather than blends and ignores the
    // clip.
    pixels();
    std::fill(data.begin(), data.end(), premultiplied(color));
}

bool ImageContext::writePng(const char* path) const
{
    if (!graphics || !path)
        return false;
    // The image shares the vector's memory, so after the flush the encoder sees direct writes such
    // as clear() as well.
    pixels();
    // The PNG encoder of GDI+.
    static const CLSID png = {0x557cf406, 0x1a04, 0x11d3,
                              {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    return gp::GdipSaveImageToFile(image, widen(path).c_str(), &png, nullptr) == G::Ok;
}

// Prepares the graphics for one operation from the current state. The clip replaces the one left
// by the previous call, so a temporary extraClip does not leak into the next drawing. Callers must
// have checked graphics.
void ImageContext::begin(const CRect* extraClip)
{
    CRect c = state.clip;
    c.bound(CRect(0, 0, width, height));
    if (extraClip)
        c.bound(*extraClip);
    // Rectangles that do not overlap can leave negative sizes; a zero rectangle makes GDI+ clip
    // everything away.
    if (c.isEmpty())
        c = CRect(0, 0, 0, 0);
    gp::GdipSetClipRect(graphics, static_cast<G::REAL>(c.left), static_cast<G::REAL>(c.top),
                        static_cast<G::REAL>(c.getWidth()), static_cast<G::REAL>(c.getHeight()),
                        G::CombineModeReplace);
    gp::GdipSetSmoothingMode(graphics, state.drawMode.antiAliased() ? G::SmoothingModeAntiAlias
                                                                    : G::SmoothingModeNone);
}

// Builds a pen from the frame colour, width and line style. The caller deletes it; null means
// creation failed.
GpPen* ImageContext::makePen()
{
    GpPen* pen = nullptr;
    if (gp::GdipCreatePen1(argb(state.frameColor), static_cast<G::REAL>(state.lineWidth),
                           G::UnitPixel, &pen) != G::Ok)
        return nullptr;
    G::LineCap cap = G::LineCapFlat;
    G::DashCap dash = G::DashCapFlat;
    switch (state.lineStyle.cap) {
    // GDI+ has no square dash cap, so a square line cap keeps flat dashes while a round one rounds
    // both.
    case CLineStyle::kLineCapRound: cap = G::LineCapRound; dash = G::DashCapRound; break;
    case CLineStyle::kLineCapSquare: cap = G::LineCapSquare; break;
    default: break;
    }
    gp::GdipSetPenLineCap197819(pen, cap, cap, dash);
    switch (state.lineStyle.join) {
    case CLineStyle::kLineJoinRound: gp::GdipSetPenLineJoin(pen, G::LineJoinRound); break;
    case CLineStyle::kLineJoinBevel: gp::GdipSetPenLineJoin(pen, G::LineJoinBevel); break;
    default: gp::GdipSetPenLineJoin(pen, G::LineJoinMiter); break;
    }
    return pen;
}

void ImageContext::fillPath(GpPath* path, const CColor& color)
{
    // Callers run begin() first, since the fill uses whatever clip and smoothing are set on the
    // graphics.
    GpSolidFill* brush = nullptr;
    if (gp::GdipCreateSolidFill(argb(color), &brush) != G::Ok)
        return;
    gp::GdipFillPath(graphics, brush, path);
    gp::GdipDeleteBrush(brush);
}

void ImageContext::strokePath(GpPath* path)
{
    // GDI+ draws a zero-width pen one pixel wide, so no width has to be caught here to mean no
    // line.
    if (state.lineWidth <= 0)
        return;
    if (GpPen* pen = makePen()) {
        gp::GdipDrawPath(graphics, pen, path);
        gp::GdipDeletePen(pen);
    }
}

// Replays the recorded elements into a new GDI+ path, with the transform already applied to the
// points. The caller owns the path and must delete it. The fill rule belongs to the path in GDI+,
// so it has to be chosen here, before filling.
GpPath* ImageContext::buildPath(const CGraphicsPath& path, const CGraphicsTransform* t,
                                bool evenOdd)
{
    GpPath* p = nullptr;
    if (gp::GdipCreatePath(evenOdd ? G::FillModeAlternate : G::FillModeWinding, &p) != G::Ok)
        return nullptr;
    PathBuilder b(p, t);
    for (const CGraphicsPath::Element& e : path.getElements()) {
        switch (e.kind) {
        case CGraphicsPath::Element::kBeginSubpath: b.moveTo(e.p1); break;
        case CGraphicsPath::Element::kLine: b.lineTo(e.p1); break;
        case CGraphicsPath::Element::kBezier: b.curveTo(e.p1, e.p2, e.p3); break;
        case CGraphicsPath::Element::kClose: b.close(); break;
        case CGraphicsPath::Element::kEllipse:
            // The element stores two opposite corners, which ellipse() puts in order.
            b.ellipse(CRect(e.p1.x, e.p1.y, e.p2.x, e.p2.y));
            break;
        case CGraphicsPath::Element::kRect: b.rect(e.p1, e.p2); break;
        }
    }
    return p;
}

// In integral mode a stroke of odd whole width on whole-pixel coordinates
// is moved to the pixel centres, so it covers whole pixels.
CPoint ImageContext::pixelAligned(const CPoint& p) const
{
    if (!state.drawMode.integral())
        return p;
    const double w = std::round(state.lineWidth);
    // Fractional and even widths are left alone. With width 1, x = 10 becomes 10.5, so the line
    // covers 10 to 11; with width 2, x = 10 already covers 9 to 11.
    if (w != state.lineWidth || static_cast<long>(w) % 2 == 0)
        return p;
    return CPoint(std::floor(p.x) + 0.5, std::floor(p.y) + 0.5);
}

void ImageContext::drawLine(const CPoint& start, const CPoint& end)
{
    if (!graphics)
        return;
    begin();
    GpPath* path = nullptr;
    if (gp::GdipCreatePath(G::FillModeWinding, &path) != G::Ok)
        return;
    PathBuilder b(path, nullptr);
    b.moveTo(pixelAligned(start));
    b.lineTo(pixelAligned(end));
    strokePath(path);
    gp::GdipDeletePath(path);
}

void ImageContext::drawRect(const CRect& rect, CDrawStyle style)
{
    if (!graphics)
        return;
    begin();
    CRect r = rect;
    r.normalize();
    GpPath* path = nullptr;
    // Fill and outline use separate paths because the outline may be inset. The fill comes first
    // so that the outline stays visible on top.
    if (style != kDrawStroked && gp::GdipCreatePath(G::FillModeWinding, &path) == G::Ok) {
        PathBuilder(path, nullptr).rect(r.getTopLeft(), CPoint(r.right, r.bottom));
        fillPath(path, state.fillColor);
        gp::GdipDeletePath(path);
    }
    if (style != kDrawFilled && gp::GdipCreatePath(G::FillModeWinding, &path) == G::Ok) {
        CRect s = r;
        // For a rectangle from 0 to 10 the path runs from 0.5 to 9.5, so a one-pixel line covers
        // pixels 0 and 9 instead of straddling the edges.
        if (state.drawMode.integral() && state.lineWidth == 1)
            s.inset(0.5, 0.5); // the line runs on the pixels inside the rectangle
        PathBuilder(path, nullptr).rect(s.getTopLeft(), CPoint(s.right, s.bottom));
        strokePath(path);
        gp::GdipDeletePath(path);
    }
}

void ImageContext::drawEllipse(const CRect& rect, CDrawStyle style)
{
    if (!graphics)
        return;
    begin();
    GpPath* path = nullptr;
    if (gp::GdipCreatePath(G::FillModeWinding, &path) != G::Ok)
        return;
    // One path serves both fill and outline. An empty rectangle leaves it without segments, so
    // nothing appears.
    PathBuilder(path, nullptr).ellipse(rect);
    if (style != kDrawStroked)
        fillPath(path, state.fillColor);
    if (style != kDrawFilled)
        strokePath(path);
    gp::GdipDeletePath(path);
}

void ImageContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, float alpha)
{
    if (!graphics || !bitmap)
        return;
    // The cast relies on bitmaps in this back end being win32::Bitmap objects. A bitmap without
    // platform data is skipped.
    auto* pb = static_cast<const Bitmap*>(bitmap->getPlatformBitmap());
    if (!pb)
        return;
    CRect d = dest;
    d.normalize();
    // The image placed so that `offset` lands on the destination's corner,
    // cut to the destination and to the image itself.
    const double ox = d.left - offset.x, oy = d.top - offset.y;
    // With a 16-pixel-wide image, offset x = 5 and a destination from 10 to 30, ox is 5 and the
    // image spans 5 to 21. Cut to the destination it shows 10 to 21, which is source x = 5, width
    // 11.
    CRect shown(ox, oy, ox + pb->getWidth(), oy + pb->getHeight());
    shown.bound(d);
    if (shown.isEmpty() || alpha <= 0)
        return;
    begin(&d);
    // A temporary wrapper over the bitmap's own pixels, made for this call and disposed of at the
    // end, so the pixels are not copied.
    GpBitmap* source = wrapPixels(pb->getWidth(), pb->getHeight(), pb->pixels());
    if (!source)
        return;
    GpImageAttributes* attributes = nullptr;
    if (alpha < 1.0f && gp::GdipCreateImageAttributes(&attributes) == G::Ok) {
        // An identity matrix except for the alpha entry, which multiplies the image's alpha. At
        // full opacity attributes stays null and the image is drawn unchanged.
        G::ColorMatrix m{};
        for (int i = 0; i < 5; ++i)
            m.m[i][i] = 1.0f;
        m.m[3][3] = alpha;
        gp::GdipSetImageAttributesColorMatrix(attributes, G::ColorAdjustTypeDefault, TRUE, &m,
                                              nullptr, G::ColorMatrixFlagsDefault);
    }
    // Source and destination have the same size, so the image is cut but not scaled.
    gp::GdipDrawImageRectRect(
        graphics, source, static_cast<G::REAL>(shown.left), static_cast<G::REAL>(shown.top),
        static_cast<G::REAL>(shown.getWidth()), static_cast<G::REAL>(shown.getHeight()),
        static_cast<G::REAL>(shown.left - ox), static_cast<G::REAL>(shown.top - oy),
        static_cast<G::REAL>(shown.getWidth()), static_cast<G::REAL>(shown.getHeight()),
        G::UnitPixel, attributes, nullptr, nullptr);
    if (attributes)
        gp::GdipDisposeImageAttributes(attributes);
    gp::GdipDisposeImage(source);
}

// Returns the font for the current state, rebuilt only when family, size or style differ from the
// last one. The context owns the result and may delete it on the next call, so callers must not
// keep or free it. It also refreshes fontAscent and fontDescent, which drawString() needs.
GpFont* ImageContext::selectFont()
{
    CFontDesc* desc = state.font ? state.font : kNormalFont;
    const std::string family = desc->getResolvedFamily();
    const double size = desc->getSize() > 0 ? desc->getSize() : 12;
    const int32 style = desc->getStyle();
    // The test for a non-null font also makes a failed creation be tried again next time.
    if (font && family == fontFamily && size == fontSize && style == fontStyle)
        return font;
    if (font) {
        gp::GdipDeleteFont(font);
        font = nullptr;
    }
    GpFontFamily* ff = nullptr;
    // An unknown family falls back to the system's generic sans serif. Null is returned only if
    // that is missing too.
    if (gp::GdipCreateFontFamilyFromName(widen(family).c_str(), nullptr, &ff) != G::Ok) {
        ff = nullptr;
        if (gp::GdipGetGenericFontFamilySansSerif(&ff) != G::Ok)
            return nullptr;
    }
    int gs = G::FontStyleRegular;
    if (style & kBoldFace)
        gs |= G::FontStyleBold;
    if (style & kItalicFace)
        gs |= G::FontStyleItalic;
    if (gp::GdipCreateFont(ff, static_cast<G::REAL>(size), gs, G::UnitPixel, &font) != G::Ok)
        font = nullptr;
    UINT16 em = 0, ascent = 0, descent = 0;
    gp::GdipGetEmHeight(ff, gs, &em);
    gp::GdipGetCellAscent(ff, gs, &ascent);
    gp::GdipGetCellDescent(ff, gs, &descent);
    // Metrics come in font design units. With size 12, an em of 2048 and an ascent of 1536 the
    // result is 9 pixels. If the em size cannot be read, a split of 0.8 and 0.2 stands in.
    fontAscent = em ? static_cast<float>(size * ascent / em) : static_cast<float>(size * 0.8);
    fontDescent = em ? static_cast<float>(size * descent / em) : static_cast<float>(size * 0.2);
    gp::GdipDeleteFontFamily(ff);
    fontFamily = family;
    fontSize = size;
    fontStyle = style;
    return font;
}

CCoord ImageContext::getStringWidth(const char* text)
{
    if (!graphics || !text || !*text)
        return 0;
    GpFont* f = selectFont();
    if (!f)
        return 0;
    const std::wstring w = widen(text);
    // A zero-sized layout rectangle means unbounded, so the text is measured on one line without
    // being cut.
    G::RectF layout(0, 0, 0, 0), box(0, 0, 0, 0);
    if (gp::GdipMeasureString(graphics, w.c_str(), static_cast<INT>(w.size()), f, &layout, format,
                              &box, nullptr, nullptr) != G::Ok)
        return 0;
    return box.Width;
}

void ImageContext::drawString(const char* text, const CRect& rect, CHoriTxtAlign align,
                              bool antialias)
{
    if (!graphics || !text || !*text)
        return;
    GpFont* f = selectFont();
    if (!f)
        return;
    CRect r = rect;
    r.normalize();
    // The text rectangle joins the clip because the string format itself does not clip.
    begin(&r);
    // Set before measuring, since the text rendering hint affects the widths GDI+ reports and
    // alignment must match what is drawn.
    gp::GdipSetTextRenderingHint(graphics, antialias ? G::TextRenderingHintAntiAliasGridFit
                                                     : G::TextRenderingHintSingleBitPerPixelGridFit);
    const CCoord advance = getStringWidth(text);
    double x = r.left;
    if (align == kCenterText)
        x = r.left + (r.getWidth() - advance) / 2;
    else if (align == kRightText)
        x = r.right - advance;
    // The baseline as the other back end places it, then the line's top.
    const double baseline = std::round(r.top + (r.getHeight() + fontAscent - fontDescent) / 2);
    const std::wstring w = widen(text);
    G::RectF layout(static_cast<G::REAL>(std::round(x)), static_cast<G::REAL>(baseline - fontAscent),
                    0, 0);
    GpSolidFill* brush = nullptr;
    if (gp::GdipCreateSolidFill(argb(state.fontColor), &brush) != G::Ok)
        return;
    gp::GdipDrawString(graphics, w.c_str(), static_cast<INT>(w.size()), f, &layout, format, brush);
    gp::GdipDeleteBrush(brush);
}

void ImageContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode,
                                    CGraphicsTransform* transform)
{
    if (!graphics || !path)
        return;
    begin();
    GpPath* p = buildPath(*path, transform, mode == kPathFilledEvenOdd);
    if (!p)
        return;
    // A stroke takes the frame colour and pen settings, while both fill modes take the fill
    // colour; they differ only in the rule given to buildPath().
    if (mode == kPathStroked)
        strokePath(p);
    else
        fillPath(p, state.fillColor);
    gp::GdipDeletePath(p);
}

void ImageContext::fillLinearGradient(CGraphicsPath* path, const CGradient& gradient,
                                      const CPoint& startPoint, const CPoint& endPoint,
                                      bool evenOdd, CGraphicsTransform* transform)
{
    if (!graphics || !path || gradient.getColorStops().empty())
        return;
    CPoint a = startPoint, b = endPoint;
    // The gradient line must be transformed like the path, or the colours would not move with the
    // shape.
    if (transform) {
        a = transform->transform(a);
        b = transform->transform(b);
    }
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    begin();
    GpPath* p = buildPath(*path, transform, evenOdd);
    if (!p)
        return;
    const auto& stops = gradient.getColorStops();
    // Start and end coincide, so there is no direction to blend along and the division by len2
    // below would fail. The last stop's colour fills the path.
    if (len2 < 1e-12) {
        fillPath(p, stops.back().color);
        gp::GdipDeletePath(p);
        return;
    }
    // GDI+ repeats a gradient beyond its ends; the colours must stay at the
    // end stops instead. So the brush spans the whole path, from t0 to t1 on
    // the gradient line, and the stops are placed within that span.
    G::RectF bounds;
    gp::GdipGetPathWorldBounds(p, &bounds, nullptr, nullptr);
    double t0 = 0, t1 = 1;
    // The bounds are widened by one pixel on each side so that antialiased edges stay inside the
    // brush's span.
    const double cx[2] = {bounds.X - 1.0, bounds.X + bounds.Width + 1.0};
    const double cy[2] = {bounds.Y - 1.0, bounds.Y + bounds.Height + 1.0};
    for (double x : cx)
        for (double y : cy) {
            // Projects a corner onto the gradient line, where 0 is the start and 1 the end. For a
            // line from x = 10 to 20 and bounds from 0 to 40, the widened corners at -1 and 41
            // give t = -1.1 and 3.1.
            const double t = ((x - a.x) * dx + (y - a.y) * dy) / len2;
            t0 = std::min(t0, t);
            t1 = std::max(t1, t);
        }
    std::vector<G::ARGB> colors;
    std::vector<G::REAL> positions;
    auto add = [&](double t, const CColor& c) {
        colors.push_back(argb(c));
        // Maps t into the brush's span, whose length is at least 1 because t0 <= 0 and t1 >= 1.
        // With t0 = -1.1 and t1 = 3.1, stop 0 lands at 1.1 / 4.2 = 0.26 and stop 1 at 2.1 / 4.2 =
        // 0.5.
        positions.push_back(static_cast<G::REAL>(std::clamp((t - t0) / (t1 - t0), 0.0, 1.0)));
    };
    // The end colours are repeated at t0 and t1, which gives flat colour outside the stops.
    add(t0, stops.front().color);
    for (const CGradient::Stop& s : stops)
        add(s.position, s.color);
    add(t1, stops.back().color);
    // GDI+ rejects a preset blend unless its first position is exactly 0 and its last exactly 1,
    // so rounding is removed here.
    positions.front() = 0;
    positions.back() = 1;
    const G::PointF pa(static_cast<G::REAL>(a.x + t0 * dx), static_cast<G::REAL>(a.y + t0 * dy));
    const G::PointF pb(static_cast<G::REAL>(a.x + t1 * dx), static_cast<G::REAL>(a.y + t1 * dy));
    GpLineGradient* brush = nullptr;
    // The two colours given here are placeholders, since the preset blend set next replaces them.
    if (gp::GdipCreateLineBrush(&pa, &pb, colors.front(), colors.back(), G::WrapModeTileFlipXY,
                                &brush) == G::Ok) {
        gp::GdipSetLinePresetBlend(brush, colors.data(), positions.data(),
                                   static_cast<INT>(colors.size()));
        gp::GdipFillPath(graphics, brush, p);
        gp::GdipDeleteBrush(brush);
    }
    gp::GdipDeletePath(p);
}

} // namespace kvgui::win32

namespace kvgui {

// Sizes are rounded to whole pixels, so 99.6 becomes 100. Returns null if the context could not be
// set up; the failed object is then released through forget(), not deleted directly.
COffscreenContext* COffscreenContext::create(CCoord width, CCoord height)
{
    auto* ctx = new win32::ImageContext(static_cast<int>(std::lround(width)),
                                        static_cast<int>(std::lround(height)));
    if (!ctx->valid()) {
        ctx->forget();
        return nullptr;
    }
    return ctx;
}

namespace platform {

std::shared_ptr<const IPlatformBitmap> decodePng(const unsigned char* data, std::size_t size)
{
    // PNG signature; GDI+ would read other formats too.
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size limit keeps the later cast to UINT from losing bits, and at least 8 bytes are
    // needed for the signature comparison.
    if (!data || size < 8 || size > 0x7fffffff || std::memcmp(data, signature, 8) != 0)
        return nullptr;
    // Declared before the GDI+ objects below and destroyed after they are released, so GDI+ runs
    // throughout even when nothing else is using it.
    win32::GdiplusUser gdiplus;
    if (!gdiplus.ok())
        return nullptr;
    IStream* stream = SHCreateMemStream(data, static_cast<UINT>(size));
    if (!stream)
        return nullptr;
    std::shared_ptr<const IPlatformBitmap> result;
    win32::GpBitmap* decoded = nullptr;
    if (win32::gp::GdipCreateBitmapFromStream(stream, &decoded) == Gdiplus::Ok && decoded) {
        UINT w = 0, h = 0;
        win32::gp::GdipGetImageWidth(decoded, &w);
        win32::gp::GdipGetImageHeight(decoded, &h);
        // Bounds the allocation before trusting the image header; larger or empty images give
        // null.
        if (w > 0 && h > 0 && w <= 32768 && h <= 32768) {
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
            // With a user input buffer, LockBits converts straight into our vector as
            // premultiplied pixels. The stride of w * 4 matches the packed rows that wrapPixels()
            // assumes.
            Gdiplus::BitmapData lock{};
            lock.Width = w;
            lock.Height = h;
            lock.Stride = static_cast<INT>(w * 4);
            lock.PixelFormat = PixelFormat32bppPARGB;
            lock.Scan0 = pixels.data();
            const Gdiplus::GpRect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
            if (win32::gp::GdipBitmapLockBits(decoded, &all,
                                              Gdiplus::ImageLockModeRead |
                                                  Gdiplus::ImageLockModeUserInputBuf,
                                              PixelFormat32bppPARGB, &lock) == Gdiplus::Ok) {
                // The unlock must come before the bitmap is disposed of. The result then owns
                // plain memory and does not depend on GDI+.
                win32::gp::GdipBitmapUnlockBits(decoded, &lock);
                result = std::make_shared<win32::Bitmap>(static_cast<int>(w), static_cast<int>(h),
                                                         std::move(pixels));
            }
        }
        win32::gp::GdipDisposeImage(decoded);
    }
    // Released after the decoded bitmap, because GDI+ may read from the stream for as long as the
    // bitmap lives.
    stream->Release();
    return result;
}

namespace {

// The face GDI's font mapper picks for the name (it always picks one).
std::wstring mappedFace(const std::wstring& name)
{
    std::wstring face;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return face;
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfCharSet = DEFAULT_CHARSET;
    // GDI+ works with TrueType outlines, so the mapper is asked to choose among those. The pitch
    // and family hints steer unknown names towards a proportional sans face.
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    // Longer names are cut to 31 characters, so the zeroed structure keeps its terminator.
    const std::size_t n = std::min<std::size_t>(name.size(), LF_FACESIZE - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), lf.lfFaceName);
    if (HFONT font = CreateFontIndirectW(&lf)) {
        HGDIOBJ old = SelectObject(dc, font);
        WCHAR buffer[LF_FACESIZE] = {};
        if (GetTextFaceW(dc, LF_FACESIZE, buffer) > 0)
            face = buffer;
        // A font cannot be deleted while it is selected into a device context, so the old one goes
        // back first.
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return face;
}

} // namespace

// The family GDI+ finds for the name, or else the system's sans face, or
// else the face GDI maps the name to.
std::string resolveFontFamily(const char* name, int32 style)
{
    (void)style; // GDI+ families carry every style
    // Results are cached by requested name for the life of the process. The lock is held through
    // the lookup and the insertion, so two threads do not resolve the same name twice.
    static std::mutex mutex;
    static std::map<std::string, std::string> resolved;
    const std::string key = name && *name ? name : "";
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = resolved.find(key); it != resolved.end())
        return it->second;
    std::string family;
    win32::GdiplusUser gdiplus;
    if (gdiplus.ok()) {
        win32::GpFontFamily* ff = nullptr;
        if (key.empty() || win32::gp::GdipCreateFontFamilyFromName(win32::widen(key).c_str(),
                                                                   nullptr, &ff) != Gdiplus::Ok) {
            ff = nullptr;
            if (win32::gp::GdipGetGenericFontFamilySansSerif(&ff) != Gdiplus::Ok) {
                ff = nullptr;
                const std::wstring face = mappedFace(win32::widen(key.empty() ? "Arial" : key));
                if (face.empty() ||
                    win32::gp::GdipCreateFontFamilyFromName(face.c_str(), nullptr, &ff) != Gdiplus::Ok)
                    ff = nullptr;
            }
        }
        if (ff) {
            WCHAR faceName[LF_FACESIZE] = {};
            // The family's own name is returned, which can differ from the requested one after a
            // fallback.
            if (win32::gp::GdipGetFamilyName(ff, faceName, 0) == Gdiplus::Ok)
                family = win32::narrow(faceName);
            win32::gp::GdipDeleteFontFamily(ff);
        }
    }
    // Callers get a usable name even when GDI+ did not start or no family was found.
    if (family.empty())
        family = "Arial";
    resolved.emplace(key, family);
    return family;
}

} // namespace platform
} // namespace kvgui
