/*
 * Declares the image-surface side of the toolkit's drawing. ImageContext draws through a cairo_t
 * into an image surface of a fixed size, and the result can then be read back by pixel or written
 * as PNG. Bitmap wraps a surface for use as a platform bitmap. Both hand out their surface as a
 * plain pointer without adding a reference, so a caller who keeps it longer than the object must
 * take one.
 */
#pragma once
// Cairo drawing for the Linux back end: an image-surface drawing context and
// decoded PNG bitmaps.
#include "guikit/cdrawcontext.h"

#include <cairo.h>

namespace kvgui::cairo {

class Bitmap : public IPlatformBitmap {
public:
    explicit Bitmap(cairo_surface_t* surface); // takes the reference
    ~Bitmap() override;
    // Copying is off because each object stands for exactly one surface reference; a copied
    // pointer would be a second holder without a reference of its own.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    int32 getWidth() const override;
    int32 getHeight() const override;
    cairo_surface_t* surface() const { return image; }

private:
    cairo_surface_t* image;
};

class ImageContext : public COffscreenContext {
public:
    // Null surface if the image cannot be made; check valid().
    ImageContext(int width, int height);
    // Judged by the cairo_t alone. getWidth() and getHeight() return the stored numbers and say
    // nothing about whether drawing is possible.
    bool valid() const { return cr != nullptr; }
    cairo_surface_t* surface() const { return image; }

    int32 getWidth() const override { return width; }
    int32 getHeight() const override { return height; }
    CColor getPixel(int32 x, int32 y) const override;
    void clear(const CColor& color) override;
    bool writePng(const char* path) const override;

    void drawLine(const CPoint& start, const CPoint& end) override;
    // Default arguments follow the static type at the call, so a default changed here but not in
    // the base class would draw differently through a base pointer.
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked) override;
    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked) override;
    void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset = CPoint(),
                    float alpha = 1.0f) override;
    void drawString(const char* text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                    bool antialias = true) override;
    CCoord getStringWidth(const char* text) override;
    void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled,
                          CGraphicsTransform* transform = nullptr) override;
    void fillLinearGradient(CGraphicsPath* path, const CGradient& gradient,
                            const CPoint& startPoint, const CPoint& endPoint, bool evenOdd = false,
                            CGraphicsTransform* transform = nullptr) override;

protected:
    ~ImageContext() override;

private:
    // Saves the cairo state and applies clip and anti-aliasing; end() restores.
    void begin();
    // Must pair with begin(): cairo's saved states nest, and a missing end() would leave the clip
    // in force for later drawing.
    void end();
    void applyStroke();
    void setColor(const CColor& c);
    void buildPath(const CGraphicsPath& path, const CGraphicsTransform* transform);
    void selectFont();
    CPoint pixelAligned(const CPoint& p) const;

    int width;
    int height;
    cairo_surface_t* image = nullptr;
    cairo_t* cr = nullptr;
};

} // namespace kvgui::cairo
