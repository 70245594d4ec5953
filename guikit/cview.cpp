/*
 * Default behaviour of views, and of controls that hold a bounded value. A new value or background
 * raises the dirty flag, which the default draw clears, while moving or hiding a view also
 * invalidates its rectangle in the frame. Edit gestures run from beginEdit to endEdit, which
 * report to both editor and listener; a cancelled mouse gesture or removal from the frame ends an
 * open one.
 */
#include "guikit/cview.h"
#include "guikit/editor_interface.h"
#include "guikit/cframe.h"

namespace kvgui {

CView::CView(const CRect& size) : size(size) {}

CView::~CView()
{
    if (background)
        background->forget();
}

void CView::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size);
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect& updateRect)
{
    (void)updateRect;
    draw(context);
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseCancel() { return kMouseEventNotImplemented; }
bool CView::onWheel(const CPoint&, float, const CButtonState&) { return false; }
int32 CView::onKeyDown(VstKeyCode&) { return -1; }
int32 CView::onKeyUp(VstKeyCode&) { return -1; }

void CView::setViewSize(const CRect& newSize, bool invalidate)
{
    // Invalidates the old rectangle before size is overwritten; the dirty flag below then covers
    // the new place.
    if (frame && invalidate)
        frame->invalidRect(size);
    size = newSize;
    if (invalidate)
        setDirty(true);
}

bool CView::hitTest(const CPoint& where, const CButtonState&) { return size.pointInside(where); }

void CView::setVisible(bool state)
{
    if (visible == state)
        return;
    visible = state;
    if (frame)
        frame->invalidRect(size);
}

void CView::setBackground(CBitmap* bitmap)
{
    if (bitmap == background)
        return;
    if (bitmap)
        bitmap->remember();
    if (background)
        background->forget();
    background = bitmap;
    setDirty(true);
}

CControl::CControl(const CRect& size, IControlListener* listener, int32 tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag)
{
    if (background)
        setBackground(background);
}

void CControl::setValue(float newValue)
{
    const float lo = vmin.load();
    const float hi = vmax.load();
    if (!(newValue >= lo)) // also catches NaN
        newValue = lo;
    if (newValue > hi)
        newValue = hi;
    const float old = value.load();
    if (newValue != old) {
        value.store(newValue);
        // The value is stored even when the picture stays the same; only the redraw is skipped.
        if (showsDifferently(old, newValue))
            setDirty(true);
    }
}

float CControl::normalize(float v) const
{
    const float range = getRange();
    // An empty range would otherwise divide by zero.
    if (range == 0.0f)
        return 0.0f;
    return (v - getMin()) / range;
}

float CControl::getValueNormalized() const { return normalize(getValue()); }

void CControl::setValueNormalized(float normalized)
{
    if (!(normalized >= 0.0f))
        normalized = 0.0f;
    if (normalized > 1.0f)
        normalized = 1.0f;
    // With a range of 2 to 10, 0.25 becomes 2 + 0.25 * 8 = 4.
    setValue(getMin() + normalized * getRange());
}

// Useful after setMin or setMax, which leave the current value alone: 0.8 becomes 0.5 once the
// maximum is 0.5.
void CControl::bounceValue() { setValue(getValue()); }

void CControl::valueChanged()
{
    if (listener)
        listener->valueChanged(this);
}

void CControl::beginEdit()
{
    if (editing)
        return;
    // Set before the calls out, so a nested beginEdit from a listener returns at the check above.
    editing = true;
    if (CFrame* f = getFrame())
        if (VSTGUIEditorInterface* e = f->getEditor())
            e->beginEdit(tag);
    if (listener)
        listener->controlBeginEdit(this);
}

void CControl::endEdit()
{
    if (!editing)
        return;
    editing = false;
    // Reverses the order of beginEdit: the listener hears first, then the editor.
    if (listener)
        listener->controlEndEdit(this);
    if (CFrame* f = getFrame())
        if (VSTGUIEditorInterface* e = f->getEditor())
            e->endEdit(tag);
}

CMouseEventResult CControl::onMouseCancel()
{
    endEdit();
    return kMouseEventHandled;
}

void CControl::removed()
{
    // Must come before CView::removed, which clears the frame that endEdit needs to reach the
    // editor.
    endEdit();
    CView::removed();
}

} // namespace kvgui
