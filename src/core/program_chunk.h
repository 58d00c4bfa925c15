// The byte layout of a program chunk: a 48-byte header, the hashes of the parameter IDs, a
// 64-byte program name, one stored value per parameter, then tagged sections. Every multi-byte
// number is big-endian, so chunks move between hosts and architectures unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

class ParameterRegistry;

namespace chunk {
constexpr char kVendor[] = "Quorvandelis####"; // 16 bytes at offset 0
constexpr char kProduct[] = "Brume###";        // 8 bytes at offset 16
constexpr char kVersion[] = "20080818";        // 8 bytes at offset 24, the version written
constexpr char kKind[] = "Program#########";   // 16 bytes at offset 32
constexpr int32_t kHeaderSize = 48;
constexpr int32_t kNameSize = 64;
constexpr int32_t kSpareBytes = 16000; // room for the sections behind the values

// 116 + 8N: header, N ID hashes, the end word, the name field and N values.
constexpr int32_t baseSize(int32_t parameterCount) {
    return 116 + 8 * parameterCount;
}
// Offset of the 64-byte name field: after the header, the N hashes and the end word.
constexpr int32_t nameOffset(int32_t parameterCount) {
    return kHeaderSize + 4 * parameterCount + 4;
}
// Offset of the value list.
constexpr int32_t valuesOffset(int32_t parameterCount) {
    return 116 + 4 * parameterCount;
}

void writeBigEndian32(uint8_t* at, uint32_t value);
uint32_t readBigEndian32(const uint8_t* at);

// Writes the current-version layout into buffer (baseSize(N) bytes at least): header, the ID
// hashes in registry order, the end word, the name field holding name, and the stored values.
void writeLayout(uint8_t* buffer, const ParameterRegistry& registry, const char* name);
// Rewrites the value list from the parameters' current stored values.
void storeValues(uint8_t* buffer, const ParameterRegistry& registry);
} // namespace chunk
