// Helpers for tests of a plug-in instance with or without factory data.
//
// The plug-in loads its start preset from the data folder beside the module when it is built; the
// build places that folder beside the test program too. Tests that need the declared values either
// build the instance under a WithoutFactoryData guard (in-process) or load emptyProgramChunk
// (through a host).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/program_chunk.h"
#include "os/path.h"
#include "plugin_host.h"
#include "test_portable.h"

// Points the module folder at a fresh empty folder (or at the folder given) for the guard's lifetime,
// so that instances built meanwhile find the factory data there, or none. Not nestable.
class ModuleFolderGuard {
public:
    ModuleFolderGuard() {
        real_ = makeTempFolder("brume_module_");
        EXPECT_FALSE(real_.empty());
        os::setModuleDirectoryOverride(os::toLogicalPath(real_));
        forgetModuleFolder();
    }
    ~ModuleFolderGuard() {
        os::setModuleDirectoryOverride(std::string());
        forgetModuleFolder();
        std::error_code ignored;
        if (!real_.empty()) std::filesystem::remove_all(real_, ignored);
    }
    ModuleFolderGuard(const ModuleFolderGuard&) = delete;
    ModuleFolderGuard& operator=(const ModuleFolderGuard&) = delete;

    // The folder's real path.
    const std::string& real() const { return real_; }

private:
    std::string real_;
};

// An instance built under this guard starts with "init" and the declared values.
using WithoutFactoryData = ModuleFolderGuard;

// A current-version program that lists no parameter: loaded with isPreset false it returns every
// parameter, global ones included, to its declared value, and names the program "init".
inline std::vector<uint8_t> emptyProgramChunk() {
    std::vector<uint8_t> bytes(chunk::kHeaderSize + 4 + chunk::kNameSize, 0);
    std::memcpy(bytes.data(), "Quorvandelis####Brume###20080818Program#########", chunk::kHeaderSize);
    std::memcpy(bytes.data() + chunk::kHeaderSize + 4, "init", 4);
    return bytes;
}

// Loads a preset file into a host's loaded module and plays middle C offline: the peak of the first
// block of 512 frames at 48 kHz. The host waits for a sample map still loading, so a sample-map
// preset is audible only when the module found its map and could read the samples. -1 when the
// file holds no program or the module refuses it.
inline float firstBlockPeakOfPreset(brume_host::PluginHost& host, const std::filesystem::path& presetFile) {
    std::ifstream in(presetFile, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t at = file.find(chunk::kVendor);
    if (at == std::string::npos) return -1.0f;
    const std::vector<uint8_t> preset(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    host.setProcessLevel(kVstProcessLevelOffline);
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
