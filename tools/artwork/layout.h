#pragma once
// The geometry inside each control image that the panel artwork has to line
// up with. Where each control sits, and each image's frames, come from the
// panel layout that the editor builds its views from; the panel draws
// scales, cases and plates around the image rectangles it implies.
#include "base/meter_scale.h"
#include "resources/panel_layout.h"

#include <string>

namespace kv::art {

using namespace ::kv::panel;

constexpr int kPanelW = kWidth, kPanelH = kHeight;
constexpr int kBarH = kBarHeight;

struct Point {
    double x, y;
};

// Knob strips (102, 103): the knob's centre inside a frame and its radii.
constexpr Point kKnobCentre = {80.0, 78.0};
constexpr double kKnobSkirtR = 53.0; // outer edge of the knurled skirt
constexpr double kKnobTopR = 43.0;   // edge of the flat top ring
constexpr double kKnobCapR = 35.0;   // polished cap
// Pointer angle for a normalised value v in [0, 1]: clockwise from +x with y
// down, 135 degrees (lower left) to 405 degrees (lower right) over the top.
inline double knobAngleDeg(double v) { return 135.0 + v * 270.0; }

// Meter strips (109, 110): the needle pivot (below the visible face) and the
// needle sweep, in degrees from vertical, clockwise positive.
constexpr Point kMeterPivot = {78.5, 132.0};
constexpr double kMeterSweepDeg = 42.0; // frame 0 at -42, frame 130 at +42
// Reduction in dB that frame k of 131 shows: the meter value is 1 - 0.04 per
// dB (kv::kMeterPerDb), so frame 0 is full scale (kv::kMeterFullScaleDb).
constexpr double kMeterFullScale = kv::kMeterFullScaleDb;
inline double meterFrameDb(double k) { return (130.0 - k) / 130.0 * kMeterFullScale; }
inline double meterAngleForDb(double db) { return -kMeterSweepDeg + (1.0 - db / kMeterFullScale) * 2.0 * kMeterSweepDeg; }

// Side-chain lever (108): pivot inside a frame, lever angles from vertical.
constexpr Point kLeverPivot = {60.0, 82.0};
constexpr double kLeverAngleDeg[3] = {-42.0, 0.0, 42.0};
constexpr double kLeverMarkR = 57.0; // OFF / 100 / 200 marks on the panel

inline Point knobCentreOnPanel(const Placement& p) { return {p.x + kKnobCentre.x, p.y + kKnobCentre.y}; }

// Frame shown by a strip control for a normalised value.
inline int frameForValue(double value, int frames, int frameHeight)
{
    if (value < 0.0)
        value = 0.0;
    if (value > 1.0)
        value = 1.0;
    const long offset = static_cast<long>(value * (frames - 1) * frameHeight);
    return static_cast<int>(offset / frameHeight);
}

} // namespace kv::art
