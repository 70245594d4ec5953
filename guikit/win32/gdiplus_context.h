#pragma once
// GDI+ drawing for the Windows back end: a drawing context over a 32-bit
// premultiplied ARGB image in our own memory, and decoded PNG bitmaps (plain
// pixel memory too, so they outlive any GDI+ session).
#include "guikit/cdrawcontext.h"
#include "guikit/win32/gdiplus_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvgui::win32 {

// Premultiplied ARGB pixels, rows top to bottom, 4 bytes a pixel.
class Bitmap : public IPlatformBitmap {
public:
    Bitmap(int width, int height, std::vector<std::uint32_t> pixels);
    int32 getWidth() const override { return width; }
    int32 getHeight() const override { return height; }
    const std::uint32_t* pixels() const { return data.data(); }

private:
    int width;
    int height;
    std::vector<std::uint32_t> data;
};

class ImageContext : public COffscreenContext {
public:
    // Check valid(): false if GDI+ or the image could not be made.
    ImageContext(int width, int height);
    bool valid() const { return graphics != nullptr; }
    // The pixels, with every drawing call finished.
    const std::uint32_t* pixels() const;

    int32 getWidth() const override { return width; }
    int32 getHeight() const override { return height; }
    CColor getPixel(int32 x, int32 y) const override;
    void clear(const CColor& color) override;
    bool writePng(const char* path) const override;

    void drawLine(const CPoint& start, const CPoint& end) override;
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
    // Applies clip and anti-aliasing of the current state.
    void begin(const CRect* extraClip = nullptr);
    GpPen* makePen();
    GpPath* buildPath(const CGraphicsPath& path, const CGraphicsTransform* transform,
                      bool evenOdd);
    void fillPath(GpPath* path, const CColor& color);
    void strokePath(GpPath* path);
    // The current font (cached while its description stays the same).
    GpFont* selectFont();
    CPoint pixelAligned(const CPoint& p) const;

    GdiplusUser gdiplus;
    int width;
    int height;
    mutable std::vector<std::uint32_t> data;
    GpBitmap* image = nullptr;
    GpGraphics* graphics = nullptr;
    GpStringFormat* format = nullptr;
    GpFont* font = nullptr;
    std::string fontFamily;
    double fontSize = 0;
    int32 fontStyle = -1;
    float fontAscent = 0;
    float fontDescent = 0;
};

} // namespace kvgui::win32
