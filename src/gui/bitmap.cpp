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

CBitmap::~CBitmap() {
    --liveBitmaps;
}

int32_t CBitmap::liveCount() {
    return liveBitmaps.load();
}

void CBitmap::setPixels(const uint32_t* argb, CCoord strideWords) {
    if (!argb) return;
    for (CCoord y = 0; y < height_; ++y)
        std::memcpy(pixels_.data() + static_cast<size_t>(y) * width_,
                    argb + static_cast<ptrdiff_t>(y) * strideWords, static_cast<size_t>(width_) * 4);
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) const {
    if (context) context->drawBitmap(*this, dest, offset);
}
