/*
 * Draws a round knob body and translucent corner shapes from paths and gradients instead of
 * bitmaps. Each draw builds its path and gradient from the current view rectangle, paints them and
 * gives both back with forget, so nothing is cached and a moved or resized view needs no extra
 * step.
 */
#include "editor/vector_views.h"

#include "guikit/cdrawcontext.h"

namespace kv {

using namespace kvgui;

void RoruVavo_VectorKnob::draw(CDrawContext* context)
{
    if (!context)
        return;
    const CRect& r = getViewSize();
    context->setDrawMode(kAntiAliasing);
    CGraphicsPath* body = context->createGraphicsPath();
    // One pixel in from the view on each side, which leaves room for the outline stroked along
    // this path.
    body->addEllipse(CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1));
    CGradient* shade = CGradient::create(0.0, 1.0, MakeCColor(90, 90, 90, 255),
                                         MakeCColor(60, 60, 60, 255));
    // Lighter at the top edge, darker at the bottom, wherever the knob sits.
    context->fillLinearGradient(body, *shade, CPoint(r.left, r.top), CPoint(r.left, r.bottom));
    context->setFrameColor(kBlackCColor);
    context->drawGraphicsPath(body, CDrawContext::kPathStroked);
    shade->forget();
    body->forget();
    // No background or handle bitmap: the kit draws the pointer as a line
    // and marks the view clean.
    CKnob::draw(context);
}

void RoruVavo_StaticVectorImage::draw(CDrawContext* context)
{
    if (!context)
        return;
    const CRect& r = getViewSize();
    const double L = r.left, T = r.top, R = r.right, B = r.bottom;
    // Width of one slanted S-curve: a view 200 wide with curveFraction 0.25 gives 50 pixels. The
    // control points lie level with the curve's ends, so it leaves and arrives horizontally.
    const double span = r.getWidth() * static_cast<double>(curveFraction);
    const double d = kControlDistance;

    CGraphicsPath* path = context->createGraphicsPath();
    CGradient* sheen = CGradient::create(0.0, 1.0, MakeCColor(255, 255, 255, 0),
                                         MakeCColor(255, 255, 255, 45));
    CPoint from(L, T), to(L, B); // the gradient runs from the full edge's side
    switch (shapeStyle) {
    case 1:
        path->beginSubpath(CPoint(L, T));
        path->addBezierCurve(CPoint(L + d, T), CPoint(L + span - d, B), CPoint(L + span, B));
        path->addLine(CPoint(R, B));
        path->addLine(CPoint(R, T));
        break;
    case 2:
        path->beginSubpath(CPoint(L, T));
        // Both sides slant inwards here, so the bottom edge is 2 * span shorter than the top and
        // keeps a length only while curveFraction is below 0.5.
        path->addBezierCurve(CPoint(L + d, T), CPoint(L + span - d, B), CPoint(L + span, B));
        path->addLine(CPoint(R - span, B));
        path->addBezierCurve(CPoint(R - span + d, B), CPoint(R - d, T), CPoint(R, T));
        break;
    case 3:
        path->beginSubpath(CPoint(L, B));
        path->addLine(CPoint(L, T));
        path->addLine(CPoint(R - span, T));
        path->addBezierCurve(CPoint(R - span + d, T), CPoint(R - d, B), CPoint(R, B));
        // The full edge is at the bottom in this style, so the gradient is turned round: clear at
        // the bottom, brightest at the top.
        from = CPoint(L, B);
        to = CPoint(L, T);
        break;
    case 4:
        path->beginSubpath(CPoint(L, B));
        path->addBezierCurve(CPoint(L + d, B), CPoint(L + span - d, T), CPoint(L + span, T));
        path->addLine(CPoint(R, T));
        path->addLine(CPoint(R, B));
        from = CPoint(L, B);
        to = CPoint(L, T);
        break;
    default:
        path->beginSubpath(CPoint(L, T));
        path->addLine(CPoint(L, B));
        path->addLine(CPoint(R - span, B));
        path->addBezierCurve(CPoint(R - span + d, B), CPoint(R - d, T), CPoint(R, T));
        break;
    }
    // Closing adds the last straight side, which in every style is the full-width edge.
    path->closeSubpath();
    context->fillLinearGradient(path, *sheen, from, to);
    sheen->forget();
    path->forget();
    // No base class draw runs here to mark the view clean, so it is done by hand.
    setDirty(false);
}

} // namespace kv
