// Loading a chunk computes every value first and writes each parameter once: the result equals a
// reset to defaults followed by the listed values (the same values, change flags and message), and
// an audio block rendered during the load never sees the defaults in between.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/crc32.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "engine/synth_engine.h"
#include "os/message.h"
#include "plugin/tolvar_brume.h"

namespace {

// The load as two steps, the way it reads: every parameter back to its default, then each listed
// value in order, then the dictionary's report. Current-version chunks only.
int32_t referenceLoad(ParameterRegistry& registry, const std::vector<uint8_t>& bytes, bool force) {
    registry.resetAll(force);
    size_t pos = 48;
    std::vector<uint32_t> ids;
    while (uint32_t id = chunk::readBigEndian32(bytes.data() + pos)) {
        ids.push_back(id);
        pos += 4;
    }
    pos += 4 + 64;
    std::set<uint32_t> unresolved;
    for (uint32_t id : ids) {
        const uint32_t value = chunk::readBigEndian32(bytes.data() + pos);
        pos += 4;
        if (!chunk::findChunkTargetsByCrc(registry, id).apply(registry, value, force))
            unresolved.insert(value);
    }
    std::vector<std::string> dictionary;
    const size_t tag = sizeof chunk::kDictionaryTag;
    if (bytes.size() >= pos + tag + 4 && std::memcmp(bytes.data() + pos, chunk::kDictionaryTag, tag) == 0)
        chunk::readCrcDictionary(dictionary, bytes.data() + pos + tag + 4,
                                 static_cast<int32_t>(chunk::readBigEndian32(bytes.data() + pos + tag)));
    chunk::reportMissingDependencies(unresolved, dictionary);
    return 1;
}

struct Outcome {
    std::vector<uint32_t> values; // bit patterns
    std::vector<uint8_t> flags;   // each parameter's change flag
    std::vector<std::string> messages;
};

Outcome outcome(const ParameterRegistry& registry) {
    Outcome o;
    for (const Parameter* p : registry.parameters) {
        o.values.push_back(floatToBits(p->getValue()));
        o.flags.push_back(p->dirty ? p->dirty->exchange(0) : 0);
    }
    o.messages = os::takeShownMessages();
    return o;
}

void clearFlags(const ParameterRegistry& registry) {
    for (const Parameter* p : registry.parameters)
        if (p->dirty) p->dirty->store(0);
    os::takeShownMessages();
}

// Every parameter moved away from its default, differently for each seed.
void scramble(ParameterRegistry& registry, uint32_t seed) {
    for (size_t i = 0; i < registry.parameters.size(); ++i) {
        const double x = 0.17 * seed + 0.6180339887 * static_cast<double>(i);
        registry.parameters[i]->setNormalized(static_cast<float>(x - std::floor(x)));
    }
}

} // namespace

TEST(ChunkStagedLoad, GivesTheSameValuesFlagsAndMessagesAsAResetThenTheValues) {
    // Engines are large: on the heap.
    const auto source = std::make_unique<SynthEngine>();
    const auto staged = std::make_unique<SynthEngine>();
    const auto reference = std::make_unique<SynthEngine>();
    ParameterRegistry& from = *source->registry;
    // Two parameters writing one float would make the order of writes matter: there are none.
    std::set<const float*> floats;
    for (const Parameter* p : from.parameters) {
        if (!p->value) continue;
        EXPECT_TRUE(floats.insert(p->value).second) << p->id();
    }

    scramble(from, 1);
    std::vector<uint8_t> full = chunk::writeProgram(from, "Full");
    // A chunk listing a few IDs, one twice, an unknown one, and an option value that no longer
    // resolves but that the dictionary names.
    std::vector<uint8_t> partial(full.begin(), full.begin() + 48);
    const Parameter* mode = from.parameters[0];
    for (const Parameter* p : from.parameters)
        if (p->hasOptions() && !p->isPermutation && !p->isGlobal) {
            mode = p;
            break;
        }
    const uint32_t ids[] = {from.parameters[3]->idCrc, mode->idCrc, 0x12345678u, from.parameters[3]->idCrc};
    const uint32_t values[] = {floatToBits(0.25f), crc32NoCase("Vanished"), 7, floatToBits(0.5f)};
    uint8_t word[4];
    for (uint32_t id : ids) {
        chunk::writeBigEndian32(word, id);
        partial.insert(partial.end(), word, word + 4);
    }
    partial.insert(partial.end(), 4 + 64, 0);
    for (uint32_t v : values) {
        chunk::writeBigEndian32(word, v);
        partial.insert(partial.end(), word, word + 4);
    }
    const std::string dictionary =
        std::string("CRC-Dictionary") + '\0' + std::string("\0\0\0\x09", 4) + "Vanished";
    partial.insert(partial.end(), dictionary.begin(), dictionary.end());
    partial.push_back(0);

    for (const auto* bytes : {&full, &partial}) {
        for (bool force : {true, false}) {
            scramble(*staged->registry, 2);
            scramble(*reference->registry, 2);
            clearFlags(*staged->registry);
            uint8_t name[64];
            ASSERT_EQ(chunk::readProgram(*staged->registry, bytes->data(),
                                         static_cast<int32_t>(bytes->size()), force, name),
                      1);
            const Outcome got = outcome(*staged->registry);
            clearFlags(*reference->registry);
            referenceLoad(*reference->registry, *bytes, force);
            const Outcome expected = outcome(*reference->registry);
            EXPECT_EQ(got.values, expected.values) << force;
            EXPECT_EQ(got.flags, expected.flags) << force;
            EXPECT_EQ(got.messages, expected.messages) << force;
            EXPECT_EQ(got.messages.size(), bytes == &partial ? 1u : 0u) << force;
        }
    }
}

TEST(ChunkStagedLoad, ABlockDuringALoadNeverSeesTheDefaults) {
    std::unique_ptr<tolvar_brume> plugin(static_cast<tolvar_brume*>(createEffectInstance(nullptr)));
    const ParameterRegistry& registry = *plugin->getEngine()->registry;
    // A continuous parameter held away from its default, reloaded again and again with that value.
    const Parameter* watched = nullptr;
    for (const Parameter* p : registry.parameters)
        if (!p->hasOptions() && !p->isGlobal && p->value && p->curve == CurveLinear && p->halfRange > 0.0f) {
            watched = p;
            break;
        }
    ASSERT_NE(watched, nullptr);
    const_cast<Parameter*>(watched)->setNormalized(watched->getDefaultNormalized() < 0.5f ? 0.75f : 0.25f);
    const float held = watched->getValue();
    ASSERT_NE(held, watched->defaultValue);
    void* data = nullptr;
    const int32_t size = plugin->getChunk(&data, false);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

    std::atomic<bool> done{false};
    std::atomic<int> sawDefault{0};
    std::thread audio([&] {
        while (!done.load()) {
            const float v = std::atomic_ref<float>(*watched->value).load(std::memory_order_relaxed);
            if (v != held) sawDefault.fetch_add(1);
        }
    });
    for (int i = 0; i < 300; ++i)
        plugin->setChunk(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), false);
    done = true;
    audio.join();
    EXPECT_EQ(sawDefault.load(), 0);
}
