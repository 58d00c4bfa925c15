// Fuzz target of the skin's PSD reader: any bytes parse to 0, 1 or 2 without reading or writing
// outside their buffers, and the layer-name normalisation and lookups run on whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "editor/psd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    psdlite::PsdDocument doc;
    const int result = doc.parse(data, size);
    if (result < 0 || result > 2) std::abort();
    doc.normaliseLayerNames();
    for (const psdlite::PsdLayer& layer : doc.layers) {
        if (doc.findLayer(layer.name) == nullptr) std::abort();
        if (layer.image.width() < 0 || layer.image.height() < 0) std::abort();
    }
    return 0;
}
