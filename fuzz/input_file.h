// The file readers' fuzz targets read from a file: the input is written to one temporary file per
// process (named with the process id and the given extension), and its logical path is answered.
// Empty when the file cannot be written.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "os/path.h"

inline std::string writeFuzzInputFile(const uint8_t* data, size_t size, const char* extension) {
    const std::string real = "/tmp/brume_fuzz_" + std::to_string(::getpid()) + extension;
    FILE* f = std::fopen(real.c_str(), "wb");
    if (!f) return std::string();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return os::toLogicalPath(real);
}
