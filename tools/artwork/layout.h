#pragma once
// Where every control sits on the 1000 x 700 panel, and the geometry inside
// each control image that the panel artwork has to line up with. The origins
// are the editor's view origins; the panel draws scales, cases and plates
// around the image rectangles they imply.
#include <string>

namespace kv::art {

constexpr int kPanelW = 1000, kPanelH = 700;
constexpr int kBarH = 38; // black bars along the top and bottom edges

struct ImageFormat {
    int id;
    int width;
    int frames;
    int frameHeight;
    int height() const { return frames * frameHeight; }
};

constexpr ImageFormat kImages[] = {
    {101, 1000, 1, 700}, {102, 160, 131, 156}, {103, 160, 131, 156}, {104, 268, 9, 93},
    {105, 268, 9, 93},   {106, 144, 2, 103},   {107, 59, 2, 105},    {108, 120, 3, 127},
    {109, 157, 131, 102}, {110, 157, 131, 102},
};

constexpr const ImageFormat& imageFormat(int id) { return kImages[id - 101]; }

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
// Reduction in dB that frame k of 131 shows: the meter value is 1 - 0.04 per dB.
inline double meterFrameDb(double k) { return (130.0 - k) / 130.0 * 25.0; }
inline double meterAngleForDb(double db) { return -kMeterSweepDeg + (1.0 - db / 25.0) * 2.0 * kMeterSweepDeg; }

// Side-chain lever (108): pivot inside a frame, lever angles from vertical.
constexpr Point kLeverPivot = {60.0, 82.0};
constexpr double kLeverAngleDeg[3] = {-42.0, 0.0, 42.0};
constexpr double kLeverMarkR = 57.0; // OFF / 100 / 200 marks on the panel

struct Placement {
    const char* name;
    int imageId;
    int x, y; // view origin in the editor
};

constexpr Placement kGain = {"GAIN", 102, 75, 134};
constexpr Placement kVolume = {"VOLUME", 103, 766, 129};
constexpr Placement kAttack = {"ATTACK", 102, 75, 424};
constexpr Placement kRelease = {"RELEASE", 102, 245, 424};
constexpr Placement kRatio = {"RATIO", 103, 608, 417};
constexpr Placement kLeftGrid = {"LEFT GRID", 104, 114, 299};
constexpr Placement kRightGrid = {"RIGHT GRID", 105, 626, 295};
constexpr Placement kLeftMeter = {"LEFT", 109, 305, 137};
constexpr Placement kRightMeter = {"RIGHT", 110, 538, 138};
constexpr Placement kAutogain = {"AG", 107, 467, 355};
constexpr Placement kPower = {"POWER", 106, 422, 478};
constexpr Placement kSidechain = {"SIDECHAIN", 108, 782, 440};

inline Point knobCentreOnPanel(const Placement& p) { return {p.x + kKnobCentre.x, p.y + kKnobCentre.y}; }

// Editor-drawn views in the bars, which the panel leaves room for.
struct Rect {
    double l, t, r, b;
};
constexpr Rect kPresetButtons[4] = {{365, 10, 415, 30}, {420, 10, 470, 30}, {480, 10, 530, 30}, {535, 10, 585, 30}};
constexpr Rect kDryWetKnob = {854, 7, 878, 31};
constexpr Rect kDryWetCaption = {890, 9, 990, 29};
constexpr Rect kReadout = {10, 671, 250, 691};
constexpr Rect kTitle = {96, 0, 323, 36};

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
