/*
 * Implements CBitmap's three ways of holding pixels: a vector of its own, a block held elsewhere
 * and shown without copying, or that block with some rows put in its place. row reads from
 * whichever applies. getPixels and setPixels turn a shown bitmap into one that owns its pixels
 * through copyShown, after which shared_ and rows_ are empty for good. Every constructor and the
 * destructor update one process-wide atomic count that liveCount reports.
 */
#include "gui/bitmap.h"

#include "gui/draw_context.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {
std::atomic<int32_t> liveBitmaps{0};
}

CBitmap::CBitmap(CFrame* /*frame*/, CCoord width, CCoord height)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u) {
    ++liveBitmaps;
}

CBitmap::CBitmap(CFrame* /*frame*/, CCoord width, CCoord height, std::vector<uint32_t>&& pixels)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height), pixels_(std::move(pixels)) {
    // A shorter vector is padded with 0 (transparent) and a longer one cut, so pixels_ always
    // holds exactly width_ x height_ words.
    pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u);
    ++liveBitmaps;
}

CBitmap::CBitmap(CFrame* /*frame*/, CCoord width, CCoord height, std::shared_ptr<const uint32_t> shared,
                 std::vector<std::unique_ptr<uint32_t[]>> rows)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height), shared_(std::move(shared)),
      rows_(std::move(rows)) {
    // With no shared block, any rows given are dropped and the bitmap starts all transparent.
    if (!shared_) {
        rows_.clear();
        pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u);
    } else if (!rows_.empty()) {
        // rows_ gets one entry per row so row(y) can index it for every y; added entries are null
        // and leave their row shown. An empty rows_ stays empty, which lets the const getPixels
        // hand out the shared block itself.
        rows_.resize(static_cast<size_t>(height_));
    }
    ++liveBitmaps;
}

CBitmap::~CBitmap() {
    --liveBitmaps;
}

int32_t CBitmap::liveCount() {
    return liveBitmaps.load();
}

// The image is built through row(), so replaced rows come out in place of the shared ones. It is
// moved into pixels_ before rows_ and shared_ are released, because row() read from their memory.
void CBitmap::copyShown() const {
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (CCoord y = 0; y < height_; ++y) {
        const uint32_t* r = row(y);
        pixels.insert(pixels.end(), r, r + width_);
    }
    pixels_ = std::move(pixels);
    rows_.clear();
    shared_.reset();
}

uint32_t* CBitmap::getPixels() {
    // Pixels handed out for writing must be the bitmap's own, so a shown bitmap is always copied
    // first.
    if (shared_) copyShown();
    return pixels_.data();
}

const uint32_t* CBitmap::getPixels() const {
    // With no replaced rows the shared block already is the gapless image and needs no copy.
    if (shared_ && rows_.empty()) return shared_.get();
    if (shared_) copyShown();
    return pixels_.data();
}

void CBitmap::setPixels(const uint32_t* argb, CCoord strideWords) {
    if (!argb) return;
    // Shown pixels stay alive until the copy is done: argb may point into them.
    const std::shared_ptr<const uint32_t> shown = std::move(shared_);
    const std::vector<std::unique_ptr<uint32_t[]>> put = std::move(rows_);
    rows_.clear();
    // A shown bitmap had an empty pixels_, which needs its full size here; an owning bitmap
    // already has it.
    if (shown) pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    // Row y copies width_ words (4 bytes each) from argb + y * strideWords.
    for (CCoord y = 0; y < height_; ++y)
        std::memcpy(pixels_.data() + static_cast<size_t>(y) * width_,
                    argb + static_cast<ptrdiff_t>(y) * strideWords, static_cast<size_t>(width_) * 4);
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) const {
    if (context) context->drawBitmap(*this, dest, offset);
}
