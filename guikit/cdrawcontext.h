#pragma once
// The drawing context views draw into. The state (colours, line width and
// style, draw mode, font, clip) lives here; the back end draws with it.
#include "guikit/cbitmap.h"
#include "guikit/cgraphics.h"

#include <vector>

namespace kvgui {

class CDrawContext : public CBaseObject {
public:
    enum PathDrawMode { kPathFilled = 0, kPathFilledEvenOdd, kPathStroked };

    void setDrawMode(CDrawMode mode) { state.drawMode = mode; }
    CDrawMode getDrawMode() const { return state.drawMode; }
    void setLineWidth(CCoord width) { state.lineWidth = width; }
    CCoord getLineWidth() const { return state.lineWidth; }
    void setLineStyle(const CLineStyle& style) { state.lineStyle = style; }
    const CLineStyle& getLineStyle() const { return state.lineStyle; }
    void setFrameColor(const CColor& color) { state.frameColor = color; }
    const CColor& getFrameColor() const { return state.frameColor; }
    void setFillColor(const CColor& color) { state.fillColor = color; }
    const CColor& getFillColor() const { return state.fillColor; }
    void setFontColor(const CColor& color) { state.fontColor = color; }
    const CColor& getFontColor() const { return state.fontColor; }
    // The context keeps a reference to the font while it uses it.
    void setFont(CFontDesc* font);
    CFontDesc* getFont() const { return state.font; }
    // Drawing is limited to the clip rectangle (initially the whole surface).
    void setClipRect(const CRect& clip) { state.clip = clip; }
    const CRect& getClipRect() const { return state.clip; }
    void resetClipRect() { state.clip = surfaceRect(); }

    // Push and pop the whole state above.
    void saveGlobalState();
    void restoreGlobalState();

    virtual void drawLine(const CPoint& start, const CPoint& end) = 0;
    virtual void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked) = 0;
    virtual void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked) = 0;
    // The part of bitmap that starts at offset, into dest.
    virtual void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset = CPoint(),
                            float alpha = 1.0f) = 0;
    // One line of text in the current font and font colour, centred
    // vertically in rect and aligned horizontally as asked.
    virtual void drawString(const char* text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                            bool antialias = true) = 0;
    virtual CCoord getStringWidth(const char* text) = 0;

    // A new empty path; the caller forgets it.
    CGraphicsPath* createGraphicsPath() { return new CGraphicsPath(); }
    // Fills (non-zero or even-odd rule) or strokes (frame colour, line width
    // and style) the path.
    virtual void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled,
                                  CGraphicsTransform* transform = nullptr) = 0;
    // Fills the path with a linear gradient: the stop at position 0 lies on
    // startPoint, the stop at 1 on endPoint, colours are constant across the
    // gradient line. Non-zero rule unless evenOdd.
    virtual void fillLinearGradient(CGraphicsPath* path, const CGradient& gradient,
                                    const CPoint& startPoint, const CPoint& endPoint,
                                    bool evenOdd = false,
                                    CGraphicsTransform* transform = nullptr) = 0;

protected:
    CDrawContext();
    ~CDrawContext() override;

    virtual CRect surfaceRect() const = 0;

    struct State {
        CDrawMode drawMode = kAliasing;
        CCoord lineWidth = 1;
        CLineStyle lineStyle = kLineSolid;
        CColor frameColor = kBlackCColor;
        CColor fillColor = kWhiteCColor;
        CColor fontColor = kBlackCColor;
        CFontDesc* font = nullptr;
        CRect clip;
    };
    State state;

private:
    std::vector<State> saved;
};

// A drawing context over an image in memory: the frame's picture, or a
// picture rendered without any window (tests, screenshots).
class COffscreenContext : public CDrawContext {
public:
    // A transparent black image of the given size, or null if it cannot be made.
    static COffscreenContext* create(CCoord width, CCoord height);

    virtual int32 getWidth() const = 0;
    virtual int32 getHeight() const = 0;
    // Colour of one pixel, not premultiplied; transparent black outside.
    virtual CColor getPixel(int32 x, int32 y) const = 0;
    // Fills the whole image, ignoring the clip.
    virtual void clear(const CColor& color) = 0;
    virtual bool writePng(const char* path) const = 0;

protected:
    CRect surfaceRect() const override { return CRect(0, 0, getWidth(), getHeight()); }
};

} // namespace kvgui
