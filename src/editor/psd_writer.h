// A small writer of layered PSD files, in the subset the skin reader takes: 8 bits per channel, RGB,
// raw or run-length channels. The factory skin generator and the tests write their files with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/pixel_image.h"

namespace psdlite {

struct PsdWriteLayer {
    std::string name;
    int32_t left = 0;
    int32_t top = 0;
    PixelImage image;     // an empty image makes a layer without pixels (a group marker)
    int channels = 4;     // 4: transparency, red, green, blue; 3: red, green, blue
    bool packBits = true; // run-length channels; false writes them raw
};

// Layers in file order (the bottom layer first). A group is written as its closing marker
// ("</Layer group>", no pixels), then its layers, then a pixel-less layer with the group's name.
// The merged image is written as run-length data of `merged` (zero when it is empty or of another
// size than the canvas).
std::vector<uint8_t> writePsd(int32_t width, int32_t height, const std::vector<PsdWriteLayer>& layers,
                              const PixelImage& merged = PixelImage());

// PackBits of one row of bytes.
void packBitsRow(const uint8_t* row, int count, std::vector<uint8_t>& out);

} // namespace psdlite
