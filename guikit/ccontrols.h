#pragma once
// The kit's controls: text label, text button, kick and on/off buttons,
// the vector knob and the bitmap-strip knob.
#include "guikit/cview.h"

#include <string>

namespace kvgui {

// Text label styles (bits).
enum CParamDisplayStyle : int32 {
    kNoTextStyle = 1 << 1,  // no text
    kNoFrame = 1 << 3,      // no frame line
    kNoDrawStyle = 1 << 5,  // draws nothing at all
};

// A line of text over an optional background colour and bitmap, inside an
// optional one-pixel frame. Not editable; it reports nothing.
class CTextLabel : public CControl {
public:
    CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr,
               int32 style = 0);

    // Copies the text (the label keeps its own copy); null means empty.
    void setText(const char* text);
    const char* getText() const { return text.c_str(); }

    void setFont(CFontDesc* font);
    CFontDesc* getFont() const { return font; }
    void setFontColor(const CColor& c) { fontColor = c; setDirty(); }
    const CColor& getFontColor() const { return fontColor; }
    void setBackColor(const CColor& c) { backColor = c; setDirty(); }
    const CColor& getBackColor() const { return backColor; }
    void setFrameColor(const CColor& c) { frameColor = c; setDirty(); }
    const CColor& getFrameColor() const { return frameColor; }
    void setHoriAlign(CHoriTxtAlign align) { horiAlign = align; setDirty(); }
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    void setStyle(int32 newStyle) { style = newStyle; setDirty(); }
    int32 getStyle() const { return style; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;

protected:
    ~CTextLabel() override;

private:
    std::string text;
    CFontDesc* font;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CHoriTxtAlign horiAlign = kCenterText;
    int32 style;
};

// Momentary behaviour shared by CKickButton and kick-style CTextButton:
// pressing sets the maximum while the pointer stays inside (nothing is
// reported yet); releasing inside reports the maximum, then returns to the
// minimum and reports that too; releasing outside reports nothing.
// beginEdit and endEdit enclose the gesture.
class CKickBehaviour {
protected:
    CMouseEventResult kickDown(CControl& c, CPoint& where, const CButtonState& buttons);
    CMouseEventResult kickMoved(CControl& c, CPoint& where, const CButtonState& buttons);
    CMouseEventResult kickUp(CControl& c, CPoint& where, const CButtonState& buttons);
    bool kickPressed = false;
};

// A button with a title, drawn as a rounded frame over an optional gradient.
// Highlighted (pressed, or on in on/off style) while its value is the maximum.
class CTextButton : public CControl, private CKickBehaviour {
public:
    enum Style { kKickStyle = 0, kOnOffStyle };

    CTextButton(const CRect& size, IControlListener* listener = nullptr, int32 tag = -1,
                const char* title = nullptr, Style style = kKickStyle);

    void setTitle(const char* title);
    const char* getTitle() const { return title.c_str(); }
    void setFont(CFontDesc* font);
    CFontDesc* getFont() const { return font; }
    void setTextColor(const CColor& c) { textColor = c; setDirty(); }
    void setTextColorHighlighted(const CColor& c) { textColorHighlighted = c; setDirty(); }
    // The face fill; null paints no face. The button keeps a reference.
    void setGradient(CGradient* gradient);
    void setGradientHighlighted(CGradient* gradient);
    void setFrameColor(const CColor& c) { frameColor = c; setDirty(); }
    void setFrameColorHighlighted(const CColor& c) { frameColorHighlighted = c; setDirty(); }
    void setFrameWidth(CCoord w) { frameWidth = w; setDirty(); }
    void setRoundRadius(CCoord r) { roundRadius = r; setDirty(); }
    Style getStyle() const { return style; }
    bool isHighlighted() const { return getValue() >= getMax(); }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;

protected:
    ~CTextButton() override;

private:
    std::string title;
    Style style;
    CFontDesc* font;
    CColor textColor = kBlackCColor;
    CColor textColorHighlighted = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CColor frameColorHighlighted = kBlackCColor;
    CGradient* gradient = nullptr;
    CGradient* gradientHighlighted = nullptr;
    CCoord frameWidth = 1;
    CCoord roundRadius = 6;
};

// Momentary bitmap button: a two-frame vertical strip, frame 0 up, frame 1
// pressed (the height of one frame is the view's height, so offset.y picks
// the strip's start). Without a bitmap it draws nothing.
class CKickButton : public CControl, private CKickBehaviour {
public:
    CKickButton(const CRect& size, IControlListener* listener, int32 tag, CBitmap* background,
                const CPoint& offset = CPoint(0, 0));

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;

protected:
    CPoint offset;
};

// Toggle button over a two-frame strip: frame 0 off, frame 1 on. A click
// toggles between min and max and reports at once, inside beginEdit/endEdit;
// Control+click sets the default value instead (a double-click is two
// toggles). Values in the upper half of the range count as on.
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, IControlListener* listener, int32 tag, CBitmap* background,
                 int32 style = 0);

    bool isOn() const;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    int32 onKeyDown(VstKeyCode& keyCode) override;

private:
    void toggle();
};

// Knob behaviour shared by CKnob and CAnimKnob.
//
// Mouse, by the kit-wide knob mode (AEffGUIEditor::setKnobMode):
//   0 circular: the value follows the angle of the pointer around the centre;
//   1 relative circular: the value moves by the change of that angle;
//   2 linear: moving up or right raises the value; 200 pixels of combined
//     movement (dy up + dx right) span the range, 300 while Shift is held.
//     Pressing or releasing Shift mid-drag re-anchors at the current value.
// Control+click and double-click set the default value, as one gesture of
// its own. Escape during a drag restores the
// value the drag started from. Wheel and arrow keys step by wheelInc of the
// range (a tenth of that with Shift). Each gesture is enclosed in
// beginEdit/endEdit, and each change of value is reported.
class CKnobBase : public CControl {
public:
    enum Mode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

    CKnobBase(const CRect& size, IControlListener* listener, int32 tag, CBitmap* background);

    void setStartAngle(float radians) { startAngle = radians; setDirty(); }
    float getStartAngle() const { return startAngle; }
    void setRangeAngle(float radians) { rangeAngle = radians; setDirty(); }
    float getRangeAngle() const { return rangeAngle; }
    void setWheelInc(float inc) { wheelInc = inc; }
    float getWheelInc() const { return wheelInc; }
    void setZoomFactor(float factor) { zoomFactor = factor; }
    float getZoomFactor() const { return zoomFactor; }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    int32 onKeyDown(VstKeyCode& keyCode) override;
    bool wantsFocus() const override { return true; }

    // Pixels of combined movement that span the range in linear mode.
    static constexpr CCoord kLinearRange = 200;

protected:
    // The normalised value for a pointer position in circular mode.
    float valueFromPoint(const CPoint& where) const;
    // Sets the value and reports it if it changed.
    void changeTo(float newValue);
    int32 knobMode() const;

    float startAngle;
    float rangeAngle;
    float wheelInc = 0.1f;
    float zoomFactor = 1.5f;

private:
    bool dragging = false;
    int32 dragMode = kLinearMode;
    CPoint firstPoint;
    CPoint lastPoint;
    float entryValue = 0;  // the value before the drag (for Escape)
    float anchorValue = 0; // the value at firstPoint
    float coef = 0;        // value per pixel
    bool shiftHeld = false;
};

// Vector knob: background bitmap (optional), then a handle bitmap or the
// handle drawn as a line from the centre towards the value's angle.
class CKnob : public CKnobBase {
public:
    enum DrawStyle { kLegacyHandleLineStyle = 0 };

    CKnob(const CRect& size, IControlListener* listener, int32 tag, CBitmap* background,
          CBitmap* handle, const CPoint& offset = CPoint(0, 0),
          int32 drawStyle = kLegacyHandleLineStyle);

    void draw(CDrawContext* context) override;

    void setInsetValue(CCoord inset) { insetValue = inset; setDirty(); }
    CCoord getInsetValue() const { return insetValue; }
    void setHandleLineWidth(CCoord width) { handleLineWidth = width; setDirty(); }
    CCoord getHandleLineWidth() const { return handleLineWidth; }
    void setColorHandle(const CColor& c) { colorHandle = c; setDirty(); }
    const CColor& getColorHandle() const { return colorHandle; }
    void setColorShadowHandle(const CColor& c) { colorShadowHandle = c; setDirty(); }
    const CColor& getColorShadowHandle() const { return colorShadowHandle; }
    void setHandleBitmap(CBitmap* bitmap);
    CBitmap* getHandleBitmap() const { return handle; }
    int32 getDrawStyle() const { return drawStyle; }

    // Pointer tip and centre in frame coordinates for the current value,
    // before the highlight's (+1, -1) shift.
    void valueToLine(CPoint& tip, CPoint& centre) const;

protected:
    ~CKnob() override;
    virtual void drawHandle(CDrawContext* context);
    void drawHandleAsLine(CDrawContext* context, const CPoint& tip, const CPoint& centre);

    CBitmap* handle = nullptr;
    CPoint offset;
    int32 drawStyle;
    CCoord insetValue;
    CCoord handleLineWidth = 1;
    CColor colorHandle = kWhiteCColor;
    CColor colorShadowHandle = kGreyCColor;
};

// Knob drawn from a vertical strip of subPixmaps frames of heightOfOneImage
// pixels each: value v (normalised) shows frame
// floor(floor(v * (subPixmaps - 1) * heightOfOneImage) / heightOfOneImage),
// unless a derived knob picks its frames by its own rule. A new value
// redraws the knob only when it shows another frame.
class CAnimKnob : public CKnobBase {
public:
    CAnimKnob(const CRect& size, IControlListener* listener, int32 tag, int32 subPixmaps,
              CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));

    int32 getNumSubPixmaps() const { return subPixmaps; }
    CCoord getHeightOfOneImage() const { return heightOfOneImage; }
    // The strip frame shown for a normalised value.
    virtual int32 frameForValue(float normalized) const;
    int32 currentFrame() const { return frameForValue(getValueNormalized()); }

    bool showsDifferently(float a, float b) const override;
    void draw(CDrawContext* context) override;

private:
    int32 subPixmaps;
    CCoord heightOfOneImage;
    CPoint offset;
};

} // namespace kvgui
