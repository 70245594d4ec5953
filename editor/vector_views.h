#pragma once
// The editor's two vector-drawn views: the small dry/wet knob and the
// translucent corner panels over the black bars.
#include "guikit/ccontrols.h"

namespace kv {

// The kit's line-pointer knob over a round grey body: a circle inset by one
// pixel, shaded from (90, 90, 90) at the top edge to (60, 60, 60) at the
// bottom, outlined in black. Behaviour is CKnob's.
class RoruVavo_VectorKnob : public kvgui::CKnob {
public:
    using kvgui::CKnob::CKnob;

    void draw(kvgui::CDrawContext* context) override;
};

// A decorative sheen: one closed outline with S-curved ends, filled with a
// white gradient from transparent to alpha 45. A momentary button that
// reports clicks like CKickButton but always draws the same picture.
//
// shapeStyle 0: full top edge, S-curve at the right end;
//            1: full top edge, S-curve at the left end;
//            2: full top edge, S-curves at both ends;
//            3, 4: 0 and 1 mirrored about the horizontal middle (full bottom edge);
//            anything else draws style 0.
// curveFraction: share of the width each curved end spans. Every Bézier
// control point lies kControlDistance pixels from its end point along x.
class RoruVavo_StaticVectorImage : public kvgui::CKickButton {
public:
    using kvgui::CKickButton::CKickButton;

    static constexpr double kControlDistance = 50.0;

    void draw(kvgui::CDrawContext* context) override;

    kvgui::int32 shapeStyle = 0;
    float curveFraction = 0.3f;
};

} // namespace kv
