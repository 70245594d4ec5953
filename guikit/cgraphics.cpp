/*
 * Records gradients, paths and fonts as plain data for the back end to interpret. Path methods
 * append elements in call order; rounded rectangles are broken down into lines and curves, while
 * ellipses and plain rectangles stay single elements, and the bounding box comes from walking the
 * list. A font asks the platform for its installed family on first use and keeps the answer until
 * the name changes, under one mutex shared by the fonts.
 */
#include "guikit/cgraphics.h"
#include "guikit/platform.h"

#include <algorithm>
#include <mutex>

namespace kvgui {

CGradient* CGradient::create(double color1Start, double color2Start, const CColor& color1,
                             const CColor& color2)
{
    CGradient* g = new CGradient();
    // Either order of positions works, since addColorStop sorts: starts of 1 and 0 leave color2
    // first in the list.
    g->addColorStop(color1Start, color1);
    g->addColorStop(color2Start, color2);
    return g;
}

void CGradient::addColorStop(double position, const CColor& color)
{
    // Finds the first stop beyond position, so a stop at an occupied position goes after the
    // earlier ones: red at 0.5, then blue at 0.5, stay in that order.
    auto at = std::upper_bound(stops.begin(), stops.end(), position,
                               [](double p, const Stop& s) { return p < s.position; });
    stops.insert(at, Stop{position, color});
}

void CGraphicsPath::addEllipse(const CRect& rect)
{
    CRect r = rect;
    r.normalize();
    elements.push_back({Element::kEllipse, r.getTopLeft(), CPoint(r.right, r.bottom), {}});
}

void CGraphicsPath::addRect(const CRect& rect)
{
    CRect r = rect;
    r.normalize();
    elements.push_back({Element::kRect, r.getTopLeft(), CPoint(r.right, r.bottom), {}});
}

void CGraphicsPath::addRoundRect(const CRect& rect, CCoord radius)
{
    CRect r = rect;
    r.normalize();
    // At most half the shorter side, so that neighbouring corners cannot overlap: a 100 x 20
    // rectangle with radius 30 gets 10. Zero width or height gives 0 and ends as a plain
    // rectangle.
    radius = std::min(radius, std::min(r.getWidth(), r.getHeight()) / 2);
    if (radius <= 0) {
        addRect(r);
        return;
    }
    // Control points of a quarter circle as one cubic Bézier: radius * kappa.
    const CCoord k = radius * 0.5522847498307936;
    // Goes along the top, right, bottom and left edges; each segment starts where the previous one
    // ended, so the order of these calls matters.
    beginSubpath(CPoint(r.left + radius, r.top));
    addLine(CPoint(r.right - radius, r.top));
    addBezierCurve(CPoint(r.right - radius + k, r.top), CPoint(r.right, r.top + radius - k),
                   CPoint(r.right, r.top + radius));
    addLine(CPoint(r.right, r.bottom - radius));
    addBezierCurve(CPoint(r.right, r.bottom - radius + k), CPoint(r.right - radius + k, r.bottom),
                   CPoint(r.right - radius, r.bottom));
    addLine(CPoint(r.left + radius, r.bottom));
    addBezierCurve(CPoint(r.left + radius - k, r.bottom), CPoint(r.left, r.bottom - radius + k),
                   CPoint(r.left, r.bottom - radius));
    addLine(CPoint(r.left, r.top + radius));
    addBezierCurve(CPoint(r.left, r.top + radius - k), CPoint(r.left + radius - k, r.top),
                   CPoint(r.left + radius, r.top));
    closeSubpath();
}

void CGraphicsPath::beginSubpath(const CPoint& start)
{
    elements.push_back({Element::kBeginSubpath, start, {}, {}});
}

void CGraphicsPath::addLine(const CPoint& to) { elements.push_back({Element::kLine, to, {}, {}}); }

void CGraphicsPath::addBezierCurve(const CPoint& control1, const CPoint& control2,
                                   const CPoint& end)
{
    elements.push_back({Element::kBezier, control1, control2, end});
}

void CGraphicsPath::closeSubpath() { elements.push_back({Element::kClose, {}, {}, {}}); }

CRect CGraphicsPath::getBoundingBox() const
{
    bool any = false;
    CRect box;
    auto add = [&](const CPoint& p) {
        // The first point replaces the default box, which could otherwise pull in a corner that is
        // not on the path.
        if (!any) {
            box = CRect(p.x, p.y, p.x, p.y);
            any = true;
            return;
        }
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    };
    for (const Element& e : elements) {
        switch (e.kind) {
        case Element::kBeginSubpath:
        case Element::kLine:
            add(e.p1);
            break;
        case Element::kBezier:
            // A Bézier curve stays within the hull of its end and control points, so the box
            // contains it but can be larger than the curve itself.
            add(e.p1);
            add(e.p2);
            add(e.p3);
            break;
        case Element::kEllipse:
        case Element::kRect:
            add(e.p1);
            add(e.p2);
            break;
        case Element::kClose:
            break;
        }
    }
    return box;
}

CFontDesc::CFontDesc(const char* name, CCoord size, int32 style)
    : name(name ? name : ""), size(size), style(style)
{
}

namespace {
// Fonts are shared by editors that may draw on different host GUI threads;
// the resolved family is filled in once, under this lock, and then only read.
std::mutex resolveMutex;
} // namespace

void CFontDesc::setName(const char* newName)
{
    std::lock_guard<std::mutex> lock(resolveMutex);
    name = newName ? newName : "";
    // Empty marks the family as unresolved, so the next getResolvedFamily looks up the new name.
    resolved.clear();
}

const char* CFontDesc::getResolvedFamily() const
{
    std::lock_guard<std::mutex> lock(resolveMutex);
    if (resolved.empty())
        resolved = platform::resolveFontFamily(name.c_str(), style);
    return resolved.c_str();
}

namespace {
// The kit's static fonts live as long as the library; one extra reference
// keeps a stray forget() from destroying them.
struct StaticFont : CFontDesc {
    StaticFont(const char* name, CCoord size) : CFontDesc(name, size) { remember(); }
    ~StaticFont() override = default;
};
StaticFont normalFont("Arial", 12);
} // namespace

const CFontRef kNormalFont = &normalFont;

} // namespace kvgui
