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
    // kept alive by the shared pointer and not copied; they are copied the first time they are
    // asked for to be written (the non-const getPixels, setPixels).
    CBitmap(CFrame* frame, CCoord width, CCoord height, std::shared_ptr<const uint32_t> shared);
    ~CBitmap() override;

    CCoord getWidth() const { return width_; }
    CCoord getHeight() const { return height_; }
    // The pixels, row by row without gaps (width x height words).
    uint32_t* getPixels();
    const uint32_t* getPixels() const { return shared_ ? shared_.get() : pixels_.data(); }
    // Copies width x height words from argb, whose rows are strideWords words apart.
    void setPixels(const uint32_t* argb, CCoord strideWords);

    // Blends the part of the bitmap starting at offset into dest (in the context's coordinates);
    // the size drawn is dest's size, limited by the bitmap's edges.
    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint(0, 0)) const;

    // Number of bitmaps alive in the process (tests check that closing a window frees them all).
    static int32_t liveCount();

private:
    CCoord width_;
    CCoord height_;
    std::vector<uint32_t> pixels_;
    std::shared_ptr<const uint32_t> shared_; // the pixels shown, while they are not copied
};
