// Reader of layered Photoshop (PSD) files, the skin's file format.
//
// Only the subset the skin needs is read: 8 bits per channel, RGB colour, raw or run-length
// (PackBits) channel data. Of each layer the reader keeps its name, position and pixels as ARGB
// words; the merged image, masks, blend modes and effects are passed over.
//
// Malformed input never reads or writes outside its buffers: runs and literals stop at the end
// of their row (their bytes are still consumed), every row of run-length data starts at its own
// recorded offset, layer rectangles with negative sides are refused and pixel counts are capped
// before anything is allocated (at kMaxDocumentPixels, and at what run-length data of the file's
// size could fill, so the memory stays in proportion to the file), and channels past the fourth are
// read and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/pixel_image.h"

namespace psdlite {

// Result codes of PsdDocument::parse.
enum : int {
    kPsdOk = 0,
    kPsdUnsupported = 1, // a depth other than 8 bits, a mode other than RGB, ZIP-compressed data
    kPsdTruncated = 2,   // the data end too early, a length points past the end, an impossible layer
};

// The exception the parser throws internally; parse turns it into its result code.
struct error_code {
    int code;
};

// Pixels a document may hold over all its layers; a larger claim is refused as malformed.
constexpr int64_t kMaxDocumentPixels = int64_t{1} << 25;

struct PsdLayer {
    std::string name;
    int32_t left = 0;
    int32_t top = 0;
    PixelImage image;
    int32_t channels = 0;
};

class PsdDocument {
public:
    PsdDocument() { layers.reserve(1200); }

    // Reads the bytes of a PSD file: 0 on success, else 1 or 2 (see above). Never throws. On an
    // error the document keeps what was read before it.
    int parse(const uint8_t* bytes, size_t size);

    // Reads "<module folder>/tolvar_brume_data/skin/<fileName>" whole, parses it and normalises the
    // layer names. A file that does not open leaves the document without layers.
    void load(const std::string& fileName);
    // The same for a path in the program's logical form.
    void loadPath(const std::string& logicalPath);

    // Turns the raw layer names into the names the panel looks up: " copy" suffixes are cut, and
    // the layers inside a group whose name is written in double quotes get that text as a prefix.
    void normaliseLayerNames();

    // The document of a skin file as load reads it, shared read-only within the process: read at
    // the first request and kept while anyone holds it, so that an editor opened again, or another
    // instance's, finds it decoded. A file that gave no layers (missing, unreadable) is read again at
    // the next request.
    static std::shared_ptr<const PsdDocument> shared(const std::string& fileName);

    // The first layer in file order whose name equals name exactly; null when there is none.
    const PsdLayer* findLayer(const std::string& name) const;

    int32_t width = 0;
    int32_t height = 0;
    std::vector<PsdLayer> layers;

private:
    void hashLayerNames() const;
    // FNV-1a of each layer name (high 32 bits) with the layer's index (low 32 bits), sorted; built
    // at load, or on the first lookup.
    mutable std::vector<uint64_t> nameHashes_;
};

// FNV-1a, 32 bits, of a text.
uint32_t fnv1a(const std::string& text);

} // namespace psdlite
