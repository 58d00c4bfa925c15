/*
 * Holds a software ARGB raster and the drawing done on it: per-pixel access, clipped fills and
 * copies, a bitmap font cut from an image strip, and anti-aliased discs and tapered capsules. A
 * PixelImage either owns a flat pixel array or borrows another image; ownRow copies a single
 * borrowed row the first time it is written, and copySource or releasePixels flatten everything
 * back into one array. buildGlyphSet cuts glyphs from one image at its empty columns. runPen
 * applies one spacing rule for both measureText and drawText, so a measured width matches what is
 * drawn.
 */
#include "editor/pixel_image.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/numeric.h"

namespace {

int clampChannel(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Blends colour into the pixel with coverage f (0..1), alpha 255.
uint32_t blend(uint32_t pixel, uint32_t colour, double f) {
    // A linear mix per channel: with f 0.5, a red of 0 mixed towards 200 gives 100. The result is
    // always opaque, whatever either alpha was.
    auto mix = [f](int p, int c) { return saturateToInt(p + (c - p) * f); };
    return makeArgb(255, mix(redOf(pixel), redOf(colour)), mix(greenOf(pixel), greenOf(colour)),
                    mix(blueOf(pixel), blueOf(colour)));
}

// Projection of (px, py) on A-B clamped to 0..1, and the distance to that closest point.
void projectOnSegment(double px, double py, double ax, double ay, double bx, double by, double& t,
                      double& dist) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // A zero-length segment projects to t 0, so the distance is measured from A.
    t = len2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = ax + dx * t - px, cy = ay + dy * t - py;
    dist = std::sqrt(cx * cx + cy * cy);
}

// The pixel box that covers both ends of a capsule with its outer radii, clipped to the image.
void capsuleBox(const PixelImage& image, double ax, double ay, double ra, double bx, double by, double rb,
                int& x0, int& y0, int& x1, int& y1) {
    // Two pixels beyond the larger radius cover the one-pixel anti-aliased rim, and one more on
    // each side covers rounding; e.g. ends at x 10 and 30 with radii 3 and 5 give x from 2 to 38
    // before clipping.
    const double r = std::max(ra, rb) + 2.0;
    x0 = std::max(0, saturateToInt(std::min(ax, bx) - r) - 1);
    y0 = std::max(0, saturateToInt(std::min(ay, by) - r) - 1);
    x1 = std::min(image.width() - 1, saturateToInt(std::max(ax, bx) + r) + 1);
    y1 = std::min(image.height() - 1, saturateToInt(std::max(ay, by) + r) + 1);
}

} // namespace

uint32_t makeArgb(int a, int r, int g, int b) {
    // Each channel is clamped to 0..255 before packing (alpha in the top byte, then red, green,
    // blue), so an out-of-range value saturates instead of spilling into the next channel.
    return (static_cast<uint32_t>(clampChannel(a)) << 24) | (static_cast<uint32_t>(clampChannel(r)) << 16) |
           (static_cast<uint32_t>(clampChannel(g)) << 8) | static_cast<uint32_t>(clampChannel(b));
}

PixelImage::PixelImage(int width, int height, int channelCount) : channels(channelCount) {
    // A zero-sized image is a valid, empty picture.
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    // New pixels are all zero: transparent black.
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
}

PixelImage::PixelImage(const PixelImage& other)
    : channels(other.channels), width_(other.width_), height_(other.height_), pixels_(other.pixels_),
      source_(other.source_) {
    // Owned rows are copied deeply, so writing to the copy never touches this image's rows; the
    // borrowed source is shared by pointer.
    if (other.rows_.empty()) return;
    rows_.resize(other.rows_.size());
    for (size_t y = 0; y < rows_.size(); ++y)
        if (other.rows_[y]) {
            rows_[y].reset(new uint32_t[static_cast<size_t>(width_)]);
            std::copy_n(other.rows_[y].get(), width_, rows_[y].get());
        }
}

PixelImage& PixelImage::operator=(const PixelImage& other) {
    if (this != &other) *this = PixelImage(other);
    return *this;
}

PixelImage PixelImage::borrowing(const PixelImage& source) {
    // Only the source's pointer and size are kept, with no pixels, so the source must outlive this
    // image unless it is flattened first with copySource.
    PixelImage image;
    image.channels = source.channels;
    image.width_ = source.width_;
    image.height_ = source.height_;
    image.source_ = &source;
    return image;
}

uint32_t* PixelImage::ownRow(int y) {
    // The row table is sized on first use, and each row is copied from the source on its first
    // request; later calls return that same copy.
    if (rows_.empty()) rows_.resize(static_cast<size_t>(height_));
    std::unique_ptr<uint32_t[]>& r = rows_[static_cast<size_t>(y)];
    if (!r) {
        r.reset(new uint32_t[static_cast<size_t>(width_)]);
        std::copy_n(source_->row(y), width_, r.get());
    }
    return r.get();
}

void PixelImage::copySource() const {
    // Gathers every row through row(), copied and borrowed alike, into one flat array, after which
    // the image no longer refers to its source.
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y) {
        const uint32_t* r = row(y);
        pixels.insert(pixels.end(), r, r + width_);
    }
    pixels_ = std::move(pixels);
    rows_.clear();
    source_ = nullptr;
}

std::vector<std::unique_ptr<uint32_t[]>> PixelImage::releaseRows() {
    // Only rows already copied by ownRow hold data; the rest are null, or the vector is empty when
    // no row was copied. The image is left empty.
    std::vector<std::unique_ptr<uint32_t[]>> rows = std::move(rows_);
    rows_.clear();
    source_ = nullptr;
    pixels_.clear();
    width_ = 0;
    height_ = 0;
    return rows;
}

std::vector<uint32_t> PixelImage::releasePixels() {
    // A borrowing image is flattened first, so the array returned holds every pixel even when no
    // row was ever copied.
    if (source_) copySource();
    width_ = 0;
    height_ = 0;
    return std::move(pixels_);
}

uint32_t PixelImage::at(int x, int y) const {
    // A read outside the image answers 0, and set drops a write outside it.
    return contains(x, y) ? row(y)[x] : 0u;
}

void PixelImage::set(int x, int y, uint32_t argb) {
    if (contains(x, y)) row(y)[x] = argb;
}

void PixelImage::fill(int left, int top, int right, int bottom, uint32_t argb) {
    // Right and bottom are exclusive and the rectangle is clipped to the image; e.g. fill(1, 1, w
    // - 1, h - 1, c) leaves a one-pixel border. The max with left turns a reversed span into an
    // empty one.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    for (int y = top; y < bottom; ++y) std::fill(row(y) + left, row(y) + std::max(left, right), argb);
}

void PixelImage::copyFrom(const PixelImage& source, int sx, int sy, int w, int h, int dx, int dy) {
    // Clip against the source, then against this image; rows are copied with each image's stride.
    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    if (dx < 0) {
        w += dx;
        sx -= dx;
        dx = 0;
    }
    if (dy < 0) {
        h += dy;
        sy -= dy;
        dy = 0;
    }
    // The size is then cut to what both images still hold from the adjusted origins; nothing is
    // copied when either comes out empty.
    w = std::min({w, source.width() - sx, width_ - dx});
    h = std::min({h, source.height() - sy, height_ - dy});
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; ++y) std::copy_n(source.row(sy + y) + sx, w, row(dy + y) + dx);
}

// ---------------------------------------------------------------------------------------------
// Bitmap fonts

int extractGlyph(Glyph& glyph, const PixelImage& image, int start) {
    const int w = image.width(), h = image.height();
    // A column counts as empty when none of its pixels has any alpha.
    auto columnEmpty = [&](int x) {
        for (int y = 0; y < h; ++y)
            if (alphaOf(image.row(y)[x]) != 0) return false;
        return true;
    };
    // Empty columns from start are skipped, and the following run of non-empty columns is the
    // glyph. end is one past its last column, or the image width when no ink remains, in which
    // case the glyph is zero-wide.
    int first = std::max(start, 0);
    while (first < w && columnEmpty(first)) ++first;
    int end = first;
    while (end < w && !columnEmpty(end)) ++end;

    const int gw = end - first;
    glyph.image = PixelImage(gw, h);
    glyph.leftProfile.assign(static_cast<size_t>(h), 0);
    glyph.rightProfile.assign(static_cast<size_t>(h), 0);
    if (gw > 0) glyph.image.copyFrom(image, first, 0, gw, h, 0, 0);
    for (int y = 0; y < h; ++y) {
        const uint32_t* r = image.row(y) + first;
        int left = 0;
        while (left < gw && alphaOf(r[left]) <= 1) ++left;
        int right = 0;
        while (right < gw && alphaOf(r[gw - 1 - right]) <= 1) ++right;
        glyph.leftProfile[static_cast<size_t>(y)] = left / 2;
        glyph.rightProfile[static_cast<size_t>(y)] = right / 2;
    }
    return end;
}

GlyphSet buildGlyphSet(const PixelImage& layer) {
    GlyphSet glyphs;
    glyphs.reserve(100);
    int column = 0;
    // Glyphs are read left to right in the order runPen indexes them, with glyph 0 standing for
    // '!'; the +1 steps past the empty column that ends each glyph.
    while (column < layer.width()) {
        glyphs.emplace_back();
        column = extractGlyph(glyphs.back(), layer, column) + 1;
    }
    return glyphs;
}

namespace {

// The pen rules shared by drawing and measuring. draw(glyph, x) is called for each glyph with the
// column where the glyph's column 0 lands; answers the final pen advance.
template <typename DrawGlyph> int runPen(int x, const char* text, const GlyphSet& glyphs, DrawGlyph draw) {
    int pen = x;
    if (!text || glyphs.empty()) return 0; // an empty font draws nothing and advances nothing
    int kerning[kKerningRows] = {};
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned c = *p;
        // A space only moves the pen by kSpaceAdvance, and lowercase letters use the uppercase
        // glyphs.
        if (c == ' ') {
            pen += kSpaceAdvance;
            continue;
        }
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        // Bytes below '!' and of 128 or more (tested unsigned) and characters past the font draw '!'.
        size_t index = c < 33u ? 0u : c - 33u;
        if (c >= 128u || index >= glyphs.size()) index = 0;
        const Glyph& glyph = glyphs[index];
        const int gw = glyph.image.width();
        const int rows = std::min(glyph.image.height(), kKerningRows);
        // d is how far this glyph tucks left into the previous one: the smallest sum, over the
        // first kKerningRows rows, of its left gap and the previous glyph's right gap, never more
        // than its width. Sums of 3, 1 and 2 give d 1, so the glyph is drawn one column left of
        // the pen.
        int d = gw;
        for (int i = 0; i < rows; ++i)
            d = std::min(d, glyph.leftProfile[static_cast<size_t>(i)] + kerning[i]);
        draw(glyph, pen - d);
        for (int i = 0; i < rows; ++i) kerning[i] = glyph.rightProfile[static_cast<size_t>(i)];
        // The pen moves past the glyph and one column of spacing, minus the overlap: width 5 with
        // d 1 advances 5.
        pen += gw - d + 1;
    }
    // The advance is relative to x, so measureText (starting at 0) gives the width that drawText
    // covers.
    return pen - x;
}

} // namespace

int measureText(const char* text, const GlyphSet& glyphs) {
    return runPen(0, text, glyphs, [](const Glyph&, int) {});
}

std::string fitText(const std::string& text, const GlyphSet& glyphs, int width) {
    // The text is kept whole when it fits. Otherwise bytes are dropped from its end until the rest
    // plus ".." fits, and an empty string is returned when even ".." alone is too wide.
    if (measureText(text.c_str(), glyphs) <= width) return text;
    std::string shown = text;
    while (!shown.empty() && measureText((shown + "..").c_str(), glyphs) > width) shown.pop_back();
    return shown.empty() ? std::string() : shown + "..";
}

void PixelImage::drawText(int x, int y, const char* text, const GlyphSet& glyphs, bool dark) {
    // gx is where the glyph's column 0 lands. Rows and columns outside the image are skipped one
    // at a time, so text may start before an edge or run past one.
    runPen(x, text, glyphs, [&](const Glyph& glyph, int gx) {
        const PixelImage& g = glyph.image;
        for (int i = 0; i < g.height(); ++i) {
            const int ty = y + i;
            if (ty < 0 || ty >= height_) continue;
            const uint32_t* src = g.row(i);
            uint32_t* dst = row(ty);
            for (int j = 0; j < g.width(); ++j) {
                const int tx = gx + j;
                if (tx < 0 || tx >= width_) continue;
                const int a = alphaOf(src[j]);
                if (a == 0) continue;
                const uint32_t t = dst[tx];
                // Dark mode lays black over the target, colour mode the glyph's colour.
                const uint32_t ink = dark ? 0u : src[j];
                const int ta = alphaOf(t);
                // Over an opaque target, each channel moves towards the ink by the coverage:
                // target 0, ink 255 and a 128 give 128, and the pixel stays opaque.
                if (ta == 255) {
                    auto mix = [a](int target, int glyphChannel) {
                        return (target * 255 + (glyphChannel - target) * a) / 255;
                    };
                    dst[tx] = makeArgb(255, mix(redOf(t), redOf(ink)), mix(greenOf(t), greenOf(ink)),
                                       mix(blueOf(t), blueOf(ink)));
                } else {
                    // A target that is not opaque (a control's face, drawn over the panel later)
                    // keeps the glyph's coverage as alpha, so the edges blend with what lies under
                    // the face instead of with the transparent pixel's colour.
                    const int under = ta * (255 - a);
                    // a is at least 1 here, so oa is at least 255 and the division never divides
                    // by zero. Over a fully transparent target, under is 0, so the pixel takes the
                    // ink's colour with alpha a.
                    const int oa = a * 255 + under; // x 255
                    auto over = [&](int target, int glyphChannel) {
                        return (glyphChannel * a * 255 + target * under) / oa;
                    };
                    dst[tx] = makeArgb(oa / 255, over(redOf(t), redOf(ink)), over(greenOf(t), greenOf(ink)),
                                       over(blueOf(t), blueOf(ink)));
                }
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Software raster

void fillDisc(PixelImage& image, double cx, double cy, double r, uint32_t argb) {
    // The box reaches two pixels past the radius to take in the anti-aliased rim and rounding,
    // then is clipped to the image; pixel centres sit at integer coordinates.
    const int x0 = saturateToInt(cx - r) - 2, x1 = saturateToInt(cx + r) + 2;
    const int y0 = saturateToInt(cy - r) - 2, y1 = saturateToInt(cy + r) + 2;
    for (int y = std::max(y0, 0); y <= std::min(y1, image.height() - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x) {
            const double dist = std::hypot(x - cx, y - cy);
            // Inside r the pixel is set opaque. Within one pixel outside r, coverage falls
            // linearly, e.g. a distance of r + 0.25 blends in 0.75 of the colour.
            if (dist < r)
                image.row(y)[x] = argb | 0xFF000000u;
            else if (dist < r + 1.0)
                image.row(y)[x] = blend(image.row(y)[x], argb, 1.0 - (dist - r));
        }
}

void strokeCapsule(PixelImage& image, double ax, double ay, double ra, double bx, double by, double rb,
                   uint32_t argb) {
    int x0, y0, x1, y1;
    capsuleBox(image, ax, ay, ra, bx, by, rb, x0, y0, x1, y1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double t, dist;
            projectOnSegment(x, y, ax, ay, bx, by, t, dist);
            // The radius tapers linearly from ra at A to rb at B, following the projection's t, so
            // the ends are round caps with those two radii.
            const double radius = ra + (rb - ra) * t;
            if (dist < radius)
                image.row(y)[x] = argb | 0xFF000000u;
            else if (dist <= radius + 1.0)
                image.row(y)[x] = blend(image.row(y)[x], argb, 1.0 - (dist - radius));
        }
}

void shadeCapsule(PixelImage& image, double ax, double ay, double innerA, double outerA, double bx, double by,
                  double innerB, double outerB) {
    int x0, y0, x1, y1;
    capsuleBox(image, ax, ay, std::max(innerA, outerA), bx, by, std::max(innerB, outerB), x0, y0, x1, y1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double t, dist;
            projectOnSegment(x, y, ax, ay, bx, by, t, dist);
            const double inner = innerA + (innerB - innerA) * t;
            const double outer = outerA + (outerB - outerA) * t;
            int scale;
            // The pixels already drawn are darkened, not painted over. Inside the inner radius the
            // scale is 165/256; between inner and outer it rises linearly to 252, about 208
            // halfway. Beyond outer, or wherever outer does not exceed inner, the pixel is left
            // alone.
            if (dist < inner)
                scale = 165;
            else if (dist < outer && outer > inner)
                scale = saturateToInt(252.0 - 87.0 * (1.0 - (dist - inner) / (outer - inner)));
            else
                continue;
            const uint32_t p = image.row(y)[x];
            // Integer scaling truncates: a channel of 200 at scale 165 becomes 128. Alpha is set
            // to 255.
            image.row(y)[x] =
                makeArgb(255, redOf(p) * scale / 256, greenOf(p) * scale / 256, blueOf(p) * scale / 256);
        }
}
