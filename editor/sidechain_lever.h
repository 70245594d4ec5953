#pragma once
// The three-position SIDECHAIN lever: OFF, 100 and 200, frames 0 to 2 of
// its strip. The picture shows the position the side-chain filter really
// uses for the value (dsp::sidechainPosition), not an even split of the
// strip, so the lever never shows OFF while a shelf works.
//
// A click (press and release with the pointer kept within kClickSlop
// pixels; a double-click is two clicks) steps to the next position, OFF
// after 200, as one edit gesture with one reported change. Moving further
// turns the press into a knob drag from where it started. Control+click
// sets the default value; wheel and arrow keys behave as on any knob.
#include "guikit/ccontrols.h"

namespace kv {

class SidechainLever : public kvgui::CAnimKnob {
public:
    using kvgui::CAnimKnob::CAnimKnob;

    static constexpr kvgui::CCoord kClickSlop = 3;

    // The value of the position after the one `value` selects: 0, 0.5, 1.
    static float nextPositionValue(float value);

    kvgui::int32 frameForValue(float normalized) const override;

    kvgui::CMouseEventResult onMouseDown(kvgui::CPoint& where,
                                         const kvgui::CButtonState& buttons) override;
    kvgui::CMouseEventResult onMouseMoved(kvgui::CPoint& where,
                                          const kvgui::CButtonState& buttons) override;
    kvgui::CMouseEventResult onMouseUp(kvgui::CPoint& where,
                                       const kvgui::CButtonState& buttons) override;
    kvgui::CMouseEventResult onMouseCancel() override;
    kvgui::int32 onKeyDown(VstKeyCode& keyCode) override;

private:
    bool pressed = false;  // a press that is still a click
    bool dragging = false; // a press that became a drag
    kvgui::CPoint pressPoint;
    kvgui::CButtonState pressButtons;
};

} // namespace kv
