#include "core/program_chunk.h"

#include <cstring>

#include "core/parameter.h"
#include "core/parameter_registry.h"

namespace chunk {

void writeBigEndian32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t readBigEndian32(const uint8_t* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

void writeLayout(uint8_t* buffer, const ParameterRegistry& registry, const char* name) {
    const int32_t n = registry.size();
    std::memcpy(buffer, kVendor, 16);
    std::memcpy(buffer + 16, kProduct, 8);
    std::memcpy(buffer + 24, kVersion, 8);
    std::memcpy(buffer + 32, kKind, 16);
    for (int32_t i = 0; i < n; ++i)
        writeBigEndian32(buffer + kHeaderSize + 4 * i, registry.parameters[i]->idCrc);
    writeBigEndian32(buffer + kHeaderSize + 4 * n, 0);
    uint8_t* nameField = buffer + nameOffset(n);
    std::memset(nameField, 0, kNameSize);
    if (name) std::strncpy(reinterpret_cast<char*>(nameField), name, kNameSize - 1);
    storeValues(buffer, registry);
}

void storeValues(uint8_t* buffer, const ParameterRegistry& registry) {
    const int32_t n = registry.size();
    uint8_t* values = buffer + valuesOffset(n);
    for (int32_t i = 0; i < n; ++i)
        writeBigEndian32(values + 4 * i, registry.parameters[i]->getStoredValue());
}

} // namespace chunk
