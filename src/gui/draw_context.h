// Software drawing into an ARGB pixel buffer: fills, lines, rectangles, kit text and bitmap blits,
// all clipped to a clip rectangle. Coordinates are translated by an offset (the origin of the
// container being drawn) before they reach the buffer.
#pragma once

#include "gui/gui_types.h"

class CBitmap;

enum CDrawStyle : int32_t { kDrawStroked = 0, kDrawFilled = 1, kDrawFilledAndStroked = 2 };

class CDrawContext {
public:
    // Draws into width x height pixels at pixels (rows strideWords words apart). The buffer is
    // borrowed; alpha of every written pixel is 255.
    CDrawContext(uint32_t* pixels, CCoord width, CCoord height, CCoord strideWords);

    // Colours and line width used by the following calls.
    void setFillColor(const CColor& color) { fillColor_ = color; }
    CColor getFillColor() const { return fillColor_; }
    void setFrameColor(const CColor& color) { frameColor_ = color; }
    CColor getFrameColor() const { return frameColor_; }
    void setFontColor(const CColor& color) { fontColor_ = color; }
    CColor getFontColor() const { return fontColor_; }
    void setLineWidth(CCoord width) { lineWidth_ = width < 1 ? 1 : width; }
    CCoord getLineWidth() const { return lineWidth_; }

    // Fills the pixels of rect (right and bottom excluded) with the fill colour, blended by its
    // alpha.
    void fillRect(const CRect& rect);
    // Strokes the rectangle's outline in the frame colour (the outline lies on the pixels inside
    // rect), fills it, or both.
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    // A line of the line width in the frame colour, both end points included.
    void drawLine(const CPoint& from, const CPoint& to);
    void moveTo(const CPoint& p) { pen_ = p; }
    void lineTo(const CPoint& p) {
        drawLine(pen_, p);
        pen_ = p;
    }
    // One pixel in the given colour.
    void drawPoint(const CPoint& p, const CColor& color);

    // The kit's own font (a fixed size): text in the font colour, vertically centred in rect and
    // aligned horizontally; clipped to rect as well as to the clip rectangle. With opaque the rect
    // is filled with the fill colour first. Text is UTF-8 (other bytes count as Latin-1);
    // characters beyond Latin-1 draw as '?'.
    void drawString(const char* text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                    bool opaque = false);
    // Width of the text in the kit's font.
    CCoord getStringWidth(const char* text) const;

    // Blends the source pixels (straight alpha) of a bitmap: the part at offset, of dest's size.
    void drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& offset = CPoint(0, 0));

    // Clipping in the context's coordinates (the offset is applied); always within the buffer.
    void setClipRect(const CRect& rect);
    CRect getClipRect() const;
    // The translation from the caller's coordinates to buffer pixels.
    void setOffset(const CPoint& offset) { offset_ = offset; }
    CPoint getOffset() const { return offset_; }

    // The buffer.
    uint32_t* getPixels() const { return pixels_; }
    CCoord getWidth() const { return width_; }
    CCoord getHeight() const { return height_; }
    CCoord getStride() const { return stride_; }

private:
    void fillDeviceRect(CRect r, const CColor& color); // buffer coordinates, clipped here

    uint32_t* pixels_;
    CCoord width_;
    CCoord height_;
    CCoord stride_;
    CRect clip_; // buffer coordinates
    CPoint offset_;
    CPoint pen_;
    CColor fillColor_ = kWhiteCColor;
    CColor frameColor_ = kBlackCColor;
    CColor fontColor_ = kBlackCColor;
    CCoord lineWidth_ = 1;
};
