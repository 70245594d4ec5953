#pragma once
// The front panel's layout: each image the editor shows (its resource id and
// its strip of frames) and where every control and every text the editor
// draws itself sits on the 1000 x 700 panel. The editor builds its views
// from this table and the artwork generator draws the images, and the
// scales, cases and captions around them, from the same table: a control
// moves, or an image changes its frames, here and nowhere else.
//
// Plain data, standard C++ only. resources/CMakeLists.txt reads the image
// ids from the ImageId lines below (one indented "kName = id," per line; no
// other line of this file may look like that) to draw, embed and list
// exactly these images.

namespace kv::panel {

constexpr int kWidth = 1000, kHeight = 700;
constexpr int kBarHeight = 38; // the black bars along the top and bottom edges

// Resource ids of the panel images (PNG; Windows resource type "PNG").
enum ImageId : int {
    kBackgroundImage = 101,
    kKnobImage = 102,
    kKnobImage2 = 103,
    kLeftGridImage = 104,
    kRightGridImage = 105,
    kPowerImage = 106,
    kAutogainImage = 107,
    kSidechainImage = 108,
    kLeftMeterImage = 109,
    kRightMeterImage = 110,
};

// An image is a vertical strip of equal frames (one frame for the panel);
// a control shows one frame at a time.
struct ImageFormat {
    int id;
    int width;
    int frames;
    int frameHeight;
    constexpr int height() const { return frames * frameHeight; }
};

constexpr ImageFormat kImages[] = {
    {kBackgroundImage, kWidth, 1, kHeight},
    {kKnobImage, 160, 131, 156},
    {kKnobImage2, 160, 131, 156},
    {kLeftGridImage, 268, 9, 93},
    {kRightGridImage, 268, 9, 93},
    {kPowerImage, 144, 2, 103},
    {kAutogainImage, 59, 2, 105},
    {kSidechainImage, 120, 3, 127},
    {kLeftMeterImage, 157, 131, 102},
    {kRightMeterImage, 157, 131, 102},
};
constexpr int kImageCount = static_cast<int>(sizeof kImages / sizeof kImages[0]);

// The format of image `id`, or null if the panel has no such image.
constexpr const ImageFormat* findImage(int id)
{
    for (const ImageFormat& image : kImages)
        if (image.id == id)
            return &image;
    return nullptr;
}

// The format of an image the panel has (ids from ImageId).
constexpr const ImageFormat& imageFormat(int id) { return *findImage(id); }

// A control made of one image: its caption on the panel, its image and the
// view's top left corner; the view is one frame of the image in size.
struct Placement {
    const char* name;
    int imageId;
    int x, y;
};

constexpr Placement kGain = {"GAIN", kKnobImage, 75, 134};
constexpr Placement kVolume = {"VOLUME", kKnobImage2, 766, 129};
constexpr Placement kAttack = {"ATTACK", kKnobImage, 75, 424};
constexpr Placement kRelease = {"RELEASE", kKnobImage, 249, 424};
constexpr Placement kRatio = {"RATIO", kKnobImage2, 608, 417};
constexpr Placement kLeftGrid = {"LEFT GRID", kLeftGridImage, 114, 299};
constexpr Placement kRightGrid = {"RIGHT GRID", kRightGridImage, 626, 295};
constexpr Placement kLeftMeter = {"LEFT", kLeftMeterImage, 305, 137};
constexpr Placement kRightMeter = {"RIGHT", kRightMeterImage, 538, 138};
constexpr Placement kAutogain = {"AG", kAutogainImage, 467, 355};
constexpr Placement kPower = {"POWER", kPowerImage, 422, 478};
constexpr Placement kSidechain = {"SIDECHAIN", kSidechainImage, 782, 440};

// Views the editor draws itself (texts, buttons, the small dry/wet knob) and
// the panel leaves room for: left, top, right, bottom in panel pixels.
struct Rect {
    double l, t, r, b;
};

constexpr Rect kTitle = {108, 0, 335, 36};       // the product's name, Verdana 28
constexpr Rect kWebLine = {7, 1, 100, 21};        // the maker's web address, Verdana 12
constexpr Rect kMakerLine = {7, 17, 100, 37};      // the maker's name, Verdana 12
constexpr Rect kPresetButtons[4] = {{365, 10, 415, 30}, {420, 10, 470, 30}, {480, 10, 530, 30}, {535, 10, 585, 30}};
constexpr Rect kDryWetKnob = {854, 7, 878, 31};
constexpr Rect kDryWetCaption = {890, 9, 990, 29};
constexpr Rect kReadout = {10, 671, 250, 691};

// The vector panels behind the bars' texts: the editor's corner shapes.
constexpr Rect kPanelTopLeft = {0, 0, 380, kBarHeight};
constexpr Rect kPanelTopRight = {kWidth - 400, 0, kWidth, kBarHeight};
constexpr Rect kPanelBottomLeft = {0, kHeight - kBarHeight, 290, kHeight};
constexpr Rect kPanelBottomRight = {kWidth - 400, kHeight - kBarHeight, kWidth, kHeight};

} // namespace kv::panel
