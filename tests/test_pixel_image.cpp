// Pixel images and bitmap fonts: glyph cutting, profiles, kerning, text pixels in both modes, and
// the raster's edge values.
#include <gtest/gtest.h>

#include <string>

#include "editor/pixel_image.h"

namespace {

// A font layer of height 4 with the glyphs given as column patterns ('#' opaque white), each glyph a
// list of rows, separated by one empty column.
PixelImage fontLayer(const std::vector<std::vector<std::string>>& glyphs, int height = 4) {
    int width = 0;
    for (const auto& g : glyphs) width += static_cast<int>(g[0].size()) + 1;
    PixelImage image(width, height);
    int x0 = 0;
    for (const auto& g : glyphs) {
        for (size_t y = 0; y < g.size(); ++y)
            for (size_t x = 0; x < g[y].size(); ++x)
                if (g[y][x] == '#') image.set(x0 + static_cast<int>(x), static_cast<int>(y), 0xFFFFFFFFu);
        x0 += static_cast<int>(g[0].size()) + 1;
    }
    return image;
}

} // namespace

TEST(PixelImage, ZeroSizedAndClippedCopies) {
    PixelImage empty(0, 5);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.at(0, 0), 0u);
    empty.fill(-5, -5, 10, 10, 1);
    PixelImage a(4, 3), b(3, 2);
    b.fill(0, 0, 3, 2, 0xFF123456u);
    a.copyFrom(b, 0, 0, 3, 2, 2, 2); // clipped at a's right and bottom
    EXPECT_EQ(a.at(3, 2), 0xFF123456u);
    EXPECT_EQ(a.at(1, 2), 0u);
    a = PixelImage(4, 3);
    a.copyFrom(b, -1, 0, 5, 5, -3, -1); // negative offsets on both sides: b(2, 1) lands at (0, 0)
    EXPECT_EQ(a.at(0, 0), 0xFF123456u);
    EXPECT_EQ(a.at(1, 0), 0u);
    EXPECT_EQ(a.at(0, 1), 0u);
}

TEST(BitmapFont, GlyphsProfilesAndPen) {
    // '!' is a 2-wide block, '"' a 4-wide glyph transparent over its left half in rows 0-1.
    const PixelImage layer = fontLayer({{"##", "##", "##", "##"}, {"  ##", "  ##", "####", "####"}});
    GlyphSet glyphs = buildGlyphSet(layer);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].image.width(), 2);
    EXPECT_EQ(glyphs[1].image.width(), 4);
    EXPECT_EQ(glyphs[1].leftProfile, (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(glyphs[1].rightProfile, (std::vector<int>{0, 0, 0, 0}));

    // Trailing empty columns leave one glyph of width 0 at the end.
    PixelImage padded(layer.width() + 3, 4);
    padded.copyFrom(layer, 0, 0, layer.width(), 4, 0, 0);
    EXPECT_EQ(buildGlyphSet(padded).size(), 3u);
    EXPECT_EQ(buildGlyphSet(padded).back().image.width(), 0);

    EXPECT_EQ(measureText("!", glyphs), 3);   // width + 1
    EXPECT_EQ(measureText("! !", glyphs), 9); // the space adds 3
    EXPECT_EQ(measureText("\"", glyphs), 5);
    // Characters past the font, below '!', and bytes of 128 and above draw glyph 0.
    EXPECT_EQ(measureText("~", glyphs), 3);
    EXPECT_EQ(measureText("\x01", glyphs), 3);
    EXPECT_EQ(measureText("\xC3\xA9", glyphs), 6);
    EXPECT_EQ(measureText(nullptr, glyphs), 0);
    // An empty font draws nothing and advances 0.
    const GlyphSet none;
    PixelImage canvas(10, 4);
    canvas.drawText(0, 0, "ABC", none, false);
    EXPECT_EQ(measureText("ABC", none), 0);
    EXPECT_EQ(canvas.at(0, 0), 0u);
}

TEST(BitmapFont, KerningAgainstThePreviousGlyph) {
    // An L-like glyph open at the right of its lower rows, then one open at the left of its upper
    // rows: in every row the margins add up to at least 1, so the second moves left by 1.
    const PixelImage layer =
        fontLayer({{"####", "####", "##  ", "##  "}, {"  ##", "  ##", "####", "####"}, {"#", "#", "#", "#"}});
    const GlyphSet glyphs = buildGlyphSet(layer);
    EXPECT_EQ(glyphs[0].rightProfile, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(measureText("!\"", glyphs), 5 + 4);
    // A space advances by 3 and keeps the kerning state: the glyph after it is still kerned.
    EXPECT_EQ(measureText("! \"", glyphs), 5 + 3 + 4);
    EXPECT_EQ(measureText("!#", glyphs), 5 + 2);
    PixelImage canvas0(12, 4);
    canvas0.drawText(0, 0, "!\"", glyphs, false);
    EXPECT_EQ(canvas0.at(4, 0), 0u);          // the second glyph starts at pen 5 - 1 = 4
    EXPECT_EQ(canvas0.at(4, 2), 0xFFFFFFFFu); // its full lower rows start there
    EXPECT_EQ(canvas0.at(6, 0), 0xFFFFFFFFu); // its upper rows are opaque from column 2
    // Lower case maps to upper case: 'a' is 'A' (glyph 32), past this font, so glyph 0.
    EXPECT_EQ(measureText("a", glyphs), measureText("A", glyphs));

    // Glyphs taller than the kerning rows are kerned on their first 64 rows only.
    PixelImage tall(3, 70);
    tall.fill(0, 0, 3, 70, 0xFFFFFFFFu);
    const GlyphSet tallGlyphs = buildGlyphSet(tall);
    EXPECT_EQ(measureText("!!!", tallGlyphs), 12);
    PixelImage canvas(20, 70);
    canvas.drawText(0, 0, "!!", tallGlyphs, false);
    EXPECT_EQ(canvas.at(2, 69), 0xFFFFFFFFu);
}

TEST(BitmapFont, TextPixelsInColourAndDarkModes) {
    PixelImage layer(1, 1);
    layer.set(0, 0, makeArgb(128, 200, 100, 0));
    const GlyphSet glyphs = buildGlyphSet(layer);
    PixelImage canvas(3, 1);
    canvas.fill(0, 0, 3, 1, makeArgb(255, 50, 60, 70));
    canvas.drawText(1, 0, "!", glyphs, false);
    // On an opaque target: (target x 255 + (glyph - target) x a) / 255 per channel, alpha 255.
    EXPECT_EQ(canvas.at(1, 0), makeArgb(255, (50 * 255 + 150 * 128) / 255, (60 * 255 + 40 * 128) / 255,
                                        (70 * 255 - 70 * 128) / 255));
    EXPECT_EQ(canvas.at(0, 0), makeArgb(255, 50, 60, 70));
    canvas.drawText(2, 0, "!", glyphs, true);
    EXPECT_EQ(canvas.at(2, 0), makeArgb(255, 50 * 127 / 255, 60 * 127 / 255, 70 * 127 / 255));
    // On a transparent target (a menu's face) the glyph keeps its coverage, in either mode: its
    // edges blend with whatever the face is later drawn over, not with the transparent pixel's
    // colour (which would turn them into dark, opaque blots).
    PixelImage face(2, 1);
    face.fill(0, 0, 2, 1, makeArgb(0, 11, 11, 11));
    face.drawText(0, 0, "!", glyphs, false);
    face.drawText(1, 0, "!", glyphs, true);
    EXPECT_EQ(face.at(0, 0), makeArgb(128, 200, 100, 0));
    EXPECT_EQ(face.at(1, 0), makeArgb(128, 0, 0, 0));
    // A translucent target takes the glyph laid over it.
    PixelImage half(1, 1);
    half.fill(0, 0, 1, 1, makeArgb(128, 0, 0, 255));
    half.drawText(0, 0, "!", glyphs, false);
    EXPECT_EQ(alphaOf(half.at(0, 0)), 128 + 128 * 127 / 255);
    EXPECT_NEAR(redOf(half.at(0, 0)), 200 * 128 / (128 + 128 * 127.0 / 255), 1);
    EXPECT_NEAR(blueOf(half.at(0, 0)), 255 * (128 * 127 / 255.0) / (128 + 128 * 127.0 / 255), 1);
    // Text running past the edges changes only pixels inside the image.
    canvas.drawText(-1, 0, "!!!!!", glyphs, true);
    canvas.drawText(0, -3, "!", glyphs, true);
    SUCCEED();
}

TEST(Raster, EdgeValues) {
    PixelImage image(9, 9);
    fillDisc(image, 4, 4, 2, 0xFF00FF00u);
    EXPECT_EQ(image.at(4, 4), 0xFF00FF00u);
    EXPECT_EQ(image.at(0, 0), 0u);
    EXPECT_EQ(image.at(4, 6), 0xFF00FF00u);      // distance r: blended with f = 1
    EXPECT_EQ(image.at(4, 7), 0u);               // distance r + 1: untouched
    fillDisc(image, -100, -100, 3, 0xFFFFFFFFu); // entirely outside: nothing
    fillDisc(image, 8, 8, 30, 0xFFFF0000u);      // larger than the image: clipped
    EXPECT_EQ(image.at(0, 0), 0xFFFF0000u);

    PixelImage line(10, 3);
    strokeCapsule(line, 1, 1, 0.5, 8, 1, 0.5, 0xFFFFFFFFu);
    EXPECT_EQ(line.at(5, 1), 0xFFFFFFFFu);
    EXPECT_EQ(line.at(5, 0), makeArgb(255, 127, 127, 127)); // dist 1 = radius + 0.5: coverage 0.5

    PixelImage shade(5, 5);
    shade.fill(0, 0, 5, 5, 0xFFFFFFFFu);
    shadeCapsule(shade, 2, 2, 1, 2, 2, 2, 1, 2);
    EXPECT_EQ(redOf(shade.at(2, 2)), 255 * 165 / 256);
    EXPECT_EQ(redOf(shade.at(0, 0)), 255); // outside the outer radius
}
