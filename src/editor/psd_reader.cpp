#include "editor/psd_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "core/data_files.h"
#include "os/path.h"

namespace psdlite {

namespace {

// A read cursor over the caller's bytes; every read and jump is checked against the size.
class Cursor {
public:
    Cursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    size_t position() const { return pos_; }
    void seek(uint64_t position) {
        if (position > size_) throw error_code{kPsdTruncated};
        pos_ = static_cast<size_t>(position);
    }
    void skip(uint64_t count) { seek(static_cast<uint64_t>(pos_) + count); }
    uint8_t u8() {
        need(1);
        return bytes_[pos_++];
    }
    uint16_t u16() {
        need(2);
        const uint16_t v = static_cast<uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        const uint32_t v = (static_cast<uint32_t>(bytes_[pos_]) << 24) |
                           (static_cast<uint32_t>(bytes_[pos_ + 1]) << 16) |
                           (static_cast<uint32_t>(bytes_[pos_ + 2]) << 8) | bytes_[pos_ + 3];
        pos_ += 4;
        return v;
    }
    int32_t s32() { return static_cast<int32_t>(u32()); }
    const uint8_t* take(size_t count) {
        need(count);
        const uint8_t* p = bytes_ + pos_;
        pos_ += count;
        return p;
    }

private:
    void need(size_t count) const {
        if (count > size_ - pos_) throw error_code{kPsdTruncated};
    }
    const uint8_t* bytes_;
    size_t size_;
    size_t pos_ = 0;
};

// Which byte of the ARGB word channel number k of a layer with `count` channels fills; -1 when the
// channel is read and dropped.
int channelShift(int k, int count) {
    if (count == 3) return k == 0 ? 16 : (k == 1 ? 8 : 0);
    switch (k) {
    case 0: return 24;
    case 1: return 16;
    case 2: return 8;
    case 3: return 0;
    default: return -1;
    }
}

// A layer's pixels start at 0 and each channel fills its own byte of each pixel once: a byte is
// or-ed in, and a 0 needs no writing (most of a skin's layers are transparent runs of 0).
void putByte(PixelImage& image, int x, int y, int shift, uint8_t value) {
    if (shift >= 0) image.row(y)[x] |= static_cast<uint32_t>(value) << shift;
}

void readRawChannel(Cursor& in, PixelImage& image, int shift) {
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = in.take(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) putByte(image, x, y, shift, row[x]);
    }
}

void readPackBitsChannel(Cursor& in, PixelImage& image, int shift, int height) {
    const int w = image.width();
    std::vector<uint16_t> counts(static_cast<size_t>(std::max(height, 0)));
    for (uint16_t& c : counts) c = in.u16();
    for (int y = 0; y < height; ++y) {
        // Each row starts at its own recorded offset, whatever the row before consumed.
        const size_t rowStart = in.position();
        int n = counts[static_cast<size_t>(y)];
        int column = 0;
        while (n > 0 && column < w) {
            const int8_t h = static_cast<int8_t>(in.u8());
            if (h < 0) {
                if (n == 1) break; // the header is the row's last byte
                const uint8_t value = in.u8();
                const int length = 1 - h;
                // A run never writes past its row.
                if (value != 0 && shift >= 0) {
                    uint32_t* row = image.row(y);
                    const uint32_t bits = static_cast<uint32_t>(value) << shift;
                    for (int x = column, end = std::min(column + length, w); x < end; ++x) row[x] |= bits;
                }
                n -= 2;
                column += length;
            } else {
                n -= 1;
                for (int i = 0; i <= h; ++i) {
                    if (n == 0) break;
                    const uint8_t value = in.u8();
                    if (column < w) putByte(image, column, y, shift, value);
                    --n;
                    ++column;
                }
            }
        }
        in.seek(rowStart + counts[static_cast<size_t>(y)]);
    }
}

} // namespace

uint32_t fnv1a(const std::string& text) {
    uint32_t h = 0x811c9dc5u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

int PsdDocument::parse(const uint8_t* bytes, size_t size) {
    layers.clear();
    nameHashes_.clear();
    width = 0;
    height = 0;
    try {
        layers.reserve(2048);
        if (!bytes) size = 0;
        Cursor in(bytes, size);
        in.skip(4 + 2 + 6 + 2); // signature, version, reserved, channel count
        height = in.s32();
        width = in.s32();
        if (in.u16() != 8) throw error_code{kPsdUnsupported};
        if (in.u16() != 3) throw error_code{kPsdUnsupported};
        in.skip(in.u32()); // colour mode data
        in.skip(in.u32()); // image resources

        const uint32_t layerAndMaskLength = in.u32();
        const size_t layerAndMaskStart = in.position();
        const uint32_t layerInfoLength = in.u32();
        const size_t layerInfoStart = in.position();
        int64_t pixelsSoFar = 0;
        if (layerInfoLength > 0) {
            const int16_t signedCount = static_cast<int16_t>(in.u16());
            const int count = signedCount < 0 ? -signedCount : signedCount;
            for (int i = 0; i < count; ++i) {
                const int32_t top = in.s32(), left = in.s32(), bottom = in.s32(), right = in.s32();
                const int channels = in.u16();
                in.skip(6u * static_cast<uint32_t>(channels));
                in.skip(4 + 4 + 4); // blend signature and key; opacity, clipping, flags, filler
                const uint32_t extraLength = in.u32();
                const size_t extraStart = in.position();
                in.skip(in.u32()); // layer mask data
                in.skip(in.u32()); // blending ranges
                const uint8_t nameLength = in.u8();
                const uint8_t* name = in.take(nameLength);
                in.seek(static_cast<uint64_t>(extraStart) + extraLength);

                // Sizes in 64 bits: negative sides and sizes beyond the cap are refused.
                const int64_t w = static_cast<int64_t>(right) - left;
                const int64_t h = static_cast<int64_t>(bottom) - top;
                if (w < 0 || h < 0) throw error_code{kPsdTruncated};
                if (w > kMaxDocumentPixels || h > kMaxDocumentPixels) throw error_code{kPsdTruncated};
                pixelsSoFar += w * h;
                if (pixelsSoFar > kMaxDocumentPixels) throw error_code{kPsdTruncated};
                // The pixels are allocated here, before any channel data is read: a document may not
                // claim more than its bytes could fill, at most 129 pixels (one run) per two bytes.
                if (static_cast<uint64_t>(pixelsSoFar) * 2 / 129 > size) throw error_code{kPsdTruncated};
                PsdLayer layer;
                layer.name.assign(reinterpret_cast<const char*>(name), nameLength);
                layer.left = left;
                layer.top = top;
                layer.image = PixelImage(static_cast<int>(w), static_cast<int>(h), channels);
                layer.channels = channels;
                layers.push_back(std::move(layer));
            }
            if (in.position() & 1u) in.skip(1);
            for (PsdLayer& layer : layers) {
                const int h = layer.image.height();
                for (int k = 0; k < layer.channels; ++k) {
                    const uint16_t compression = in.u16();
                    const int shift = channelShift(k, layer.channels);
                    if (compression == 0)
                        readRawChannel(in, layer.image, shift);
                    else if (compression == 1)
                        readPackBitsChannel(in, layer.image, shift, h);
                    else if (compression == 2 || compression == 3)
                        throw error_code{kPsdUnsupported};
                    // Any other code reads nothing for this channel.
                }
            }
        }
        in.seek(static_cast<uint64_t>(layerInfoStart) + layerInfoLength);
        in.skip(in.u32()); // global layer mask information
        in.seek(static_cast<uint64_t>(layerAndMaskStart) + layerAndMaskLength);
        return kPsdOk;
    } catch (const error_code& e) {
        return e.code;
    } catch (...) {
        return kPsdTruncated;
    }
}

void PsdDocument::loadPath(const std::string& logicalPath) {
    layers.clear();
    nameHashes_.clear();
    FILE* file = os::openFile(logicalPath, "rb");
    if (!file) return;
    std::vector<uint8_t> bytes;
    try {
        long length = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
        if (length > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(length));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
    } catch (...) {
        bytes.clear();
    }
    std::fclose(file);
    parse(bytes.data(), bytes.size());
    normaliseLayerNames();
    // Looked up from now on, possibly by several threads at once when shared: no lookup writes.
    hashLayerNames();
}

std::shared_ptr<const PsdDocument> PsdDocument::shared(const std::string& fileName) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<const PsdDocument>> documents;
    const std::lock_guard<std::mutex> lock(mutex);
    std::weak_ptr<const PsdDocument>& kept = documents[fileName];
    if (std::shared_ptr<const PsdDocument> document = kept.lock()) return document;
    auto document = std::make_shared<PsdDocument>();
    document->load(fileName);
    if (!document->layers.empty()) kept = document;
    return document;
}

void PsdDocument::load(const std::string& fileName) {
    loadPath(moduleFolder() + "/" + kDataFolderName + "/skin/" + fileName);
}

void PsdDocument::normaliseLayerNames() {
    nameHashes_.clear();
    std::string prefix;
    std::vector<size_t> saved;
    for (size_t i = layers.size(); i-- > 0;) {
        PsdLayer& layer = layers[i];
        const size_t copy = layer.name.find(" copy");
        if (copy != std::string::npos) layer.name.resize(copy);
        const bool hasPixels = layer.image.width() != 0 || layer.image.height() != 0;
        if (hasPixels || layer.name.empty()) {
            layer.name = prefix + layer.name;
        } else if (layer.name == "</Layer set>" || layer.name == "</Layer group>") {
            if (saved.empty()) return; // unbalanced: the layers not yet visited keep their names
            prefix.resize(saved.back());
            saved.pop_back();
        } else {
            if (saved.size() >= 255) return;
            saved.push_back(prefix.size());
            const std::string& n = layer.name;
            if (n.size() >= 2 && n.front() == '"' && n.back() == '"') prefix += n.substr(1, n.size() - 2);
        }
    }
}

void PsdDocument::hashLayerNames() const {
    nameHashes_.clear();
    nameHashes_.reserve(layers.size());
    for (size_t i = 0; i < layers.size(); ++i)
        nameHashes_.push_back(uint64_t{fnv1a(layers[i].name)} << 32 | static_cast<uint32_t>(i));
    std::sort(nameHashes_.begin(), nameHashes_.end());
}

const PsdLayer* PsdDocument::findLayer(const std::string& name) const {
    if (nameHashes_.size() != layers.size()) hashLayerNames();
    const uint64_t h = uint64_t{fnv1a(name)} << 32;
    // Layers of one hash follow one another in file order: the first whose name matches wins.
    for (auto at = std::lower_bound(nameHashes_.begin(), nameHashes_.end(), h);
         at != nameHashes_.end() && (*at >> 32) == (h >> 32); ++at) {
        const PsdLayer& layer = layers[static_cast<size_t>(*at & 0xffffffffu)];
        if (layer.name == name) return &layer;
    }
    return nullptr;
}

} // namespace psdlite
