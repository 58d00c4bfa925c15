// Helpers for tests of a plug-in instance with or without factory data.
//
// The plug-in loads its start preset from the data folder beside the module when it is built; the
// build places that folder beside the test program too. Tests that need the declared values either
// build the instance under a WithoutFactoryData guard (in-process) or load emptyProgramChunk
// (through a host).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/program_chunk.h"
#include "os/path.h"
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
