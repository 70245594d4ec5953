#pragma once
// The root view: owns the views added to it, draws them in the order they
// were added (a later view over an earlier one), routes mouse and keys to
// them and redraws dirty views in idle.
//
// With a parent window the frame opens a window inside it; with a null
// parent it is off-screen and draws only into its picture
// (getOffscreenContext), so a whole view tree can be rendered without a
// display.
#include "guikit/cview.h"
#include "guikit/platform.h"

#include <memory>
#include <vector>

namespace kvgui {

class VSTGUIEditorInterface;

enum GetViewOptions : int32 { kGetViewNoOptions = 0 };

class CFrame : public CView, private platform::FrameEvents {
public:
    CFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor);

    VSTGUIEditorInterface* getEditor() const { return editor; }
    int32 getKnobMode() const;

    // The colour under the background bitmap (drawn opaque).
    void setBackgroundColor(const CColor& color) { backgroundColor = color; invalid(); }
    const CColor& getBackgroundColor() const { return backgroundColor; }
    // The frame keeps a reference to its background bitmap.
    void setBackground(CBitmap* bitmap) override;

    // Adds a view on top of the others; the frame takes over the caller's
    // reference and forgets the view when it is removed or the frame dies.
    bool addView(CView* view);
    // Removes a view; forgets it if withForget.
    bool removeView(CView* view, bool withForget = true);
    void removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    int32 getNbViews() const { return static_cast<int32>(views.size()); }
    CView* getView(int32 index) const;

    // The topmost visible view directly inside the frame that contains where.
    CView* getViewAt(const CPoint& where, int32 options = kGetViewNoOptions) const;
    // Pointer position in frame coordinates; false (where unchanged) if unknown.
    bool getCurrentMouseLocation(CPoint& where) const;

    void setFocusView(CView* view) { focusView = view; }
    CView* getFocusView() const { return focusView; }

    // Drains window events, then redraws every dirty view and shows it.
    void idle();
    // Same, but drops mouse and keys (while a modal dialog is up).
    void idleWithoutInput();
    // Marks a part of the frame for redrawing at the next idle.
    void invalidRect(const CRect& rect);
    void invalid() override;

    // Draws the frame and every view overlapping updateRect into context.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void draw(CDrawContext* context) override;

    // The frame's picture (always up to date after idle).
    COffscreenContext* getOffscreenContext() const;
    // Redraws everything and writes the picture as PNG.
    bool renderToPng(const char* path);
    bool isWindowed() const { return platformFrame && platformFrame->isWindowed(); }
    void* getSystemWindow() const { return systemWindow; }
    // The frame's own window inside the parent (X11 Window id), null off-screen.
    void* getPlatformWindow() const;

    // Events, in frame coordinates. The window calls these; tests may too.
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    // Keys go to the focus view, else to the control under the pointer.
    int32 onKeyDown(VstKeyCode& keyCode) override;
    int32 onKeyUp(VstKeyCode& keyCode) override;

protected:
    ~CFrame() override;

private:
    void platformMouseDown(const CPoint& where, const CButtonState& buttons) override;
    void platformMouseMoved(const CPoint& where, const CButtonState& buttons) override;
    void platformMouseUp(const CPoint& where, const CButtonState& buttons) override;
    void platformWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    bool platformKeyDown(VstKeyCode& key) override;
    bool platformKeyUp(VstKeyCode& key) override;

    void redrawDirty();
    CView* keyTarget() const;
    void cancelMouse();

    VSTGUIEditorInterface* editor;
    void* systemWindow;
    std::unique_ptr<platform::Frame> platformFrame;
    std::vector<CView*> views;
    std::vector<CRect> invalidRects;
    CColor backgroundColor = kBlackCColor;
    CView* mouseDownView = nullptr;
    CView* focusView = nullptr;
    CPoint lastMouse{-1, -1};
    bool mouseKnown = false;
    bool inEvent = false;
};

} // namespace kvgui
