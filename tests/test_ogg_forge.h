// Forged Ogg streams for the reader tests: a last page whose granule position claims another length.
#pragma once

#include <cstdint>
#include <string>

// The Ogg page checksum (polynomial 0x04c11db7, no reflection, initial 0).
inline uint32_t oggCrc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Sets the granule position (the stream length a reader believes) of the file's last page, with the
// page's checksum rewritten so that the page still reads as sound.
inline void forgeLastGranule(std::string& file, uint64_t granule) {
    const size_t at = file.rfind("OggS");
    if (at == std::string::npos) return;
    for (int i = 0; i < 8; ++i) file[at + 6 + i] = static_cast<char>((granule >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) file[at + 22 + i] = 0;
    const uint32_t crc = oggCrc(file.substr(at));
    for (int i = 0; i < 4; ++i) file[at + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
}
