/*
 * Serialises layers into a PSD byte vector, in the subset the skin reader takes. writePsd appends
 * the fixed header, then the layer section, then the merged image. The section lengths are first
 * written as zero and overwritten with patch32 once their content is known. Each layer's record
 * comes first; the channel data of all layers follow in the same order, written by writeChannel,
 * which takes one byte of each ARGB pixel and, for run-length channels, packs each row with
 * packBitsRow. Every multi-byte number is big-endian.
 */
#include "editor/psd_writer.h"

#include <algorithm>

namespace psdlite {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// Overwrites four bytes already appended at offset at with v, high byte first; this is how the
// zero placeholders get their final lengths, so at + 4 must lie within out.
void patch32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

// One channel of an image (the byte at shift of every pixel), with its compression code.
void writeChannel(std::vector<uint8_t>& out, const PixelImage& image, int shift, bool packBits) {
    const int w = image.width(), h = image.height();
    std::vector<uint8_t> row(static_cast<size_t>(w));
    auto fillRow = [&](int y) {
        for (int x = 0; x < w; ++x)
            row[static_cast<size_t>(x)] = static_cast<uint8_t>(image.row(y)[x] >> shift);
    };
    // The compression code comes before the rows: 1 for PackBits, 0 for raw bytes, which follow
    // row after row with no counts.
    put16(out, packBits ? 1 : 0);
    if (!packBits) {
        for (int y = 0; y < h; ++y) {
            fillRow(y);
            out.insert(out.end(), row.begin(), row.end());
        }
        return;
    }
    // Every row is packed before any is written, because the 16-bit byte counts of all rows must
    // precede the packed data.
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        fillRow(y);
        packBitsRow(row.data(), w, rows[static_cast<size_t>(y)]);
        put16(out, static_cast<uint32_t>(rows[static_cast<size_t>(y)].size()));
    }
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
}

// Maps the k-th channel written to its shift in an ARGB word. With three channels these are red,
// green, blue (16, 8, 0); otherwise transparency comes first (24), matching the channel ids in the
// layer record.
int shiftOf(int k, int channels) {
    static const int argb[] = {24, 16, 8, 0};
    static const int rgb[] = {16, 8, 0};
    return channels == 3 ? rgb[k] : argb[k];
}

} // namespace

// Runs are written as the header 1 - length followed by the byte, and literals as length - 1
// followed by the bytes, each at most 128 long. For 7 7 7 1 2 3 3 this gives FE 07, then 01 01 02,
// then FF 03.
void packBitsRow(const uint8_t* row, int count, std::vector<uint8_t>& out) {
    int i = 0;
    while (i < count) {
        int run = 1;
        while (i + run < count && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(1 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal up to the next run of at least two equal bytes (or 128 bytes).
        int length = 1;
        // A literal stops just before two equal bytes, so that they can start the next run; from 1
        // 2 3 3 it takes only 1 2.
        while (i + length < count && length < 128 &&
               !(i + length + 1 < count && row[i + length] == row[i + length + 1]))
            ++length;
        out.push_back(static_cast<uint8_t>(length - 1));
        out.insert(out.end(), row + i, row + i + length);
        i += length;
    }
}

std::vector<uint8_t> writePsd(int32_t width, int32_t height, const std::vector<PsdWriteLayer>& layers,
                              const PixelImage& merged) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'8', 'B', 'P', 'S'});
    put16(out, 1);               // version
    out.insert(out.end(), 6, 0); // reserved
    put16(out, 3);               // channels of the merged image
    put32(out, static_cast<uint32_t>(height));
    put32(out, static_cast<uint32_t>(width));
    put16(out, 8); // depth
    put16(out, 3); // RGB
    put32(out, 0); // colour mode data
    put32(out, 0); // image resources

    // The offsets of these placeholders are kept so they can be patched below; each length
    // excludes its own four bytes.
    const size_t lengthAt = out.size();
    put32(out, 0); // layer and mask information, patched below
    const size_t infoAt = out.size();
    put32(out, 0); // layer info, patched below
    // The layer count is written negated as 16 bits; for example, three layers give 0xFFFD.
    put16(out, static_cast<uint32_t>(static_cast<uint16_t>(-static_cast<int16_t>(layers.size()))));
    for (const PsdWriteLayer& layer : layers) {
        // A layer with an empty image declares zero channels, and its rectangle collapses to its
        // top-left corner; group markers are written this way.
        const int channels = layer.image.empty() ? 0 : layer.channels;
        put32(out, static_cast<uint32_t>(layer.top));
        put32(out, static_cast<uint32_t>(layer.left));
        put32(out, static_cast<uint32_t>(layer.top + layer.image.height()));
        put32(out, static_cast<uint32_t>(layer.left + layer.image.width()));
        put16(out, static_cast<uint32_t>(channels));
        for (int k = 0; k < channels; ++k) {
            const int id = channels == 3 ? k : k - 1; // -1 is the transparency channel
            put16(out, static_cast<uint32_t>(static_cast<uint16_t>(id)));
            put32(out, 0); // data length (not needed by the reader)
        }
        out.insert(out.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm'});
        out.insert(out.end(), {255, 0, 0, 0}); // opacity, clipping, flags, filler
        // The extra-data length is patched after the name is written. It counts the two empty
        // length fields and the padded name: for the name bg that is 4 + 4 + 4 = 12.
        const size_t extraAt = out.size();
        put32(out, 0);
        put32(out, 0); // layer mask data
        put32(out, 0); // blending ranges
        const size_t nameLength = std::min<size_t>(layer.name.size(), 255);
        out.push_back(static_cast<uint8_t>(nameLength));
        out.insert(out.end(), layer.name.begin(), layer.name.begin() + static_cast<long>(nameLength));
        // The name, with its length byte, is padded to a multiple of four; names longer than 255
        // bytes are cut.
        for (size_t padded = nameLength + 1; padded % 4 != 0; ++padded) out.push_back(0);
        patch32(out, extraAt, static_cast<uint32_t>(out.size() - extraAt - 4));
    }
    // The channel data follow all the records, in the same layer and channel order the records
    // declared; empty layers declared none and write nothing.
    for (const PsdWriteLayer& layer : layers) {
        if (layer.image.empty()) continue;
        for (int k = 0; k < layer.channels; ++k)
            writeChannel(out, layer.image, shiftOf(k, layer.channels), layer.packBits);
    }
    // The layer info is padded to an even length before its length is patched.
    if ((out.size() - infoAt) % 2) out.push_back(0);
    patch32(out, infoAt, static_cast<uint32_t>(out.size() - infoAt - 4));
    put32(out, 0); // global layer mask information
    patch32(out, lengthAt, static_cast<uint32_t>(out.size() - lengthAt - 4));

    // The merged image: three run-length channels.
    PixelImage composite = merged;
    // A merged image whose size differs from the canvas is replaced by a fresh one of the canvas
    // size, so the rows below cover width by height.
    if (composite.width() != width || composite.height() != height) composite = PixelImage(width, height);
    put16(out, 1);
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> row(static_cast<size_t>(std::max(width, 0)));
    for (int shift : {16, 8, 0})
        for (int y = 0; y < composite.height(); ++y) {
            for (int x = 0; x < width; ++x)
                row[static_cast<size_t>(x)] = static_cast<uint8_t>(composite.row(y)[x] >> shift);
            rows.emplace_back();
            packBitsRow(row.data(), width, rows.back());
        }
    // As in writeChannel, the counts of all rows of the red, green and blue planes, in that order,
    // precede all their data.
    for (const auto& r : rows) put16(out, static_cast<uint32_t>(r.size()));
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

} // namespace psdlite
