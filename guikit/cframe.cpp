/*
 * Connects a flat list of views to a platform window or off-screen picture. Painting is deferred:
 * changes collect as rectangles in invalidRects, and an idle call draws those areas into the back
 * buffer and then presents them. Input comes in through the platform callbacks while idle() pumps
 * events. A press is offered to the views from the top down, and the one that captures it is kept
 * in mouseDownView and gets the moves and the release until the gesture ends. Views are reference
 * counted, and the frame drops its pointers to a view when removing it.
 */
#include "guikit/cframe.h"
#include "guikit/editor_interface.h"

#include <algorithm>
#include <cmath>

namespace kvgui {

namespace {
// Beyond this many separate dirty areas per idle they are merged into one.
constexpr std::size_t kMaxInvalidRects = 16;
} // namespace

CFrame::CFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor)
    : CView(CRect(size).normalize()), editor(editor), systemWindow(systemWindow)
{
    CRect r = getViewSize();
    // The platform frame gets at least 1 x 1 pixels: a width of 0.4 rounds to 0 and is raised to
    // 1.
    const int w = std::max(1, static_cast<int>(std::lround(r.getWidth())));
    const int h = std::max(1, static_cast<int>(std::lround(r.getHeight())));
    platformFrame = platform::createFrame(*this, systemWindow, w, h);
    attached(this);
    invalid();
}

CFrame::~CFrame()
{
    // The views go while the platform frame still exists, so their removed() handlers can still
    // reach it.
    cancelMouse();
    removeAll(true);
    platformFrame.reset();
    if (background) {
        background->forget();
        background = nullptr;
    }
}

int32 CFrame::getKnobMode() const
{
    // The editor's own setting takes precedence over the global one.
    return editor ? editor->getKnobMode() : kvgui::getKnobMode();
}

void CFrame::setBackground(CBitmap* bitmap)
{
    CView::setBackground(bitmap);
    invalid();
}

bool CFrame::addView(CView* view)
{
    // Keeps each view in the list once, since a second entry would be forgotten twice. On false
    // the caller still owns its reference.
    if (!view || isChild(view) || view == this)
        return false;
    views.push_back(view);
    view->attached(this);
    view->setDirty(true);
    return true;
}

bool CFrame::removeView(CView* view, bool withForget)
{
    auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end())
        return false;
    // Done before the erase, so the view hears of the cancelled gesture while it is still a child.
    if (mouseDownView == view)
        cancelMouse();
    if (focusView == view)
        focusView = nullptr;
    // Whatever lay beneath the view has to be repainted.
    invalidRect(view->getViewSize());
    views.erase(it);
    view->removed();
    if (withForget)
        view->forget();
    return true;
}

void CFrame::removeAll(bool withForget)
{
    cancelMouse();
    focusView = nullptr;
    // Forget in reverse order of adding; later views may point to earlier ones.
    while (!views.empty()) {
        // Taken off the list before its callbacks run, so isChild() is already false for it in
        // removed().
        CView* v = views.back();
        views.pop_back();
        v->removed();
        if (withForget)
            v->forget();
    }
    invalid();
}

bool CFrame::isChild(const CView* view) const
{
    return std::find(views.begin(), views.end(), view) != views.end();
}

CView* CFrame::getView(int32 index) const
{
    if (index < 0 || index >= getNbViews())
        return nullptr;
    return views[static_cast<std::size_t>(index)];
}

CView* CFrame::getViewAt(const CPoint& where, int32 options) const
{
    (void)options;
    // Backwards, because later views are drawn over earlier ones.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->isVisible() && (*it)->getViewSize().pointInside(where))
            return *it;
    return nullptr;
}

bool CFrame::getCurrentMouseLocation(CPoint& where) const
{
    CPoint p;
    if (platformFrame && platformFrame->getMouseLocation(p)) {
        where = p;
        return true;
    }
    // Falls back to the position of the last mouse event when the platform can't tell.
    if (mouseKnown) {
        where = lastMouse;
        return true;
    }
    return false;
}

void* CFrame::getPlatformWindow() const
{
    return platformFrame ? platformFrame->getWindowHandle() : nullptr;
}

COffscreenContext* CFrame::getOffscreenContext() const
{
    return platformFrame ? platformFrame->backBuffer() : nullptr;
}

void CFrame::invalidRect(const CRect& rect)
{
    CRect r = rect;
    r.bound(getViewSize());
    r.makeIntegral();
    if (r.isEmpty())
        return;
    // Skips an area that a pending one already covers: with (0, 0, 100, 100) pending, (10, 10, 20,
    // 20) adds nothing. Partly overlapping areas are both kept.
    for (const CRect& known : invalidRects) {
        CRect inside = r;
        inside.bound(known);
        if (inside == r)
            return;
    }
    invalidRects.push_back(r);
    // The 17th area merges them all into one, which repaints more pixels but in a single pass.
    if (invalidRects.size() > kMaxInvalidRects) {
        CRect all;
        for (const CRect& k : invalidRects)
            all.unite(k);
        invalidRects.assign(1, all);
    }
}

void CFrame::invalid() { invalidRect(getViewSize()); }

void CFrame::idle()
{
    // A handler run by pumpEvents may call idle() again; the flag stops that nested call from
    // delivering further events, though it still redraws.
    if (platformFrame && !inEvent) {
        inEvent = true;
        platformFrame->pumpEvents(true);
        inEvent = false;
    }
    redrawDirty();
}

void CFrame::idleWithoutInput()
{
    // Ignores inEvent, because a dialog opened by an event handler runs inside the pump of idle().
    // Passing false keeps input from reaching the views meanwhile.
    if (platformFrame)
        platformFrame->pumpEvents(false);
    redrawDirty();
}

void CFrame::redrawDirty()
{
    if (isDirty()) {
        CView::setDirty(false);
        invalid();
    }
    // The flags are not cleared here but in drawRect, just before each view draws.
    for (CView* v : views)
        if (v->isDirty())
            invalidRect(v->getViewSize());
    if (invalidRects.empty())
        return;
    COffscreenContext* ctx = getOffscreenContext();
    std::vector<CRect> rects;
    // Swapped out first, so areas invalidated during drawing land in the fresh list and wait for
    // the next idle.
    rects.swap(invalidRects);
    if (ctx)
        for (const CRect& r : rects)
            drawRect(ctx, r);
    if (platformFrame)
        platformFrame->presentAll(rects.data(), rects.size());
}

void CFrame::draw(CDrawContext* context) { drawRect(context, getViewSize()); }

void CFrame::drawRect(CDrawContext* context, const CRect& updateRect)
{
    if (!context)
        return;
    CRect area = updateRect;
    area.bound(getViewSize());
    if (area.isEmpty())
        return;
    context->saveGlobalState();
    context->setClipRect(area);
    // The frame's ground is opaque: nothing of an earlier picture shows through.
    CColor ground = backgroundColor;
    ground.alpha = 255;
    context->setFillColor(ground);
    context->drawRect(area, kDrawFilled);
    // The area's corner is also the bitmap offset, so partial and full updates line up: an area
    // starting at (40, 30) shows the bitmap from (40, 30).
    if (background)
        background->draw(context, area, area.getTopLeft());
    for (CView* v : views) {
        if (!v->isVisible() || !v->getViewSize().rectOverlap(area))
            continue;
        CRect clip = v->getViewSize();
        clip.bound(area);
        // A value stored from another thread while the view draws must not be
        // lost: compare what was drawn with what is there afterwards.
        auto* control = dynamic_cast<CControl*>(v);
        const float drawnValue = control ? control->getValue() : 0.0f;
        // Cleared before drawing, so a view that marks itself dirty while it draws is redrawn at
        // the next idle.
        v->setDirty(false);
        // Saved per view, so colours, fonts or clips set by one view don't leak into the next.
        context->saveGlobalState();
        context->setClipRect(clip);
        v->drawRect(context, clip);
        context->restoreGlobalState();
        if (control && control->showsDifferently(drawnValue, control->getValue()))
            control->setDirty(true);
    }
    context->restoreGlobalState();
}

bool CFrame::renderToPng(const char* path)
{
    COffscreenContext* ctx = getOffscreenContext();
    if (!ctx || !path)
        return false;
    // Marks everything, so the file doesn't depend on which areas happened to be pending.
    invalid();
    redrawDirty();
    return ctx->writePng(path);
}

// ------------------------------------------------------------------- events

void CFrame::cancelMouse()
{
    if (CView* v = mouseDownView) {
        // Cleared before the callback, so a nested cancelMouse() finds nothing and the view is
        // told once.
        mouseDownView = nullptr;
        v->onMouseCancel();
    }
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    lastMouse = where;
    mouseKnown = true;
    // Ends a gesture whose release never arrived before a new one can start.
    cancelMouse();
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        CView* v = *it;
        if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where, buttons))
            continue;
        // Focus moves before the handler runs, so a view gets it even if it then declines the
        // press.
        if (v->wantsFocus())
            focusView = v;
        v->remember(); // the handler may remove the view
        // A fresh copy per view, so a handler that changes the point doesn't affect the next view
        // or the caller.
        CPoint p = where;
        CMouseEventResult result = v->onMouseDown(p, buttons);
        const bool stillHere = isChild(v);
        v->forget();
        // A declined press falls through to the view below.
        if (result == kMouseEventNotHandled || result == kMouseEventNotImplemented)
            continue;
        // Only kMouseEventHandled captures the mouse; other results end the search without a
        // capture. A view removed by its own handler must not be captured, as the pointer could
        // dangle.
        if (result == kMouseEventHandled && stillHere)
            mouseDownView = v;
        return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    lastMouse = where;
    mouseKnown = true;
    if (CView* v = mouseDownView) {
        CPoint p = where;
        CMouseEventResult result = v->onMouseMoved(p, buttons);
        // Compared again because the handler may have ended or replaced the capture itself.
        if (result == kMouseMoveEventHandledButDontNeedMoreEvents && mouseDownView == v) {
            mouseDownView = nullptr;
        }
        return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    lastMouse = where;
    mouseKnown = true;
    CView* v = mouseDownView;
    if (!v)
        return kMouseEventNotHandled;
    // Released before the handler runs, so removing the view from there doesn't also send it a
    // cancel.
    mouseDownView = nullptr;
    v->remember();
    CPoint p = where;
    CMouseEventResult result = v->onMouseUp(p, buttons);
    v->forget();
    return result;
}

bool CFrame::onWheel(const CPoint& where, float distance, const CButtonState& buttons)
{
    lastMouse = where;
    mouseKnown = true;
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        CView* v = *it;
        if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where, buttons))
            continue;
        // A view that returns false passes the wheel on to the one below it.
        if (v->onWheel(where, distance, buttons))
            return true;
    }
    return false;
}

CView* CFrame::keyTarget() const
{
    // setFocusView accepts any pointer, so it is looked up among the children before use.
    if (focusView && isChild(focusView))
        return focusView;
    CPoint where;
    if (!getCurrentMouseLocation(where))
        return nullptr;
    CView* v = getViewAt(where);
    // A topmost view with the mouse disabled yields no target; views beneath it are not tried.
    return v && v->getMouseEnabled() ? v : nullptr;
}

int32 CFrame::onKeyDown(VstKeyCode& keyCode)
{
    // Escape ends a mouse gesture in progress at the view that has it.
    if (mouseDownView) {
        // The capturing view sees the key before the focus view does, and a positive result stops
        // it there.
        int32 r = mouseDownView->onKeyDown(keyCode);
        if (r > 0 && keyCode.virt == VKEY_ESCAPE)
            mouseDownView = nullptr;
        if (r > 0)
            return r;
    }
    CView* v = keyTarget();
    return v ? v->onKeyDown(keyCode) : -1;
}

int32 CFrame::onKeyUp(VstKeyCode& keyCode)
{
    CView* v = keyTarget();
    return v ? v->onKeyUp(keyCode) : -1;
}

void CFrame::platformMouseDown(const CPoint& where, const CButtonState& buttons)
{
    CPoint p = where;
    onMouseDown(p, buttons);
}

void CFrame::platformMouseMoved(const CPoint& where, const CButtonState& buttons)
{
    CPoint p = where;
    onMouseMoved(p, buttons);
}

void CFrame::platformMouseUp(const CPoint& where, const CButtonState& buttons)
{
    CPoint p = where;
    onMouseUp(p, buttons);
}

void CFrame::platformWheel(const CPoint& where, float distance, const CButtonState& buttons)
{
    onWheel(where, distance, buttons);
}

// Both 0 and -1, the result without a target, report the key as unused.
bool CFrame::platformKeyDown(VstKeyCode& key) { return onKeyDown(key) > 0; }
bool CFrame::platformKeyUp(VstKeyCode& key) { return onKeyUp(key) > 0; }

} // namespace kvgui
