#pragma once
// Views and controls.
//
// Threads: a view is created, drawn, handed mouse and keys and destroyed on
// the GUI thread. The one exception is CControl::setValue (and setDirty),
// which any thread may call: it only stores the value and raises the dirty
// flag, both relaxed atomics; the frame redraws dirty views in its idle.
#include "guikit/cdrawcontext.h"
#include "base/relaxed.h"
#include "vst2/aeffect.h"

namespace kvgui {

class CFrame;
class CControl;

// Virtual keys of VstKeyCode::virt (the VST 2.4 interface's numbering).
enum VirtualKey : unsigned char {
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_RETURN = 4,
    VKEY_ESCAPE = 6,
    VKEY_SPACE = 7,
    VKEY_END = 9,
    VKEY_HOME = 10,
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_PAGEUP = 15,
    VKEY_PAGEDOWN = 16,
};
// Modifier bits of VstKeyCode::modifier.
enum VirtualModifier : unsigned char {
    MODIFIER_SHIFT = 1,
    MODIFIER_ALTERNATE = 2,
    MODIFIER_COMMAND = 4,
    MODIFIER_CONTROL = 8,
};

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);

    virtual void draw(CDrawContext* context);
    // Draws the part of the view inside updateRect (default: all of it).
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    // The gesture ends without a mouse up (the frame is closing).
    virtual CMouseEventResult onMouseCancel();
    // distance: wheel notches, positive away from the user.
    virtual bool onWheel(const CPoint& where, float distance, const CButtonState& buttons);
    // 1 if the key was used, -1 if not.
    virtual int32 onKeyDown(VstKeyCode& keyCode);
    virtual int32 onKeyUp(VstKeyCode& keyCode);

    // Dirty: the view must be redrawn at the frame's next idle. Any thread.
    virtual void setDirty(bool state = true) { dirty.store(state); }
    bool isDirty() const { return dirty.load(); }
    // Asks for a redraw (same as setDirty(true)).
    virtual void invalid() { setDirty(true); }

    const CRect& getViewSize() const { return size; }
    virtual void setViewSize(const CRect& newSize, bool invalidate = true);
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }
    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = CButtonState());

    void setVisible(bool state);
    bool isVisible() const { return visible; }
    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    virtual bool wantsFocus() const { return false; }

    // The bitmap drawn as the view's background; the view keeps a reference.
    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    CFrame* getFrame() const { return frame; }
    // Called by the frame when the view is added to it or removed from it.
    virtual void attached(CFrame* parent) { frame = parent; }
    virtual void removed() { frame = nullptr; }

protected:
    ~CView() override;

    CRect size;
    CBitmap* background = nullptr;

private:
    CFrame* frame = nullptr;
    bool visible = true;
    bool mouseEnabled = true;
    kv::Relaxed<bool> dirty{true};
};

class IControlListener {
public:
    virtual ~IControlListener() = default;
    // The user changed the control's value (GUI thread).
    virtual void valueChanged(CControl* control) = 0;
    virtual void controlBeginEdit(CControl* control) { (void)control; }
    virtual void controlEndEdit(CControl* control) { (void)control; }
};

// A view with a value in [min, max], a tag and a listener.
class CControl : public CView {
public:
    CControl(const CRect& size, IControlListener* listener = nullptr, int32 tag = 0,
             CBitmap* background = nullptr);

    // Stores value limited to [min, max] (NaN becomes min) and, if the
    // control's picture for it differs from the one for the current value,
    // raises the dirty flag. Any thread.
    virtual void setValue(float value);
    // Whether the control draws value a differently from value b (values
    // in [min, max]); by default whenever they differ.
    virtual bool showsDifferently(float a, float b) const { return a != b; }
    float getValue() const { return value.load(); }
    // Value mapped from [min, max] to [0, 1] (0 when the range is empty).
    float getValueNormalized() const;
    // Any value in [min, max] mapped to [0, 1] the same way.
    float normalize(float v) const;
    void setValueNormalized(float normalized);
    // Limits the current value to [min, max] again.
    void bounceValue();

    void setMin(float v) { vmin.store(v); }
    float getMin() const { return vmin.load(); }
    void setMax(float v) { vmax.store(v); }
    float getMax() const { return vmax.load(); }
    float getRange() const { return getMax() - getMin(); }
    void setDefaultValue(float v) { defaultValue.store(v); }
    float getDefaultValue() const { return defaultValue.load(); }

    void setTag(int32 newTag) { tag = newTag; }
    int32 getTag() const { return tag; }
    void setListener(IControlListener* newListener) { listener = newListener; }
    IControlListener* getListener() const { return listener; }

    // Tells the listener the value changed.
    virtual void valueChanged();
    // The edit gesture starts or ends: the frame's editor reports
    // beginEdit/endEdit with this control's tag to the host. Balanced:
    // a second beginEdit before endEdit does nothing.
    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editing; }

    CMouseEventResult onMouseCancel() override;
    void removed() override;

protected:
    IControlListener* listener;
    int32 tag;
    kv::Relaxed<float> value{0.0f};
    kv::Relaxed<float> vmin{0.0f};
    kv::Relaxed<float> vmax{1.0f};
    kv::Relaxed<float> defaultValue{0.5f};

private:
    bool editing = false;
};

} // namespace kvgui
