#pragma once
// Drawing descriptions that do not depend on the drawing back end: line
// styles, affine transforms, colour gradients, graphics paths and fonts.
// The back end interprets them when a drawing context draws.
#include "guikit/cbase.h"

#include <string>
#include <vector>

namespace kvgui {

enum CDrawModeFlags : int32 {
    kAliasing = 0,
    kAntiAliasing = 1,
    // Coordinates are used as given; without it, strokes of odd width on
    // whole-pixel coordinates are moved to pixel centres so they stay crisp.
    kNonIntegralMode = 1 << 16,
};

class CDrawMode {
public:
    constexpr CDrawMode(int32 mode = kAliasing) : mode(mode) {}
    constexpr bool antiAliased() const { return (mode & kAntiAliasing) != 0; }
    constexpr bool integral() const { return (mode & kNonIntegralMode) == 0; }
    constexpr int32 value() const { return mode; }
    constexpr bool operator==(const CDrawMode& o) const = default;

private:
    int32 mode;
};

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };
enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

struct CLineStyle {
    enum LineCap { kLineCapButt = 0, kLineCapSquare, kLineCapRound };
    enum LineJoin { kLineJoinMiter = 0, kLineJoinRound, kLineJoinBevel };

    constexpr CLineStyle(LineCap cap = kLineCapButt, LineJoin join = kLineJoinMiter)
        : cap(cap), join(join) {}
    LineCap cap;
    LineJoin join;
    constexpr bool operator==(const CLineStyle& o) const = default;
};

inline constexpr CLineStyle kLineSolid{};

// x' = m11 x + m12 y + dx, y' = m21 x + m22 y + dy.
struct CGraphicsTransform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    CGraphicsTransform& translate(double x, double y) { dx += x; dy += y; return *this; }
    CGraphicsTransform& scale(double sx, double sy)
    {
        m11 *= sx; m12 *= sx; dx *= sx;
        m21 *= sy; m22 *= sy; dy *= sy;
        return *this;
    }
    CPoint transform(const CPoint& p) const
    {
        return {m11 * p.x + m12 * p.y + dx, m21 * p.x + m22 * p.y + dy};
    }
};

// Colour stops at positions 0 to 1 along a gradient line.
class CGradient : public CBaseObject {
public:
    struct Stop {
        double position;
        CColor color;
    };

    // Two-colour gradient: color1 at position color1Start, color2 at color2Start.
    static CGradient* create(double color1Start, double color2Start, const CColor& color1,
                             const CColor& color2);

    // Adds a stop, keeping the stops sorted by position.
    void addColorStop(double position, const CColor& color);
    const std::vector<Stop>& getColorStops() const { return stops; }

private:
    CGradient() = default;
    std::vector<Stop> stops;
};

// A sequence of subpaths made of lines and cubic Bézier curves.
class CGraphicsPath : public CBaseObject {
public:
    struct Element {
        enum Kind { kBeginSubpath, kLine, kBezier, kClose, kEllipse, kRect } kind;
        CPoint p1, p2, p3; // line: p1; Bézier: control p1, control p2, end p3;
                           // begin: p1; ellipse and rect: bounds p1 (top-left), p2 (bottom-right)
    };

    CGraphicsPath() = default;

    // An ellipse inscribed in rect, as a closed subpath of its own.
    void addEllipse(const CRect& rect);
    // A rectangle as a closed subpath of its own.
    void addRect(const CRect& rect);
    // A rectangle with corners rounded by radius (quarter ellipses as Béziers).
    void addRoundRect(const CRect& rect, CCoord radius);
    // Starts a new subpath at start.
    void beginSubpath(const CPoint& start);
    // A straight segment from the current point to `to`.
    void addLine(const CPoint& to);
    // A cubic Bézier segment from the current point to end via two control points.
    void addBezierCurve(const CPoint& control1, const CPoint& control2, const CPoint& end);
    // Closes the current subpath with a line back to its start.
    void closeSubpath();

    const std::vector<Element>& getElements() const { return elements; }
    // Bounds of every point and control point (empty for an empty path).
    CRect getBoundingBox() const;

private:
    std::vector<Element> elements;
};

enum CFontStyle : int32 { kNormalFace = 0, kBoldFace = 1 << 1, kItalicFace = 1 << 2 };

// A font face by name and size in pixels. The back end resolves the name to
// an installed face; an unknown name falls back to the system's sans face.
class CFontDesc : public CBaseObject {
public:
    CFontDesc(const char* name = "Arial", CCoord size = 12, int32 style = kNormalFace);

    const char* getName() const { return name.c_str(); }
    CCoord getSize() const { return size; }
    int32 getStyle() const { return style; }
    void setName(const char* newName);
    void setSize(CCoord newSize) { size = newSize; }
    void setStyle(int32 newStyle) { style = newStyle; }

    // The installed family the name resolves to (resolved once, then kept).
    const char* getResolvedFamily() const;

private:
    std::string name;
    CCoord size;
    int32 style;
    mutable std::string resolved;
};

using CFontRef = CFontDesc*;

// The kit's default face for plain text: "Arial" at 12.
extern const CFontRef kNormalFont;

} // namespace kvgui
