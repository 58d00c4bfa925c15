// What setChunk allocates for hostile chunks: its memory and its number of allocations must stay
// proportional to the input (a small constant times its size, plus what the registry needs), never
// grow with what the input merely claims. Measured by counting operator new, not by the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "core/crc32.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "engine/synth_engine.h"
#include "os/message.h"
#include "plugin/tolvar_brume.h"

namespace {

std::vector<uint8_t> header(const char* version) {
    const std::string h = std::string("Quorvandelis####Brume###") + version + "Program#########";
    return std::vector<uint8_t>(h.begin(), h.end());
}
void appendWord(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t w[4];
    chunk::writeBigEndian32(w, value);
    out.insert(out.end(), w, w + 4);
}
void appendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// The oldest version with an empty ID list: every 24 bytes after it read as one more record.
std::vector<uint8_t> oldEmptyList(size_t size) {
    std::vector<uint8_t> bytes = header("########");
    bytes.push_back(0);
    bytes.resize(size, 0);
    return bytes;
}
// The oldest version with one kept ID and one routing entry: records of 32 bytes.
std::vector<uint8_t> oldRoutedRecords(size_t size) {
    std::vector<uint8_t> bytes = header("########");
    appendText(bytes, "MasterV");
    appendText(bytes, "Mod Matrix O0-PITCH += LFO1");
    appendText(bytes, "");
    while (bytes.size() + 32 <= size) {
        bytes.resize(bytes.size() + 24, 'n');
        appendWord(bytes, 0x3F000000u);
        appendWord(bytes, 0x3F800000u);
    }
    return bytes;
}
// A text-ID version listing unknown IDs, each with its value.
std::vector<uint8_t> unknownIds(const char* version, size_t size) {
    std::vector<uint8_t> bytes = header(version);
    const size_t ids = size / 13;
    for (size_t i = 0; i < ids; ++i) appendText(bytes, "Unknown" + std::to_string(i % 100000));
    appendText(bytes, "");
    bytes.resize(bytes.size() + 24, 0);
    for (size_t i = 0; i < ids; ++i) appendWord(bytes, 0);
    return bytes;
}
std::vector<uint8_t> unknownTextIds(size_t size) {
    return unknownIds("20071202", size);
}
// The same in the oldest version, whose IDs pass through the routing conversion.
std::vector<uint8_t> oldUnknownIds(size_t size) {
    return unknownIds("########", size);
}
// A current chunk whose play mode names an option that does not exist, followed by a dictionary of
// empty texts, each of which explains that value.
std::vector<uint8_t> hugeDictionary(size_t size) {
    std::vector<uint8_t> bytes = header("20080818");
    appendWord(bytes, crc32NoCase("PC")); // the play mode, an option parameter
    appendWord(bytes, 0);
    bytes.resize(bytes.size() + 64, 0);
    appendWord(bytes, crc32NoCase(""));
    appendText(bytes, "CRC-Dictionary");
    const size_t length = size > bytes.size() + 4 ? size - bytes.size() - 4 : 0;
    appendWord(bytes, static_cast<uint32_t>(length));
    bytes.resize(bytes.size() + length, 0);
    return bytes;
}

struct Cost {
    int32_t answer;
    size_t peak;
    size_t count;
};

Cost load(tolvar_brume& plugin, std::vector<uint8_t> bytes) {
    alloc::reset();
    const int32_t answer = plugin.setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    Cost cost{answer, alloc::peakBytes(), alloc::count()};
    os::takeShownMessages();
    return cost;
}

} // namespace

TEST(ChunkMemory, HostileChunksCostInProportionToTheirSize) {
    std::unique_ptr<tolvar_brume> plugin(static_cast<tolvar_brume*>(createEffectInstance(nullptr)));
    ASSERT_TRUE(plugin);
    const struct {
        const char* what;
        std::vector<uint8_t> (*make)(size_t);
        bool records; // the oldest version's records: within 20 MB for 8 MB of input
    } cases[] = {
        {"oldest version, empty ID list", oldEmptyList, true},
        {"oldest version, routed records", oldRoutedRecords, true},
        {"unknown text IDs", unknownTextIds, false},
        {"oldest version, unknown IDs", oldUnknownIds, true},
        // Millions of texts that each explain the unresolved value: the message lists them all.
        {"dictionary of empty texts", hugeDictionary, false},
    };
    constexpr size_t kSmall = 1 << 20;
    constexpr size_t kLarge = 8 << 20;
    for (const auto& c : cases) {
        const Cost small = load(*plugin, c.make(kSmall));
        const Cost large = load(*plugin, c.make(kLarge));
        EXPECT_EQ(small.answer, 1) << c.what;
        EXPECT_EQ(large.answer, 1) << c.what;
        // At most four times the input plus a fixed allowance; old records within 20 MB.
        EXPECT_LE(large.peak, 4 * kLarge + (256 << 10)) << c.what;
        if (c.records) {
            EXPECT_LE(large.peak, size_t(20) << 20) << c.what;
        }
        // Eight times the input costs no more than eight times the memory and a few more
        // allocations (a growing buffer doubles), never one or more per record or listed ID.
        EXPECT_LE(large.peak, 8 * small.peak + (64 << 10)) << c.what;
        EXPECT_LE(large.count, small.count + 32) << c.what;
    }
}

TEST(ChunkMemory, TheLookupIndexIsBuiltOnce) {
    std::unique_ptr<tolvar_brume> plugin(static_cast<tolvar_brume*>(createEffectInstance(nullptr)));
    const ParameterRegistry& registry = *plugin->getEngine()->registry;
    const auto* index = registry.lookup();
    ASSERT_NE(index, nullptr);
    // A chunk of many unknown IDs allocates no index and nothing per ID.
    const Cost many = load(*plugin, unknownTextIds(4 << 20));
    const Cost few = load(*plugin, unknownTextIds(1 << 16));
    EXPECT_EQ(many.answer, 1);
    EXPECT_LE(many.count, few.count + 8);
    EXPECT_EQ(registry.lookup(), index);
}
