/*
 * Paints the kit's controls and turns mouse, wheel and key input into value changes. A gesture
 * opens with beginEdit, changes the value, calls valueChanged where the listener should hear of
 * it, and closes with endEdit; a press that starts a drag leaves the edit open for a later handler
 * to close. Kick buttons carry the press between handlers in kickPressed, knobs in dragging and
 * the anchor fields filled on mouse down. Fonts, gradients and handle bitmaps are reference
 * counted: a setter remembers the new object and forgets the old, and destructors forget what is
 * left.
 */
#include "guikit/ccontrols.h"
#include "guikit/editor_interface.h"
#include "guikit/cframe.h"

#include <cmath>
#include <numbers>

namespace kvgui {

namespace {

// Null is ignored rather than stored, so the slot keeps its font and the destructors can call
// font->forget() without a check.
void setOwned(CFontDesc*& slot, CFontDesc* font)
{
    if (!font || font == slot)
        return;
    font->remember();
    if (slot)
        slot->forget();
    slot = font;
}

// Unlike setOwned, null is accepted here and empties the slot, so users of such a slot must test
// it first.
template <typename T>
void setOwnedObject(T*& slot, T* object)
{
    if (object == slot)
        return;
    // The new object is taken before the old one is let go, so the slot never names an object
    // without holding a reference to it.
    if (object)
        object->remember();
    if (slot)
        slot->forget();
    slot = object;
}

float clamp01(float v)
{
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // up as 0.
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

} // namespace

// ---------------------------------------------------------------- CTextLabel

CTextLabel::CTextLabel(const CRect& size, const char* text, CBitmap* background, int32 style)
    : CControl(size, nullptr, -1, background), font(kNormalFont), style(style)
{
    // The shared default font gets a reference too, so the destructor's forget balances whether or
    // not setFont has replaced it.
    font->remember();
    setText(text);
}

CTextLabel::~CTextLabel() { font->forget(); }

void CTextLabel::setText(const char* newText)
{
    std::string t = newText ? newText : "";
    // Only a different text marks the label dirty, so setting the same string repeatedly asks for
    // no redraw.
    if (t != text) {
        text = std::move(t);
        setDirty(true);
    }
}

void CTextLabel::setFont(CFontDesc* newFont)
{
    setOwned(font, newFont);
    setDirty(true);
}

void CTextLabel::draw(CDrawContext* context)
{
    // Paint order matters: colour, then bitmap, then frame, then text, each over the one before.
    if (!(style & kNoDrawStyle)) {
        context->setFillColor(backColor);
        context->drawRect(size, kDrawFilled);
        if (background)
            background->draw(context, size);
        if (!(style & kNoFrame)) {
            // Aliased, whole-pixel mode: the line covers the outermost pixels.
            context->setDrawMode(kAliasing);
            context->setLineWidth(1);
            context->setFrameColor(frameColor);
            context->drawRect(size, kDrawStroked);
        }
        if (!(style & kNoTextStyle) && !text.empty()) {
            context->setFont(font);
            context->setFontColor(fontColor);
            context->drawString(text.c_str(), size, horiAlign, true);
        }
    }
    // Cleared even when kNoDrawStyle skipped the painting, so the label does not stay dirty.
    setDirty(false);
}

CMouseEventResult CTextLabel::onMouseDown(CPoint&, const CButtonState&)
{
    return kMouseEventNotHandled;
}

// ------------------------------------------------------------ CKickBehaviour

CMouseEventResult CKickBehaviour::kickDown(CControl& c, CPoint&, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // The edit opened here stays open until kickUp ends it. The maximum is set for display only,
    // without valueChanged.
    c.beginEdit();
    kickPressed = true;
    c.setValue(c.getMax());
    return kMouseEventHandled;
}

CMouseEventResult CKickBehaviour::kickMoved(CControl& c, CPoint& where, const CButtonState&)
{
    if (!kickPressed)
        return kMouseEventNotHandled;
    // Sliding off the control shows it released and sliding back shows it pressed again, still
    // without a report.
    c.setValue(c.hitTest(where) ? c.getMax() : c.getMin());
    return kMouseEventHandled;
}

CMouseEventResult CKickBehaviour::kickUp(CControl& c, CPoint& where, const CButtonState&)
{
    if (!kickPressed)
        return kMouseEventNotHandled;
    kickPressed = false;
    // A release inside reports twice: with a range of 0 to 1 the listener hears 1, then 0. Both
    // calls are needed, since the listener is told of nothing before this point.
    if (c.hitTest(where)) {
        c.setValue(c.getMax());
        c.valueChanged();
        c.setValue(c.getMin());
        c.valueChanged();
    } else {
        // Needed when the release outside comes with no move before it, as the value would
        // otherwise stay at the maximum.
        c.setValue(c.getMin());
    }
    c.endEdit();
    return kMouseEventHandled;
}

// --------------------------------------------------------------- CTextButton

CTextButton::CTextButton(const CRect& size, IControlListener* listener, int32 tag,
                         const char* title, Style style)
    : CControl(size, listener, tag), title(title ? title : ""), style(style), font(kNormalFont)
{
    font->remember();
    // No remember here: the button keeps the reference that create returns, and the setter or the
    // destructor forgets it.
    gradient = CGradient::create(0, 1, MakeCColor(220, 220, 220), MakeCColor(180, 180, 180));
    gradientHighlighted =
        CGradient::create(0, 1, MakeCColor(120, 120, 120), MakeCColor(90, 90, 90));
}

CTextButton::~CTextButton()
{
    font->forget();
    if (gradient)
        gradient->forget();
    if (gradientHighlighted)
        gradientHighlighted->forget();
}

void CTextButton::setTitle(const char* newTitle)
{
    title = newTitle ? newTitle : "";
    setDirty(true);
}

void CTextButton::setFont(CFontDesc* newFont)
{
    setOwned(font, newFont);
    setDirty(true);
}

void CTextButton::setGradient(CGradient* g)
{
    setOwnedObject(gradient, g);
    setDirty(true);
}

void CTextButton::setGradientHighlighted(CGradient* g)
{
    setOwnedObject(gradientHighlighted, g);
    setDirty(true);
}

void CTextButton::draw(CDrawContext* context)
{
    const bool high = isHighlighted();
    CGradient* face = high ? gradientHighlighted : gradient;
    const CColor& frame = high ? frameColorHighlighted : frameColor;

    context->setDrawMode(kAntiAliasing);
    CRect r = size;
    // Moves the path inwards by half the frame width, 0.5 for a width of 1, which leaves room
    // inside the view for a stroke centred on the path.
    r.inset(frameWidth / 2, frameWidth / 2);
    CGraphicsPath* path = context->createGraphicsPath();
    path->addRoundRect(r, roundRadius);
    if (face)
        context->fillLinearGradient(path, *face, CPoint(r.left, r.top), CPoint(r.left, r.bottom));
    if (frameWidth > 0 && frame.alpha > 0) {
        context->setLineWidth(frameWidth);
        context->setFrameColor(frame);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    // Gives back the reference from createGraphicsPath; the path is built anew for each draw.
    path->forget();
    if (!title.empty()) {
        context->setFont(font);
        context->setFontColor(high ? textColorHighlighted : textColor);
        context->drawString(title.c_str(), size, kCenterText, true);
    }
    setDirty(false);
}

CMouseEventResult CTextButton::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (style == kKickStyle)
        return kickDown(*this, where, buttons);
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    beginEdit();
    // Any value below the maximum counts as off: with a range of 0 to 1, 0.4 goes to 1, and only 1
    // goes to 0. COnOffButton splits at the middle instead.
    setValue(getValue() >= getMax() ? getMin() : getMax());
    valueChanged();
    endEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CTextButton::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    return style == kKickStyle ? kickMoved(*this, where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult CTextButton::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    return style == kKickStyle ? kickUp(*this, where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult CTextButton::onMouseCancel()
{
    // A cancelled press returns to the minimum without a report. Clearing the flag makes later
    // moves and releases unhandled.
    if (kickPressed) {
        kickPressed = false;
        setValue(getMin());
    }
    return CControl::onMouseCancel();
}

// --------------------------------------------------------------- CKickButton

CKickButton::CKickButton(const CRect& size, IControlListener* listener, int32 tag,
                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset)
{
}

void CKickButton::draw(CDrawContext* context)
{
    if (background) {
        CPoint where = offset;
        // The pressed frame lies one view height further down the strip: with a 20 pixel high view
        // and offset.y 0, it starts at row 20.
        if (getValue() >= getMax())
            where.y += size.getHeight();
        background->draw(context, size, where);
    }
    setDirty(false);
}

CMouseEventResult CKickButton::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    return kickDown(*this, where, buttons);
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    return kickMoved(*this, where, buttons);
}

CMouseEventResult CKickButton::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    return kickUp(*this, where, buttons);
}

CMouseEventResult CKickButton::onMouseCancel()
{
    if (kickPressed) {
        // Cleared first, so that a release arriving after the cancel cannot report a click.
        kickPressed = false;
        setValue(getMin());
    }
    return CControl::onMouseCancel();
}

// -------------------------------------------------------------- COnOffButton

COnOffButton::COnOffButton(const CRect& size, IControlListener* listener, int32 tag,
                           CBitmap* background, int32 style)
    : CControl(size, listener, tag, background)
{
    (void)style; // one look: the strip's two frames
}

// The exact middle is off: with a range of 0 to 1, 0.5 is off and 0.51 is on.
bool COnOffButton::isOn() const { return getValue() > getMin() + getRange() / 2; }

void COnOffButton::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size, CPoint(0, isOn() ? size.getHeight() : 0));
    setDirty(false);
}

void COnOffButton::toggle()
{
    beginEdit();
    // Goes by isOn, so a value between the ends moves to the far end: 0.7 becomes 0 and 0.3
    // becomes 1 in a range of 0 to 1.
    setValue(isOn() ? getMin() : getMax());
    valueChanged();
    endEdit();
}

CMouseEventResult COnOffButton::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // Tested before the toggle, because Control+click replaces it. The default is reported even if
    // the value already equals it.
    if (buttons & kControl) {
        beginEdit();
        setValue(getDefaultValue());
        valueChanged();
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    toggle();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

int32 COnOffButton::onKeyDown(VstKeyCode& keyCode)
{
    // Any modifier leaves the key unhandled, which the return value -1 signals.
    if (keyCode.modifier == 0 && (keyCode.virt == VKEY_RETURN || keyCode.virt == VKEY_SPACE)) {
        toggle();
        return 1;
    }
    return -1;
}

// ----------------------------------------------------------------- CKnobBase

CKnobBase::CKnobBase(const CRect& size, IControlListener* listener, int32 tag, CBitmap* background)
    : CControl(size, listener, tag, background),
      startAngle(static_cast<float>(3 * std::numbers::pi / 4)),
      rangeAngle(static_cast<float>(3 * std::numbers::pi / 2))
{
}

int32 CKnobBase::knobMode() const
{
    // A knob inside a frame follows that frame's mode; one without a frame falls back to the
    // kit-wide setting.
    if (CFrame* f = getFrame())
        return f->getKnobMode();
    return kvgui::getKnobMode();
}

// Measures the pointer's angle from startAngle, clockwise because y grows downwards. With the
// default angles (start 135 degrees, range 270), a pointer straight above the centre is at -90;
// minus 135 gives -225, wrapped to 135, and 135 / 270 = 0.5.
float CKnobBase::valueFromPoint(const CPoint& where) const
{
    const CPoint c = size.getCenter();
    const double twoPi = 2 * std::numbers::pi;
    double a = std::atan2(where.y - c.y, where.x - c.x) - startAngle;
    a = std::fmod(a, twoPi);
    // fmod keeps the sign of its dividend, so negative angles need a full turn added to land in 0
    // to 2 pi.
    if (a < 0)
        a += twoPi;
    // Keeps the division below away from a zero or negative range.
    if (rangeAngle <= 0)
        return 0.0f;
    // Beyond the range lies the gap: with the default angles, a pointer at 60 degrees gives 285,
    // which is 15 past the end and 75 before the start, so the result is 1.
    if (a <= rangeAngle)
        return static_cast<float>(a / rangeAngle);
    // In the gap between the end and the start: the nearer end wins.
    return (a - rangeAngle) < (twoPi - a) ? 1.0f : 0.0f;
}

void CKnobBase::changeTo(float newValue)
{
    const float old = getValue();
    setValue(newValue);
    // Compares the stored value before and after, not newValue, so a request that leaves the
    // stored value as it was reports nothing.
    if (getValue() != old) {
        valueChanged();
        invalid();
    }
}

CMouseEventResult CKnobBase::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // The reset is a complete gesture and does not set dragging, so no drag starts from this
    // press.
    if ((buttons & kControl) || buttons.isDoubleClick()) {
        beginEdit();
        changeTo(getDefaultValue());
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    beginEdit();
    dragging = true;
    // The mode is fixed for the whole drag, so a change of the setting takes effect at the next
    // press.
    dragMode = knobMode();
    firstPoint = lastPoint = where;
    // Both start equal, but entryValue stays put for Escape while anchorValue moves when Shift
    // changes.
    entryValue = anchorValue = getValue();
    shiftHeld = (buttons & kShift) != 0;
    // For a range of 1 this is 1 / 200 = 0.005 per pixel, or 1 / 300 with Shift at the default
    // zoomFactor of 1.5.
    coef = static_cast<float>(getRange() / (kLinearRange * (shiftHeld ? zoomFactor : 1.0f)));
    // Circular mode jumps to the pointer on the press itself; the other modes wait for movement.
    if (dragMode == kCircularMode)
        changeTo(getMin() + valueFromPoint(where) * getRange());
    return kMouseEventHandled;
}

CMouseEventResult CKnobBase::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!dragging)
        return kMouseEventNotHandled;
    const bool shift = (buttons & kShift) != 0;
    switch (dragMode) {
    case kCircularMode:
        changeTo(getMin() + valueFromPoint(where) * getRange());
        break;
    case kRelativCircularMode: {
        const CPoint c = size.getCenter();
        double d = std::atan2(where.y - c.y, where.x - c.x) -
                   std::atan2(lastPoint.y - c.y, lastPoint.x - c.x);
        // Takes the short way round where atan2 jumps from pi to -pi: moving from 170 to -170
        // degrees gives -340, corrected to +20.
        if (d > std::numbers::pi)
            d -= 2 * std::numbers::pi;
        else if (d < -std::numbers::pi)
            d += 2 * std::numbers::pi;
        double scale = shift ? 1.0 / zoomFactor : 1.0;
        // Adds to the current value instead of an anchor. Over a range angle of 270 degrees, a
        // turn of 27 moves the value by a tenth of its range, and Shift divides that by
        // zoomFactor.
        if (rangeAngle > 0)
            changeTo(getValue() + static_cast<float>(d / rangeAngle * getRange() * scale));
        break;
    }
    default: { // linear
        if (shift != shiftHeld) {
            // Re-anchor so the value does not jump when the scale changes.
            shiftHeld = shift;
            firstPoint = where;
            anchorValue = getValue();
            coef = static_cast<float>(getRange() / (kLinearRange * (shift ? zoomFactor : 1.0f)));
        }
        // Up and right add together: 10 pixels up and 10 right make 20, or 0.1 of the range
        // without Shift, while 10 up and 10 left cancel out.
        const CCoord diff = (firstPoint.y - where.y) + (where.x - firstPoint.x);
        // Counting from the anchor rather than the last event keeps rounding errors from adding up
        // during a long drag.
        changeTo(anchorValue + static_cast<float>(diff * coef));
        break;
    }
    }
    lastPoint = where;
    return kMouseEventHandled;
}

CMouseEventResult CKnobBase::onMouseUp(CPoint&, const CButtonState&)
{
    // Also covers the release after Escape, which has already ended the edit; a second endEdit
    // would be unbalanced.
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CKnobBase::onMouseCancel()
{
    // The value reached so far is kept; unlike Escape, a cancel does not go back to entryValue.
    dragging = false;
    return CControl::onMouseCancel();
}

bool CKnobBase::onWheel(const CPoint&, float distance, const CButtonState& buttons)
{
    // The sign of distance gives the direction: with the default wheelInc and a range of 1, a
    // distance of -2 lowers the value by 0.2, or by 0.02 with Shift.
    float step = wheelInc * getRange() * distance;
    if (buttons & kShift)
        step *= 0.1f;
    // A wheel turn during a drag joins the edit already open; ending it here would cut the drag's
    // gesture short.
    const bool own = !isEditing();
    if (own)
        beginEdit();
    changeTo(getValue() + step);
    if (own)
        endEdit();
    return true;
}

int32 CKnobBase::onKeyDown(VstKeyCode& keyCode)
{
    // Restores through changeTo, so the listener hears of the return, then closes the drag's edit.
    // Without a drag, Escape falls through to the switch and is unhandled.
    if (dragging && keyCode.virt == VKEY_ESCAPE) {
        changeTo(entryValue);
        dragging = false;
        endEdit();
        return 1;
    }
    float step = wheelInc * getRange();
    if (keyCode.modifier & MODIFIER_SHIFT)
        step *= 0.1f;
    // Keys are sorted out before beginEdit, so one the knob does not use opens no edit.
    switch (keyCode.virt) {
    case VKEY_UP:
    case VKEY_RIGHT:
        break;
    case VKEY_DOWN:
    case VKEY_LEFT:
        step = -step;
        break;
    default:
        return -1;
    }
    // As with the wheel, only an edit begun here is ended here.
    const bool own = !isEditing();
    if (own)
        beginEdit();
    changeTo(getValue() + step);
    if (own)
        endEdit();
    return 1;
}

// --------------------------------------------------------------------- CKnob

CKnob::CKnob(const CRect& size, IControlListener* listener, int32 tag, CBitmap* background,
             CBitmap* handle, const CPoint& offset, int32 drawStyle)
    : CKnobBase(size, listener, tag, background), offset(offset), drawStyle(drawStyle),
      insetValue(3)
{
    setHandleBitmap(handle);
}

CKnob::~CKnob()
{
    if (handle)
        handle->forget();
}

void CKnob::setHandleBitmap(CBitmap* bitmap)
{
    setOwnedObject(handle, bitmap);
    setDirty(true);
}

// Places the tip on an ellipse insetValue inside the view. For a 40 x 40 view at 0, 0 with inset
// 3, the default angles and a middle value, the angle is 270 degrees: the tip is (20.5, 3.5) and
// the centre (20, 20), and the final shift makes them (19.5, 3.5) and (19, 20).
void CKnob::valueToLine(CPoint& tip, CPoint& centre) const
{
    const double w = size.getWidth();
    const double h = size.getHeight();
    // Clamping holds the pointer within its arc even if the normalised value is out of range or
    // NaN.
    const double alpha = startAngle + clamp01(getValueNormalized()) * double(rangeAngle);
    tip.x = std::cos(alpha) * (w / 2 - insetValue) + w / 2 + 0.5;
    tip.y = std::sin(alpha) * (h / 2 - insetValue) + h / 2 + 0.5;
    centre.x = w / 2;
    centre.y = h / 2;
    tip.offset(size.left - 1, size.top);
    centre.offset(size.left - 1, size.top);
}

void CKnob::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size, offset);
    drawHandle(context);
    setDirty(false);
}

void CKnob::drawHandle(CDrawContext* context)
{
    CPoint tip, centre;
    valueToLine(tip, centre);
    // A handle bitmap whose resource did not load has no size, so the line is drawn in its place.
    if (handle && handle->isLoaded()) {
        // The handle bitmap is centred on the pointer position.
        const CCoord hw = handle->getWidth(), hh = handle->getHeight();
        CRect r(tip.x - hw / 2, tip.y - hh / 2, tip.x + hw / 2, tip.y + hh / 2);
        handle->draw(context, r);
        return;
    }
    drawHandleAsLine(context, tip, centre);
}

void CKnob::drawHandleAsLine(CDrawContext* context, const CPoint& tip, const CPoint& centre)
{
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound));
    context->setLineWidth(handleLineWidth);
    // The shadow goes first, so that the highlight, shifted one pixel right and up, covers it
    // where they overlap.
    context->setFrameColor(colorShadowHandle);
    context->drawLine(tip, centre);
    CPoint t = tip, c = centre;
    t.offset(1, -1);
    c.offset(1, -1);
    context->setFrameColor(colorHandle);
    context->drawLine(t, c);
}

// ----------------------------------------------------------------- CAnimKnob

CAnimKnob::CAnimKnob(const CRect& size, IControlListener* listener, int32 tag, int32 subPixmaps,
                     CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CKnobBase(size, listener, tag, background), subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage), offset(offset)
{
}

int32 CAnimKnob::frameForValue(float normalized) const
{
    // One frame or fewer leaves nothing to choose, and a height that is zero, negative or NaN must
    // not reach the division below.
    if (subPixmaps < 2 || !(heightOfOneImage > 0))
        return 0;
    const double v = clamp01(normalized);
    // Finds a pixel row first, then the frame holding it. With 5 frames of 30 pixels, 0.5 gives
    // row 60 and frame 2, while 0.99 gives row 118 and frame 3; the last frame appears only at the
    // very top of the range.
    const double row = std::floor(v * (subPixmaps - 1) * heightOfOneImage);
    int32 frame = static_cast<int32>(std::floor(row / heightOfOneImage));
    if (frame < 0)
        frame = 0;
    if (frame > subPixmaps - 1)
        frame = subPixmaps - 1;
    return frame;
}

bool CAnimKnob::showsDifferently(float a, float b) const
{
    // Takes plain values and normalises both. With 5 frames of 30 pixels and a range of 0 to 1,
    // 0.3 and 0.4 both show frame 1, so that change needs no redraw. Calling the virtual
    // frameForValue keeps this in step with a derived knob's own rule.
    return frameForValue(normalize(a)) != frameForValue(normalize(b));
}

void CAnimKnob::draw(CDrawContext* context)
{
    // The strip runs downwards from offset: frame 2 of 30 pixel images starts 60 pixels below
    // offset.y.
    if (background)
        background->draw(context, size,
                         CPoint(offset.x, offset.y + currentFrame() * heightOfOneImage));
    setDirty(false);
}

} // namespace kvgui
