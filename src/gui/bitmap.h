// A picture in memory: 32-bit ARGB words with straight alpha, drawn by blending over the target.
#pragma once

#include "gui/gui_types.h"

#include <memory>
#include <vector>

class CDrawContext;
class CFrame;

class CBitmap : public CReferenceCounter {
public:
    // A bitmap of width x height pixels, all 0 (transparent). The frame is accepted for symmetry with
    // the platforms where a bitmap belongs to a window; it may be null. Negative sizes count as 0.
    CBitmap(CFrame* frame, CCoord width, CCoord height);
    // A bitmap that takes pixels over (width x height words, row by row without gaps; a vector of
    // another length is cut or padded with transparent pixels), without clearing or copying them.
    CBitmap(CFrame* frame, CCoord width, CCoord height, std::vector<uint32_t>&& pixels);
    // A bitmap that shows pixels held elsewhere (width x height words, row by row without gaps),
    // kept alive by the shared pointer and not copied, with the rows that rows holds put in their
    // place (width words each; a null entry, or no entries at all, leaves the row shown). The
    // pixels are copied into the bitmap's own the first time they are asked for whole (getPixels)
    // or written (setPixels).
    CBitmap(CFrame* frame, CCoord width, CCoord height, std::shared_ptr<const uint32_t> shared,
            std::vector<std::unique_ptr<uint32_t[]>> rows = {});
    ~CBitmap() override;

    CCoord getWidth() const { return width_; }
    CCoord getHeight() const { return height_; }
    // The pixels, row by row without gaps (width x height words).
    uint32_t* getPixels();
    const uint32_t* getPixels() const;
    // Row y (0 <= y < height), width words: the way to read a bitmap without copying what it shows.
    const uint32_t* row(CCoord y) const {
        const size_t at = static_cast<size_t>(y);
        if (!shared_) return pixels_.data() + at * static_cast<size_t>(width_);
        if (!rows_.empty() && rows_[at]) return rows_[at].get();
        return shared_.get() + at * static_cast<size_t>(width_);
    }
    // Copies width x height words from argb, whose rows are strideWords words apart.
    void setPixels(const uint32_t* argb, CCoord strideWords);

    // Blends the part of the bitmap starting at offset into dest (in the context's coordinates);
    // the size drawn is dest's size, limited by the bitmap's edges.
    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint(0, 0)) const;

    // Number of bitmaps alive in the process (tests check that closing a window frees them all).
    static int32_t liveCount();

private:
    // Makes the shown pixels the bitmap's own: a const access may do it too, as it changes where
    // the pixels are kept, not what they are.
    void copyShown() const;

    CCoord width_;
    CCoord height_;
    mutable std::vector<uint32_t> pixels_;
    // While the pixels are not copied: the pixels shown, and the rows put in their place.
    mutable std::shared_ptr<const uint32_t> shared_;
    mutable std::vector<std::unique_ptr<uint32_t[]>> rows_;
};
