/*
 * Renders into a caller-owned ARGB buffer. Each drawing call first moves its rectangle or points
 * from caller coordinates to buffer pixels by adding the offset. It then hands spans to
 * fillDeviceRect, or writes pixels itself, always clipped to clip_, which is kept in buffer
 * coordinates. Translucent colours and bitmap pixels are mixed by blend, which always yields an
 * opaque pixel, so every written pixel has alpha 255. Because clip_ is stored with the offset
 * already applied, call setOffset before setClipRect: changing the offset later does not move the
 * clip.
 */
#include "gui/draw_context.h"

#include "gui/bitmap.h"
#include "gui/kit_font.h"

#include <cstddef>
#include <cstdlib>

namespace {

// Straight-alpha "over" onto an opaque pixel; alpha a of 0..255.
inline uint32_t blend(uint32_t dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // A fully opaque source skips the arithmetic. Otherwise each channel is src*a + dst*(255-a),
    // rounded to nearest by the +127: red 255 over red 0 at a=128 gives (32640+127)/255 = 128. The
    // destination's own alpha is ignored, and the result is always 0xff opaque.
    if (a >= 255) return 0xff000000u | (r << 16) | (g << 8) | b;
    const uint32_t ia = 255 - a;
    const uint32_t dr = (dst >> 16) & 0xff, dg = (dst >> 8) & 0xff, db = dst & 0xff;
    const uint32_t orr = (r * a + dr * ia + 127) / 255;
    const uint32_t og = (g * a + dg * ia + 127) / 255;
    const uint32_t ob = (b * a + db * ia + 127) / 255;
    return 0xff000000u | (orr << 16) | (og << 8) | ob;
}

} // namespace

// Negative sizes become 0, which makes the clip and every fill empty. The stride is taken as
// given, and the first clip is the whole buffer.
CDrawContext::CDrawContext(uint32_t* pixels, CCoord width, CCoord height, CCoord strideWords)
    : pixels_(pixels), width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height), stride_(strideWords),
      clip_(0, 0, width_, height_) {}

void CDrawContext::setClipRect(const CRect& rect) {
    // The caller's rectangle is moved into buffer coordinates now and bounded to the buffer, so a
    // later offset change leaves the clip where it is.
    clip_ = rect;
    clip_.offset(offset_.x, offset_.y);
    clip_.bound(CRect(0, 0, width_, height_));
}

CRect CDrawContext::getClipRect() const {
    // Returned in the current offset's coordinates, so it equals what was set only while the
    // offset is unchanged.
    CRect r = clip_;
    r.offset(-offset_.x, -offset_.y);
    return r;
}

void CDrawContext::fillDeviceRect(CRect r, const CColor& color) {
    if (color.alpha == 0 || !pixels_) return;
    r.bound(clip_);
    if (r.isEmpty()) return;
    // An opaque colour writes one precomputed word per pixel; only a partial alpha goes through
    // blend.
    const uint32_t word = 0xff000000u | (color.argb() & 0xffffffu);
    for (CCoord y = r.top; y < r.bottom; ++y) {
        uint32_t* row = pixels_ + static_cast<ptrdiff_t>(y) * stride_;
        if (color.alpha == 255) {
            for (CCoord x = r.left; x < r.right; ++x) row[x] = word;
        } else {
            for (CCoord x = r.left; x < r.right; ++x)
                row[x] = blend(row[x], color.red, color.green, color.blue, color.alpha);
        }
    }
}

void CDrawContext::fillRect(const CRect& rect) {
    CRect r = rect;
    r.offset(offset_.x, offset_.y);
    fillDeviceRect(r, fillColor_);
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    if (style != kDrawStroked) fillRect(rect);
    if (style == kDrawFilled) return;
    CRect r = rect;
    r.offset(offset_.x, offset_.y);
    if (r.isEmpty()) return;
    // The band width is the line width, but never more than the shorter side and never less than
    // 1: a 10x3 rectangle with line width 5 gets w = 3.
    const CCoord w = std::min(lineWidth_, std::max<CCoord>(1, std::min(r.width(), r.height())));
    fillDeviceRect(CRect(r.left, r.top, r.right, std::min(r.bottom, r.top + w)), frameColor_);
    // The bottom band starts no higher than top+w, and the side bands span only between the two,
    // so no pixel is covered twice and a translucent frame colour is blended once. With w = 2 and
    // a height of 3, the bottom band is one row and the side bands are empty.
    fillDeviceRect(CRect(r.left, std::max(r.top + w, r.bottom - w), r.right, r.bottom), frameColor_);
    fillDeviceRect(CRect(r.left, r.top + w, std::min(r.right, r.left + w), r.bottom - w), frameColor_);
    fillDeviceRect(CRect(std::max(r.left + w, r.right - w), r.top + w, r.right, r.bottom - w), frameColor_);
}

void CDrawContext::drawPoint(const CPoint& p, const CColor& color) {
    fillDeviceRect(CRect(p.x + offset_.x, p.y + offset_.y, p.x + offset_.x + 1, p.y + offset_.y + 1), color);
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    // Bresenham; each point is a square of the line width.
    CCoord x0 = from.x + offset_.x, y0 = from.y + offset_.y;
    const CCoord x1 = to.x + offset_.x, y1 = to.y + offset_.y;
    // dy is kept negative so that err = dx + dy works as the error term in all eight directions;
    // sx and sy give the stepping direction.
    const CCoord dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const CCoord sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // half centres odd widths on the point (width 3 starts 1 pixel up and left). Even widths lean
    // right and down (width 2 gives half 0).
    const CCoord half = (lineWidth_ - 1) / 2;
    CCoord err = dx + dy;
    for (;;) {
        fillDeviceRect(CRect(x0 - half, y0 - half, x0 - half + lineWidth_, y0 - half + lineWidth_),
                       frameColor_);
        // The end point is drawn before the loop stops, so both ends are included. Both tests
        // below can step in the same pass, giving a diagonal move.
        if (x0 == x1 && y0 == y1) break;
        const CCoord e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

CCoord CDrawContext::getStringWidth(const char* text) const {
    return kitfont::textWidth(text);
}

void CDrawContext::drawString(const char* text, const CRect& rect, CHoriTxtAlign align, bool opaque) {
    // The fill happens even for empty or null text, so an opaque call still clears its rectangle.
    if (opaque) fillRect(rect);
    if (!text || !*text || !pixels_) return;
    CRect box = rect;
    box.offset(offset_.x, offset_.y);
    CRect clip = box;
    clip.bound(clip_);
    if (clip.isEmpty() || fontColor_.alpha == 0) return;
    // Centred text wider than the box gets a negative margin and starts left of it; the clip keeps
    // the overflow off the buffer.
    const CCoord width = kitfont::textWidth(text);
    CCoord pen = box.left;
    if (align == kCenterText)
        pen = box.left + (box.width() - width) / 2;
    else if (align == kRightText)
        pen = box.right - width;
    // The line box is centred vertically, with any odd pixel rounded down, and the baseline sits
    // kAscent below its top.
    const CCoord baseline = box.top + (box.height() - kitfont::kLineHeight) / 2 + kitfont::kAscent;
    auto ink = [&](CCoord x, CCoord y, uint32_t coverage) {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom || coverage == 0) return;
        uint32_t& target = pixels_[static_cast<ptrdiff_t>(y) * stride_ + x];
        // Glyph coverage is scaled by the font alpha with rounding: coverage 128 at alpha 128
        // gives (16384+127)/255 = 64.
        const uint32_t a = (coverage * fontColor_.alpha + 127) / 255;
        target = blend(target, fontColor_.red, fontColor_.green, fontColor_.blue, a);
    };
    // The loop has no step of its own; nextCodePoint moves c past each character.
    for (const char* c = text; *c;) {
        const int32_t codePoint = kitfont::nextCodePoint(c);
        if (const kitfont::GlyphInfo* g = kitfont::find(codePoint)) {
            const CCoord gx = pen + g->bearingX, gy = baseline - g->bearingY;
            for (CCoord j = 0; j < g->height; ++j) {
                const uint8_t* cov = kitfont::kCoverage + g->offset + static_cast<size_t>(j) * g->width;
                for (CCoord i = 0; i < g->width; ++i) ink(gx + i, gy + j, cov[i]);
            }
            pen += g->advance;
        } else {
            const kitfont::Replacement r = kitfont::replacement(codePoint);
            const CCoord gx = pen + r.bearingX, gy = baseline - r.bearingY;
            for (CCoord j = 0; j < kitfont::kReplacementRows; ++j)
                for (CCoord i = 0; i < r.width; ++i) ink(gx + i, gy + j, (r.rows[j] >> i) & 1 ? 255 : 0);
            pen += r.advance;
        }
    }
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& offset) {
    if (!pixels_) return;
    // The destination, limited to the part of the bitmap that exists from offset on.
    CRect d = dest;
    d.offset(offset_.x, offset_.y);
    CCoord srcX = offset.x, srcY = offset.y;
    // A negative source offset skips that many destination pixels instead of reading before the
    // bitmap: offset x -5 moves d.left right by 5 and reads from column 0.
    if (srcX < 0) {
        d.left -= srcX;
        srcX = 0;
    }
    if (srcY < 0) {
        d.top -= srcY;
        srcY = 0;
    }
    // The destination is cut to what remains of the bitmap: a bitmap 100 wide read from x 90
    // yields at most 10 columns, however wide dest is.
    d.right = std::min(d.right, d.left + (bitmap.getWidth() - srcX));
    d.bottom = std::min(d.bottom, d.top + (bitmap.getHeight() - srcY));
    CRect c = d;
    c.bound(clip_);
    if (c.isEmpty()) return;
    for (CCoord y = c.top; y < c.bottom; ++y) {
        // The source row and column follow how far clipping moved the top-left corner away from d.
        const uint32_t* srow = bitmap.row(srcY + (y - d.top)) + (srcX + (c.left - d.left));
        uint32_t* drow = pixels_ + static_cast<ptrdiff_t>(y) * stride_;
        for (CCoord x = c.left; x < c.right; ++x, ++srow) {
            const uint32_t s = *srow;
            const uint32_t a = s >> 24;
            // Transparent source pixels leave the target untouched; opaque ones are copied whole.
            if (a == 0) continue;
            drow[x] = a == 255 ? s : blend(drow[x], (s >> 16) & 0xff, (s >> 8) & 0xff, s & 0xff, a);
        }
    }
}
