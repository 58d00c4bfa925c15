// Playing a factory preset file through a loaded module, for the tests of the data folder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/program_chunk.h"
#include "plugin_host.h"

// Loads a preset file into a host's loaded module and plays middle C (offline unless another process
// level is given): the peak of the first block of 512 frames at 48 kHz. The module waits for a sample
// map still loading, so a sample-map preset is audible only when the module found its map and could
// read the samples. -1 when the file holds no program or the module refuses it.
inline float firstBlockPeakOfPreset(brume_host::PluginHost& host, const std::filesystem::path& presetFile,
                                    int32_t processLevel = kVstProcessLevelOffline) {
    std::ifstream in(presetFile, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t at = file.find(chunk::kVendor);
    if (at == std::string::npos) return -1.0f;
    const std::vector<uint8_t> preset(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    host.setProcessLevel(processLevel);
    if (!host.isOpen()) host.open();
    host.setSampleRate(48000);
    host.setBlockSize(512);
    host.resume();
    if (host.setChunk(preset, true) != 1) return -1.0f;
    host.sendMidi({{0, 0x90, 60, 110}});
    std::vector<float> left(512), right(512);
    if (!host.processStereo(left.data(), right.data(), 512)) return -1.0f;
    float peak = 0;
    for (float x : left) peak = std::max(peak, std::fabs(x));
    return peak;
}
