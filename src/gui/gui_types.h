// Basic types of the GUI kit: coordinates, points, rectangles, colours, mouse buttons, keys and the
// reference count that views and bitmaps share.
//
// Coordinates are whole pixels. A rectangle covers the pixels x in [left, right) and y in
// [top, bottom). A view's rectangle is given in the coordinates of its parent container, and the
// mouse positions a view receives are in those same coordinates.
#pragma once

#include <algorithm>
#include <cstdint>

using CCoord = int32_t;

struct CPoint {
    CCoord x = 0;
    CCoord y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x, CCoord y) : x(x), y(y) {}
    CPoint& offset(CCoord dx, CCoord dy) {
        x += dx;
        y += dy;
        return *this;
    }
    constexpr bool operator==(const CPoint&) const = default;
};

struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord left, CCoord top, CCoord right, CCoord bottom)
        : left(left), top(top), right(right), bottom(bottom) {}
    // A rectangle from its top-left corner and size.
    static constexpr CRect fromSize(CCoord x, CCoord y, CCoord width, CCoord height) {
        return CRect(x, y, x + width, y + height);
    }

    constexpr CCoord width() const { return right - left; }
    constexpr CCoord height() const { return bottom - top; }
    constexpr CPoint topLeft() const { return CPoint(left, top); }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    // Left and top edges included, right and bottom excluded.
    constexpr bool pointInside(const CPoint& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    CRect& offset(CCoord dx, CCoord dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    // Moves the edges inwards by dx and dy (negative values grow the rectangle).
    CRect& inset(CCoord dx, CCoord dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    // Grows the rectangle by dx and dy on each side.
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }
    // The intersection; may come out empty.
    CRect& bound(const CRect& r) {
        left = std::max(left, r.left);
        top = std::max(top, r.top);
        right = std::min(right, r.right);
        bottom = std::min(bottom, r.bottom);
        if (right < left) right = left;
        if (bottom < top) bottom = top;
        return *this;
    }
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    CRect& unite(const CRect& r) {
        if (r.isEmpty()) return *this;
        if (isEmpty()) return *this = r;
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
        return *this;
    }
    constexpr bool rectOverlap(const CRect& r) const {
        return left < r.right && r.left < right && top < r.bottom && r.top < bottom;
    }
    constexpr bool operator==(const CRect&) const = default;
};

// A colour with straight (not premultiplied) alpha; 255 is opaque.
struct CColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;

    constexpr CColor() = default;
    constexpr CColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
        : red(red), green(green), blue(blue), alpha(alpha) {}
    // From and to a 32-bit ARGB word (alpha in the highest byte, blue in the lowest).
    static constexpr CColor fromArgb(uint32_t argb) {
        return CColor(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    }
    constexpr uint32_t argb() const {
        return (uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
    }
    constexpr bool operator==(const CColor&) const = default;
};

inline constexpr CColor kBlackCColor(0, 0, 0);
inline constexpr CColor kWhiteCColor(255, 255, 255);
inline constexpr CColor kGreyCColor(127, 127, 127);
inline constexpr CColor kRedCColor(255, 0, 0);
inline constexpr CColor kGreenCColor(0, 255, 0);
inline constexpr CColor kBlueCColor(0, 0, 255);
inline constexpr CColor kTransparentCColor(0, 0, 0, 0);

// Mouse button and modifier bits of the button word a view receives.
enum : int32_t {
    kLButton = 2,
    kMButton = 4,
    kRButton = 8,
    kShift = 16,
    kControl = 32,
    kAlt = 64,
    kDoubleClick = 1024,
};

// What a mouse handler answers.
enum CMouseEventResult : int32_t {
    kMouseEventNotHandled = 0,
    kMouseEventHandled = 1,
};

// Horizontal text alignment inside a rectangle.
enum CHoriTxtAlign : int32_t { kLeftText = 0, kCenterText = 1, kRightText = 2 };

// A key press as the kit's views receive it: a printable character (UTF-32, 0 for none) or one of
// the virtual keys below, plus the modifier bits (kShift, kControl, kAlt).
enum CVirtualKey : int32_t {
    kKeyNone = 0,
    kKeyBack,
    kKeyDelete,
    kKeyReturn,
    kKeyEscape,
    kKeyTab,
    kKeyLeft,
    kKeyRight,
    kKeyUp,
    kKeyDown,
    kKeyHome,
    kKeyEnd,
};

struct CKeyEvent {
    int32_t character = 0;
    CVirtualKey virt = kKeyNone;
    int32_t modifiers = 0;
};

// A shared object freed when its last reference is given back. New objects hold one reference,
// owned by whoever created them (or by the container a view is added to).
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    virtual ~CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { ++references_; }
    // Gives one reference back; deletes the object when none is left.
    void forget() {
        if (--references_ <= 0) delete this;
    }
    int32_t getNbReference() const { return references_; }

private:
    int32_t references_ = 1;
};
