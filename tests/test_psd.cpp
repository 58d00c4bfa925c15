// The PSD reader: layer records, channel order, run-length rows, refusals and truncations, and the
// layer-name normalisation of skin files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/psd_reader.h"
#include "editor/psd_writer.h"

using psdlite::PsdDocument;
using psdlite::PsdWriteLayer;

namespace {

PixelImage solid(int w, int h, uint32_t argb) {
    PixelImage image(w, h);
    image.fill(0, 0, w, h, argb);
    return image;
}

PsdWriteLayer layer(const std::string& name, int left, int top, PixelImage image, int channels = 4,
                    bool packBits = true) {
    PsdWriteLayer l;
    l.name = name;
    l.left = left;
    l.top = top;
    l.image = std::move(image);
    l.channels = channels;
    l.packBits = packBits;
    return l;
}

// A file with one layer of the given size and channel count whose channel data are the raw bytes
// given (compression codes included), for hand-made channel streams.
std::vector<uint8_t> oneLayerFile(int w, int h, int channels, const std::vector<uint8_t>& channelData) {
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    put32(static_cast<uint32_t>(h));
    put32(static_cast<uint32_t>(w));
    put16(8);
    put16(3);
    put32(0);
    put32(0);
    std::vector<uint8_t> info;
    std::swap(out, info);
    put16(1); // one layer
    put32(0), put32(0), put32(static_cast<uint32_t>(h)), put32(static_cast<uint32_t>(w));
    put16(static_cast<uint32_t>(channels));
    for (int k = 0; k < channels; ++k) put16(0), put32(0);
    for (char c : std::string("8BIMnorm")) out.push_back(static_cast<uint8_t>(c));
    put32(0xFF000000u);
    put32(12); // extra data: two empty blocks and the name "L" with its pad
    put32(0), put32(0);
    out.insert(out.end(), {1, 'L', 0, 0});
    out.insert(out.end(), channelData.begin(), channelData.end());
    if (out.size() % 2) out.push_back(0);
    std::vector<uint8_t> layerInfo;
    std::swap(out, layerInfo);
    std::swap(out, info);
    put32(static_cast<uint32_t>(layerInfo.size() + 8));
    put32(static_cast<uint32_t>(layerInfo.size()));
    out.insert(out.end(), layerInfo.begin(), layerInfo.end());
    put32(0);
    return out;
}

} // namespace

TEST(PsdReader, LayerRecordsAndChannelOrder) {
    PixelImage argb(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) argb.set(x, y, makeArgb(255 - x, x * 3, y * 5, x ^ y));
    argb.set(0, 0, 0xFF102040u);
    std::vector<PsdWriteLayer> layers;
    layers.push_back(layer("abc", 20, 10, argb));                             // odd name: pad byte
    layers.push_back(layer("rgb", 1, 2, solid(3, 2, 0xFF112233u), 3, false)); // raw, no transparency
    layers.push_back(layer("empty", 0, 0, PixelImage()));
    const std::vector<uint8_t> bytes = psdlite::writePsd(100, 50, layers);

    PsdDocument doc;
    ASSERT_EQ(doc.parse(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(doc.width, 100);
    EXPECT_EQ(doc.height, 50);
    ASSERT_EQ(doc.layers.size(), 3u); // the writer stores the count negated
    const auto& a = doc.layers[0];
    EXPECT_EQ(a.name, "abc");
    EXPECT_EQ(a.left, 20);
    EXPECT_EQ(a.top, 10);
    EXPECT_EQ(a.image.width(), 40);
    EXPECT_EQ(a.image.height(), 20);
    EXPECT_EQ(a.channels, 4);
    EXPECT_EQ(a.image.at(0, 0), 0xFF102040u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(a.image.at(x, y), argb.at(x, y)) << x << "," << y;
        }
    EXPECT_EQ(doc.layers[1].image.at(2, 1), 0x00112233u); // three channels leave alpha at 0
    EXPECT_EQ(doc.layers[2].image.width(), 0);
    EXPECT_EQ(doc.layers[2].channels, 0);
}

TEST(PsdReader, RunsAndLiteralsStayInTheirRow) {
    struct Case {
        const char* what;
        int width;
        std::vector<uint8_t> channel; // compression code, row counts, rows
        std::vector<uint8_t> alpha;   // expected first-row alpha values
        std::vector<uint8_t> second;  // expected second-row alpha values
    };
    const Case cases[] = {
        {"run and literal",
         6,
         {0, 1, 0, 6, 0, 1, 0xFE, 7, 2, 1, 2, 3, 0, 0},
         {7, 7, 7, 1, 2, 3},
         {0, 0, 0, 0, 0, 0}},
        {"overlong run", 3, {0, 1, 0, 2, 0, 2, 0x81, 9, 0xFF, 4}, {9, 9, 9}, {4, 4, 0}},
        {"overlong literal", 2, {0, 1, 0, 5, 0, 2, 3, 1, 2, 3, 4, 0xFF, 5}, {1, 2}, {5, 5}},
        {"header as the last byte", 3, {0, 1, 0, 1, 0, 2, 0xFE, 0xFF, 6}, {0, 0, 0}, {6, 6, 0}},
        {"unknown compression", 2, {0, 9}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = oneLayerFile(c.width, 2, 1, c.channel);
        PsdDocument doc;
        ASSERT_EQ(doc.parse(bytes.data(), bytes.size()), 0);
        ASSERT_EQ(doc.layers.size(), 1u);
        for (int x = 0; x < c.width; ++x) {
            EXPECT_EQ(alphaOf(doc.layers[0].image.at(x, 0)), c.alpha[static_cast<size_t>(x)]) << x;
            EXPECT_EQ(alphaOf(doc.layers[0].image.at(x, 1)), c.second[static_cast<size_t>(x)]) << x;
        }
    }
}

TEST(PsdReader, RefusalsAndGuards) {
    std::vector<uint8_t> good = psdlite::writePsd(8, 8, {layer("x", 0, 0, solid(2, 2, 0xFFFFFFFFu))});
    auto parse = [](std::vector<uint8_t> bytes, PsdDocument& doc) {
        return doc.parse(bytes.data(), bytes.size());
    };
    PsdDocument doc;
    {
        auto bytes = good;
        bytes[23] = 16; // depth
        EXPECT_EQ(parse(bytes, doc), 1);
        EXPECT_EQ(doc.width, 8);
        EXPECT_TRUE(doc.layers.empty());
        bytes = good;
        bytes[25] = 4; // CMYK
        EXPECT_EQ(parse(bytes, doc), 1);
    }
    // ZIP-compressed channel data.
    EXPECT_EQ(parse(oneLayerFile(2, 1, 1, {0, 2, 0, 0}), doc), 1);
    // Five channels: the fifth is read and dropped.
    EXPECT_EQ(parse(oneLayerFile(1, 1, 5, {0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5}), doc), 0);
    EXPECT_EQ(doc.layers[0].image.at(0, 0), 0x01020304u);
    // A layer rectangle with a negative side, and one beyond the pixel cap.
    auto withRect = [&](int32_t bottom, int32_t right) {
        std::vector<uint8_t> bytes = oneLayerFile(1, 1, 0, {});
        const size_t rect = 26 + 4 + 4 + 8 + 2 + 8; // header, two lengths, count, top and left
        for (int k = 0; k < 4; ++k) {
            bytes[rect + static_cast<size_t>(k)] =
                static_cast<uint8_t>(static_cast<uint32_t>(bottom) >> (24 - 8 * k));
            bytes[rect + 4 + static_cast<size_t>(k)] =
                static_cast<uint8_t>(static_cast<uint32_t>(right) >> (24 - 8 * k));
        }
        return bytes;
    };
    EXPECT_EQ(parse(withRect(1, 1), doc), 0);
    EXPECT_EQ(parse(withRect(-5, 1), doc), 2);
    EXPECT_EQ(parse(withRect(1, -1), doc), 2);
    EXPECT_EQ(parse(withRect(0x7FFFFFFF, 0x7FFFFFFF), doc), 2);
    EXPECT_TRUE(doc.layers.empty());
    // A record claiming more pixels than the file's 94 bytes could fill (129 pixels per two bytes,
    // 6063 here) is refused before they are allocated.
    ASSERT_EQ(withRect(1, 1).size(), 94u);
    EXPECT_EQ(parse(withRect(47, 129), doc), 0);
    EXPECT_EQ(parse(withRect(48, 129), doc), 2);
    EXPECT_EQ(parse(withRect(1000, 1000), doc), 2);
    EXPECT_EQ(doc.parse(nullptr, 0), 2);
}

TEST(PsdReader, EveryTruncationAnswersCleanly) {
    std::vector<PsdWriteLayer> layers;
    layers.push_back(layer("a", 3, 4, solid(5, 3, 0x80FF0000u)));
    layers.push_back(layer("b", 0, 0, solid(4, 2, 0xFF00FF00u), 4, false));
    layers.push_back(layer("c", 1, 1, solid(2, 2, 0xFF0000FFu), 3));
    const std::vector<uint8_t> bytes = psdlite::writePsd(16, 16, layers);
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n)); // exact-size buffer
        PsdDocument doc;
        const int result = doc.parse(cut.data(), cut.size());
        ASSERT_TRUE(result == 0 || result == 2) << n;
        for (const auto& l : doc.layers) ASSERT_LE(l.name.size(), 1u);
    }
    // A cut inside the second record keeps the complete first one.
    PsdDocument doc;
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 134);
    EXPECT_EQ(doc.parse(cut.data(), cut.size()), 2);
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.layers[0].name, "a");
    EXPECT_EQ(doc.layers[0].image.at(0, 0), 0u);
}

TEST(PsdReader, LayerNameNormalisation) {
    const PixelImage px = solid(1, 1, 0xFF000000u);
    std::vector<PsdWriteLayer> layers;
    // Bottom to top: a quoted group "osc2_" holding knob and a nested quoted group "a_" with b;
    // an unquoted group "plain" holding c; a duplicated knob0; a layer without a name.
    layers.push_back(layer("</Layer group>", 0, 0, PixelImage()));
    layers.push_back(layer("knob", 0, 0, px));
    layers.push_back(layer("</Layer set>", 0, 0, PixelImage()));
    layers.push_back(layer("b", 0, 0, px));
    layers.push_back(layer("\"a_\"", 0, 0, PixelImage()));
    layers.push_back(layer("\"osc2_\"", 0, 0, PixelImage()));
    layers.push_back(layer("</Layer group>", 0, 0, PixelImage()));
    layers.push_back(layer("c", 0, 0, px));
    layers.push_back(layer("plain", 0, 0, PixelImage()));
    layers.push_back(layer("knob0 copy 2", 5, 0, px));
    layers.push_back(layer("knob0", 7, 0, px));
    const std::vector<uint8_t> bytes = psdlite::writePsd(8, 8, layers);
    PsdDocument doc;
    ASSERT_EQ(doc.parse(bytes.data(), bytes.size()), 0);
    doc.normaliseLayerNames();
    EXPECT_EQ(doc.layers[1].name, "osc2_knob");
    EXPECT_EQ(doc.layers[3].name, "osc2_a_b");
    EXPECT_EQ(doc.layers[4].name, "\"a_\""); // group layers keep their names
    EXPECT_EQ(doc.layers[7].name, "c");
    ASSERT_NE(doc.findLayer("knob0"), nullptr);
    EXPECT_EQ(doc.findLayer("knob0")->left, 5); // the first in file order wins
    EXPECT_EQ(doc.findLayer("osc2_knob"), &doc.layers[1]);
    EXPECT_EQ(doc.findLayer("knob"), nullptr);
    EXPECT_EQ(doc.findLayer("Knob0"), nullptr);

    // An unbalanced closing marker stops the normalisation: the layers below keep their names.
    std::vector<PsdWriteLayer> unbalanced;
    unbalanced.push_back(layer("x", 0, 0, px));
    unbalanced.push_back(layer("</Layer group>", 0, 0, PixelImage()));
    unbalanced.push_back(layer("y copy", 0, 0, px));
    const std::vector<uint8_t> bytes2 = psdlite::writePsd(8, 8, unbalanced);
    PsdDocument doc2;
    ASSERT_EQ(doc2.parse(bytes2.data(), bytes2.size()), 0);
    doc2.normaliseLayerNames();
    EXPECT_EQ(doc2.layers[2].name, "y");
    EXPECT_EQ(doc2.layers[0].name, "x");
}
