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
    pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u);
    ++liveBitmaps;
}

CBitmap::CBitmap(CFrame* /*frame*/, CCoord width, CCoord height, std::shared_ptr<const uint32_t> shared)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height), shared_(std::move(shared)) {
    if (!shared_) pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u);
    ++liveBitmaps;
}

CBitmap::~CBitmap() {
    --liveBitmaps;
}

int32_t CBitmap::liveCount() {
    return liveBitmaps.load();
}

uint32_t* CBitmap::getPixels() {
    if (shared_) {
        const uint32_t* shown = shared_.get();
        pixels_.assign(shown, shown + static_cast<size_t>(width_) * static_cast<size_t>(height_));
        shared_.reset();
    }
    return pixels_.data();
}

void CBitmap::setPixels(const uint32_t* argb, CCoord strideWords) {
    if (!argb) return;
    // Shown pixels stay alive until the copy is done: argb may point into them.
    const std::shared_ptr<const uint32_t> shown = std::move(shared_);
    if (shown) pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (CCoord y = 0; y < height_; ++y)
        std::memcpy(pixels_.data() + static_cast<size_t>(y) * width_,
                    argb + static_cast<ptrdiff_t>(y) * strideWords, static_cast<size_t>(width_) * 4);
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) const {
    if (context) context->drawBitmap(*this, dest, offset);
}
