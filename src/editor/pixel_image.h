// In-memory pictures and the bitmap fonts cut from the skin's font layers.
//
// A PixelImage holds 32-bit ARGB words (blue in the lowest byte, alpha in the highest; straight,
// not premultiplied), row by row without gaps. Skin layers arrive as such images, labels are
// written into background images, and several controls render their faces into one before it
// becomes a kit bitmap.
//
// A glyph set is cut from one font layer: glyph 0 is '!', glyph k the character 33 + k, separated
// in the layer by fully transparent columns. Text is drawn with the upper-case glyphs, kerned row
// by row against the previous glyph through the glyphs' left and right transparency profiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Glyph;

class PixelImage {
public:
    PixelImage() = default;
    // An image of width x height pixels, all 0. Negative sizes give an empty image.
    PixelImage(int width, int height, int channels = 4);
    PixelImage(const PixelImage& other);
    PixelImage& operator=(const PixelImage& other);
    PixelImage(PixelImage&&) noexcept = default;
    PixelImage& operator=(PixelImage&&) noexcept = default;
    // An image that shows source's pixels without copying them: a row is copied when it is first
    // written (row, set, fill, any drawing into it), so that a picture that is only read, or written
    // in a few rows, costs no whole copy. data() and releasePixels() make the whole picture the
    // image's own. source must stay alive and unchanged while the image borrows from it.
    static PixelImage borrowing(const PixelImage& source);
    // Whether the image shows source's pixels (in the rows not written).
    bool borrowed() const { return source_ != nullptr; }
    // The rows written while borrowing (height() entries, null where the row is source's; empty
    // when none was written), leaving an empty image.
    std::vector<std::unique_ptr<uint32_t[]>> releaseRows();

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return source_ ? source_->empty() : pixels_.empty(); }
    // All pixels, row by row without gaps (a borrowing image copies them first).
    uint32_t* data() {
        if (source_) copySource();
        return pixels_.data();
    }
    const uint32_t* data() const {
        if (source_) copySource();
        return pixels_.data();
    }
    // The pixel at (x, y); 0 outside the image.
    uint32_t at(int x, int y) const;
    // Writes the pixel at (x, y); nothing outside the image.
    void set(int x, int y, uint32_t argb);
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    uint32_t* row(int y) {
        if (source_) return ownRow(y);
        return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    }
    const uint32_t* row(int y) const {
        if (source_) {
            const size_t at = static_cast<size_t>(y);
            return !rows_.empty() && rows_[at] ? rows_[at].get() : source_->row(y);
        }
        return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    }

    // Hands the pixels over (width() x height() words), leaving an empty image.
    std::vector<uint32_t> releasePixels();

    // Fills the rectangle [left, right) x [top, bottom), clipped to the image.
    void fill(int left, int top, int right, int bottom, uint32_t argb);
    // Copies the part of source at (sx, sy) of size w x h into this image at (dx, dy), clipped to
    // both images, row by row.
    void copyFrom(const PixelImage& source, int sx, int sy, int w, int h, int dx, int dy);

    // Draws text with a glyph set (see the file comment). dark: each glyph pixel darkens the target
    // by its alpha; otherwise it blends its colour in by its alpha. On an opaque target the written
    // pixels stay opaque; on a transparent or translucent one (a face drawn over the panel later) the
    // glyph is laid over it, so its antialiased edges keep their coverage as alpha.
    void drawText(int x, int y, const char* text, const std::vector<Glyph>& glyphs, bool dark);

    int channels = 4; // channel count of the layer the image came from

private:
    // Row y made the image's own (copied from source at its first write).
    uint32_t* ownRow(int y);
    // Makes every pixel the image's own (the borrowed ones copied): a const access may do it too,
    // as it changes where the pixels are kept, not what they are.
    void copySource() const;

    int width_ = 0;
    int height_ = 0;
    mutable std::vector<uint32_t> pixels_;
    // While borrowing: the image shown, and the rows written so far (indexed by row, or empty).
    mutable const PixelImage* source_ = nullptr;
    mutable std::vector<std::unique_ptr<uint32_t[]>> rows_;
};

// One character of a bitmap font: its pixels and, per row, the halved count of transparent
// (alpha at most 1) columns at its left and right edges.
struct Glyph {
    PixelImage image;
    std::vector<int> leftProfile;
    std::vector<int> rightProfile;
};

using GlyphSet = std::vector<Glyph>;

// Rows of a glyph that take part in kerning; taller glyphs are kerned on their first rows only.
constexpr int kKerningRows = 64;
// Pen advance of a space.
constexpr int kSpaceAdvance = 3;

// Cuts every glyph from a font layer, left to right.
GlyphSet buildGlyphSet(const PixelImage& layer);
// Cuts the glyph starting at or after column start; answers the column where it ends (the first
// fully transparent column after it, or the image's width).
int extractGlyph(Glyph& glyph, const PixelImage& image, int start);
// The pen advance of text drawn with the glyph set.
int measureText(const char* text, const GlyphSet& glyphs);
// The text, or, when it is wider than width, as many of its first characters as fit with ".."
// after them (empty when not even one does).
std::string fitText(const std::string& text, const GlyphSet& glyphs, int width);

// The software raster shared by the controls' faces. Pixels outside the image are skipped; written
// pixels get alpha 255.
// A disc: full colour inside radius r, blended over the one-pixel ring outside it.
void fillDisc(PixelImage& image, double cx, double cy, double r, uint32_t argb);
// A capsule from A (radius ra) to B (radius rb), antialiased over one pixel.
void strokeCapsule(PixelImage& image, double ax, double ay, double ra, double bx, double by, double rb,
                   uint32_t argb);
// A soft shadow along A-B: darker inside the inner radius, fading out to the outer one.
void shadeCapsule(PixelImage& image, double ax, double ay, double innerA, double outerA, double bx, double by,
                  double innerB, double outerB);

// Channel helpers of ARGB words.
inline int alphaOf(uint32_t c) {
    return static_cast<int>(c >> 24);
}
inline int redOf(uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
inline int greenOf(uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
inline int blueOf(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
// An ARGB word from channels, each limited to 0..255.
uint32_t makeArgb(int a, int r, int g, int b);
