/*
 * Tells clicks from drags on a knob with few positions. A left press opens an edit and waits in
 * pressed; a release from there steps the value and closes the edit, while a larger move switches
 * to dragging and hands the rest of the gesture to CAnimKnob. At most one of the two flags is set
 * at a time.
 */
#include "editor/sidechain_lever.h"

#include "base/params.h"

#include <cmath>

namespace kv {

using namespace kvgui;

float SidechainLever::nextPositionValue(float value)
{
    // With three positions, 0.5 is position 1 and goes to 2; from 2, (2 + 1) % 3 wraps to 0.
    const int positions = kParamTable[kSidechain].range.positions;
    return sidechainValue((sidechainPosition(value) + 1) % positions);
}

int32 SidechainLever::frameForValue(float normalized) const
{
    // sidechainPosition takes the parameter's value, so the normalized one is first mapped back to
    // the control's range.
    const int32 frame = sidechainPosition(getMin() + normalized * getRange());
    return frame < getNumSubPixmaps() ? frame : getNumSubPixmaps() - 1;
}

CMouseEventResult SidechainLever::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    pressed = dragging = false;
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    if (buttons & kControl)
        return CAnimKnob::onMouseDown(where, buttons); // back to the default
    beginEdit();
    pressed = true;
    pressPoint = where;
    // Without the double-click bit, a drag begun on a second click starts as an ordinary press.
    pressButtons = CButtonState(buttons.value() & ~kDoubleClick);
    return kMouseEventHandled;
}

CMouseEventResult SidechainLever::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (dragging)
        return CAnimKnob::onMouseMoved(where, buttons);
    if (!pressed)
        return kMouseEventNotHandled;
    if (std::abs(where.x - pressPoint.x) <= kClickSlop &&
        std::abs(where.y - pressPoint.y) <= kClickSlop)
        return kMouseEventHandled;
    // A drag after all: the knob takes the gesture over from the press
    // point (the edit is already open; beginEdit does not repeat).
    pressed = false;
    dragging = true;
    CPoint from = pressPoint;
    CAnimKnob::onMouseDown(from, pressButtons);
    // The move that crossed the limit is applied at once, so the drag loses no distance.
    return CAnimKnob::onMouseMoved(where, buttons);
}

CMouseEventResult SidechainLever::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (dragging) {
        dragging = false;
        return CAnimKnob::onMouseUp(where, buttons);
    }
    if (!pressed)
        return kMouseEventNotHandled;
    pressed = false;
    changeTo(nextPositionValue(getValue()));
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult SidechainLever::onMouseCancel()
{
    pressed = dragging = false;
    return CAnimKnob::onMouseCancel();
}

int32 SidechainLever::onKeyDown(VstKeyCode& keyCode)
{
    if (keyCode.virt == VKEY_ESCAPE && (pressed || dragging)) {
        // Escape ends the gesture: a click never happens, a drag goes back.
        const bool wasDragging = dragging;
        pressed = dragging = false;
        if (wasDragging)
            return CAnimKnob::onKeyDown(keyCode);
        // A mere press has not changed the value yet, so only the edit needs closing.
        endEdit();
        return 1;
    }
    return CAnimKnob::onKeyDown(keyCode);
}

} // namespace kv
