#pragma once
// Basic types of the GUI kit: coordinates, points, rectangles, colours,
// mouse button state and the reference-counted base object.
//
// Geometry is in pixels with the origin at the top-left corner of the frame,
// x to the right and y downwards. A rectangle is (left, top, right, bottom);
// it contains the points with left <= x < right and top <= y < bottom.
#include <atomic>
#include <cmath>
#include <cstdint>

namespace kvgui {

using CCoord = double;
using int32 = std::int32_t;
using uint32 = std::uint32_t;

struct CPoint {
    CCoord x = 0;
    CCoord y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x, CCoord y) : x(x), y(y) {}

    CPoint& offset(CCoord dx, CCoord dy) { x += dx; y += dy; return *this; }
    CPoint& offset(const CPoint& d) { return offset(d.x, d.y); }
    constexpr CPoint operator+(const CPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr CPoint operator-(const CPoint& o) const { return {x - o.x, y - o.y}; }
    constexpr bool operator==(const CPoint& o) const = default;
};

struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord left, CCoord top, CCoord right, CCoord bottom)
        : left(left), top(top), right(right), bottom(bottom) {}
    // From an origin and a size (width in x, height in y).
    constexpr CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y) {}

    constexpr CCoord getWidth() const { return right - left; }
    constexpr CCoord getHeight() const { return bottom - top; }
    CRect& setWidth(CCoord w) { right = left + w; return *this; }
    CRect& setHeight(CCoord h) { bottom = top + h; return *this; }
    constexpr CPoint getTopLeft() const { return {left, top}; }
    constexpr CPoint getCenter() const { return {(left + right) / 2, (top + bottom) / 2}; }
    constexpr bool isEmpty() const { return !(right > left && bottom > top); }

    CRect& offset(CCoord dx, CCoord dy)
    {
        left += dx; right += dx; top += dy; bottom += dy;
        return *this;
    }
    CRect& offset(const CPoint& d) { return offset(d.x, d.y); }
    CRect& moveTo(const CPoint& p) { return offset(p.x - left, p.y - top); }
    CRect& inset(CCoord dx, CCoord dy)
    {
        left += dx; right -= dx; top += dy; bottom -= dy;
        return *this;
    }
    // Swaps edges so that left <= right and top <= bottom.
    CRect& normalize()
    {
        if (left > right) { CCoord t = left; left = right; right = t; }
        if (top > bottom) { CCoord t = top; top = bottom; bottom = t; }
        return *this;
    }
    constexpr bool pointInside(const CPoint& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr bool rectOverlap(const CRect& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    // Intersection with o; empty (all zero size at the clamp) if they do not meet.
    CRect& bound(const CRect& o)
    {
        if (left < o.left) left = o.left;
        if (top < o.top) top = o.top;
        if (right > o.right) right = o.right;
        if (bottom > o.bottom) bottom = o.bottom;
        if (right < left) right = left;
        if (bottom < top) bottom = top;
        return *this;
    }
    // Smallest rectangle holding both; an empty rectangle adds nothing.
    CRect& unite(const CRect& o)
    {
        if (o.isEmpty()) return *this;
        if (isEmpty()) { *this = o; return *this; }
        if (o.left < left) left = o.left;
        if (o.top < top) top = o.top;
        if (o.right > right) right = o.right;
        if (o.bottom > bottom) bottom = o.bottom;
        return *this;
    }
    // Grows the rectangle outwards to whole pixels.
    CRect& makeIntegral()
    {
        left = std::floor(left); top = std::floor(top);
        right = std::ceil(right); bottom = std::ceil(bottom);
        return *this;
    }
    constexpr bool operator==(const CRect& o) const = default;
};

// Colour as four bytes; alpha 255 is opaque.
struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    constexpr bool operator==(const CColor& o) const = default;
};

constexpr CColor MakeCColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
{
    return CColor{r, g, b, a};
}

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kTransparentCColor{255, 255, 255, 0};

// Mouse buttons and modifier keys held during a mouse event.
enum ButtonFlags : int32 {
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kDoubleClick = 1 << 10,
};

class CButtonState {
public:
    constexpr CButtonState(int32 state = 0) : state(state) {}
    constexpr int32 getButtonState() const { return state & (kLButton | kMButton | kRButton); }
    constexpr int32 getModifierState() const { return state & (kShift | kControl | kAlt | kApple); }
    constexpr bool isLeftButton() const { return (state & kLButton) != 0; }
    constexpr bool isRightButton() const { return (state & kRButton) != 0; }
    constexpr bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    constexpr int32 operator&(int32 mask) const { return state & mask; }
    constexpr bool operator==(const CButtonState& o) const = default;
    constexpr int32 value() const { return state; }

private:
    int32 state;
};

enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled,
    kMouseEventNotHandled,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
    kMouseMoveEventHandledButDontNeedMoreEvents,
};

// Reference counting: an object starts with one reference, remember() adds
// one, forget() drops one and destroys the object when none is left.
class CBaseObject {
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    void remember() { references.fetch_add(1, std::memory_order_relaxed); }
    void forget()
    {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32 getNbReference() const { return references.load(std::memory_order_relaxed); }

protected:
    virtual ~CBaseObject() = default;

private:
    std::atomic<int32> references{1};
};

// The kit's millisecond clock: a monotonic tick count that wraps at 2^32.
// Tests may install their own source (null restores the system clock).
uint32 GetTickCount();
using TickSource = uint32 (*)();
TickSource setTickSource(TickSource source);

} // namespace kvgui
