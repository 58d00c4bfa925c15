// The skin's bitmap fonts, rasterised from DejaVu with FreeType: the glyphs '!' to '`' left to
// right in one layer, one transparent column apart, in the font's colour.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "make_skin.h"

namespace skin {
namespace {

// '!' to '`': the glyph set the panel draws upper-case text with.
constexpr int kFirstGlyph = 33, kLastGlyph = 96;

// The settings for one bitmap font. A glyph's top row in the layer is baseline minus FreeType's
// bitmap_top, so each glyph stands on the same row whatever its size.
struct FontSpec {
    const char* file;
    int pixelSize;
    int height;   // rows of the layer
    int baseline; // the row under the capitals
    uint32_t colour;
};

// Renders '!' to '`' into column images of spec.height rows. It marks their empty columns, then
// joins them left to right into out.layer with one transparent column after each. It answers false
// when the face or any glyph fails to load. The FreeType library stays open for the caller to
// free.
bool rasterise(FT_Library library, const std::string& folder, const FontSpec& spec, Font& out) {
    FT_Face face;
    if (FT_New_Face(library, (folder + "/" + spec.file).c_str(), 0, &face) != 0) return false;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(spec.pixelSize));
    std::vector<PixelImage> glyphs;
    // Only the colour's RGB is kept here, because each pixel's alpha comes from FreeType's
    // coverage; out.colour keeps the whole spec.colour.
    const uint32_t rgb = spec.colour & 0xFFFFFFu;
    for (int c = kFirstGlyph; c <= kLastGlyph; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
            FT_Done_Face(face);
            return false;
        }
        const FT_Bitmap& bm = face->glyph->bitmap;
        // A glyph with an empty bitmap still gets one column, so every character in the range
        // keeps a place in the layer.
        const int w = std::max(1, static_cast<int>(bm.width));
        PixelImage g(w, spec.height);
        // Example: with baseline 8, a glyph whose bitmap_top is 7 starts at row 1.
        const int top = spec.baseline - face->glyph->bitmap_top;
        for (int y = 0; y < static_cast<int>(bm.rows); ++y)
            for (int x = 0; x < static_cast<int>(bm.width); ++x) {
                // Mono bitmaps hold one bit per pixel, highest bit first, scaled to 255. For
                // example, x = 10 reads byte 1, bit 5. Other modes hold one coverage byte per
                // pixel.
                const int a = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                  ? ((bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1) * 255
                                  : bm.buffer[y * bm.pitch + x];
                if (a) g.set(x, top + y, (static_cast<uint32_t>(a) << 24) | rgb);
            }
        // A column without ink inside a glyph (the gap of '"') would split it: mark it with alpha 1,
        // which the kerning profiles still count as transparent.
        for (int x = 0; x < w; ++x) {
            bool ink = false;
            for (int y = 0; y < spec.height; ++y) ink |= alphaOf(g.at(x, y)) != 0;
            // The marker goes on the baseline row, clamped to the last row. For the small font
            // (height 8, baseline 6) that is row 6.
            if (!ink) g.set(x, std::min(spec.baseline, spec.height - 1), 0x01000000u | rgb);
        }
        glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    int width = 0;
    // Each glyph adds its width plus one separator column, so the layer also ends with a
    // transparent column.
    for (const auto& g : glyphs) width += g.width() + 1;
    out.layer = PixelImage(width, spec.height);
    int x = 0;
    for (const auto& g : glyphs) {
        out.layer.copyFrom(g, 0, 0, g.width(), g.height(), x, 0);
        x += g.width() + 1;
    }
    out.glyphs = buildGlyphSet(out.layer);
    out.colour = spec.colour;
    return true;
}

// Upper-cases ASCII letters only; every other byte passes through unchanged.
std::string upperCase(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

// Counts only alpha above 1, so the alpha-1 markers in empty columns are ignored. It answers one
// past the lowest inked row, or 0 when no glyph has ink.
int inkRows(const GlyphSet& glyphs) {
    int rows = 0;
    for (const Glyph& g : glyphs)
        for (int y = 0; y < g.image.height(); ++y)
            for (int x = 0; x < g.image.width(); ++x)
                if (alphaOf(g.image.at(x, y)) > 1) rows = std::max(rows, y + 1);
    return rows;
}

// Opens its own FreeType library and face and frees both before returning. It stores the coverage,
// bearings and 26.6 advance of characters 32 to 126, takes the cap height from 'H', and reads
// kerning pairs. It answers false when a glyph fails to load.
bool Typeface::load(const std::string& path, int pixelSize, uint32_t textColour) {
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    colour = textColour;
    // 95 slots, one for each character from 32 to 126.
    glyphs_.assign(95, Glyph());
    int descent = 0;
    bool ok = true;
    for (int c = 32; c <= 126 && ok; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
            ok = false;
            break;
        }
        const FT_Bitmap& bm = face->glyph->bitmap;
        Glyph& g = glyphs_[static_cast<size_t>(c - 32)];
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.advance = face->glyph->advance.x;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) g.coverage.push_back(bm.buffer[y * bm.pitch + x]);
        // If 'H' fails to load, capHeight_ keeps its earlier value.
        if (c == 'H') capHeight_ = g.top;
        // The depth below the baseline. For example, rows 7 with top 5 gives 2.
        descent = std::max(descent, g.rows - g.top);
    }
    // Only nonzero pairs are stored, keyed by character code, so a missing pair means no
    // adjustment.
    for (int a = 32; a <= 126 && ok && FT_HAS_KERNING(face); ++a)
        for (int b = 32; b <= 126; ++b) {
            FT_Vector k;
            if (FT_Get_Kerning(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(a)),
                               FT_Get_Char_Index(face, static_cast<FT_ULong>(b)), FT_KERNING_UNFITTED,
                               &k) == 0 &&
                k.x != 0)
                kerning_[{a, b}] = k.x;
        }
    // The box: the capitals from its top row, the deepest descender at its bottom.
    height_ = capHeight_ + std::max(0, descent);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

// Lays out the upper-cased text on a 26.6 pen, adding each pair's kerning before the glyph. It
// calls place with the glyph's left pixel and answers the larger of the inked right edge and the
// rounded pen minus one. Bytes outside 32 to 126 are drawn as '?'.
template <typename F> int Typeface::run(const std::string& text, F&& place) const {
    long pen = 0;
    int previous = 0, right = 0;
    for (char ch : upperCase(text)) {
        const int c =
            static_cast<unsigned char>(ch) >= 32 && static_cast<unsigned char>(ch) <= 126 ? ch : '?';
        // previous is 0 before the first character, so the first glyph gets no kerning.
        if (previous)
            if (auto it = kerning_.find({previous, c}); it != kerning_.end()) pen += it->second;
        const Glyph& g = glyphs_[static_cast<size_t>(c - 32)];
        // Adding 32 before the shift rounds half up. For example, pen 200 gives 232 >> 6 = 3, and
        // with left 1, x is 4.
        const int x = static_cast<int>((pen + 32) >> 6) + g.left;
        place(g, x);
        if (g.width > 0) right = std::max(right, x + g.width);
        pen += g.advance;
        previous = c;
    }
    return std::max(right, static_cast<int>((pen + 32) >> 6) - 1);
}

bool Typeface::fits(const std::string& text) const {
    bool within = true;
    run(text, [&](const Glyph& g, int) {
        // A glyph fits if it rises no higher than the cap height and its descender fits in the
        // rows below it.
        within &= g.top <= capHeight_ && g.rows - g.top <= height_ - capHeight_;
    });
    return within;
}

int Typeface::width(const std::string& text) const {
    return run(text, [](const Glyph&, int) {});
}

void Typeface::draw(PixelImage& image, int x0, int y0, const std::string& text) const {
    run(text, [&](const Glyph& g, int gx) {
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int a = g.coverage[static_cast<size_t>(y * g.width + x)];
                // Offsetting by capHeight_ - top puts every glyph's baseline on row capHeight of
                // the box.
                const int px = x0 + gx + x, py = y0 + capHeight_ - g.top + y;
                if (a == 0 || !image.contains(px, py)) continue;
                const uint32_t t = image.at(px, py);
                // Coverage blends the font colour over the pixel; the result is always opaque. For
                // example, a = 128 over black with ink 255 gives 128.
                auto mix = [a](int target, int ink) { return (target * (255 - a) + ink * a) / 255; };
                image.set(px, py,
                          makeArgb(255, mix(redOf(t), redOf(colour)), mix(greenOf(t), greenOf(colour)),
                                   mix(blueOf(t), blueOf(colour))));
            }
    });
}

// One library serves the three bitmap fonts and is freed before the typefaces load, each of which
// opens its own. A failure prints a message and the loop goes on, so every broken font is
// reported.
bool makeFonts(const std::string& folder, Fonts& fonts) {
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return false;
    // The small font writes the envelope display's times (white on the stages' dark colours); the
    // medium one every field's text, dark on the light fields; the big one light.
    const struct {
        Font* font;
        FontSpec spec;
    } specs[] = {
        {&fonts.small, {"DejaVuSansCondensed-Bold.ttf", 8, 8, 6, 0xFFFFFFFFu}},
        {&fonts.medium, {"DejaVuSansCondensed.ttf", 9, 10, 8, kInk}},
        {&fonts.big, {"DejaVuSans-Bold.ttf", 11, 11, 9, kText}},
    };
    bool ok = true;
    for (const auto& s : specs) {
        if (!rasterise(library, folder, s.spec, *s.font)) {
            std::fprintf(stderr, "make_skin: cannot rasterise %s from %s\n", s.spec.file, folder.c_str());
            ok = false;
        }
    }
    FT_Done_FreeType(library);
    const struct {
        Typeface* face;
        const char* file;
        int pixelSize;
        uint32_t colour;
    } faces[] = {
        {&fonts.caption, "DejaVuSansCondensed-Bold.ttf", 8, kText},
        {&fonts.title, "DejaVuSansCondensed-Bold.ttf", 9, kText},
        {&fonts.tabText, "DejaVuSansCondensed.ttf", 9, kText},
        {&fonts.tabSelected, "DejaVuSansCondensed.ttf", 9, kInk},
    };
    for (const auto& f : faces) {
        if (!f.face->load(folder + "/" + f.file, f.pixelSize, f.colour)) {
            std::fprintf(stderr, "make_skin: cannot load %s from %s\n", f.file, folder.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace skin
