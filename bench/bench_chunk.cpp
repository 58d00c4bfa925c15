// Program chunk benchmarks: a host restoring a project calls setChunk once per instance, and saving
// one calls getChunk; both run on a whole patch of every declared parameter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "plugin/tolvar_brume.h"

namespace {

std::unique_ptr<tolvar_brume> makePlugin() {
    std::unique_ptr<tolvar_brume> plugin(static_cast<tolvar_brume*>(createEffectInstance(nullptr)));
    // Every parameter away from its declared value, so that each one is written on loading.
    const int32_t n = plugin->getEngine()->registry->size();
    for (int32_t i = 0; i + 1 < n; ++i) {
        const double x = 0.3 + 0.6180339887 * i;
        plugin->setParameter(i, static_cast<float>(x - std::floor(x)));
    }
    return plugin;
}

std::vector<uint8_t> savedChunk(tolvar_brume& plugin) {
    void* data = nullptr;
    const int32_t size = plugin.getChunk(&data, false);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

void BM_SetChunkFullPatch(benchmark::State& state) {
    auto plugin = makePlugin();
    std::vector<uint8_t> bytes = savedChunk(*plugin);
    for (auto _ : state) {
        const int32_t answer = plugin->setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), false);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["parameters"] = plugin->getEngine()->registry->size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SetChunkFullPatch);

void BM_GetChunkFullPatch(benchmark::State& state) {
    auto plugin = makePlugin();
    for (auto _ : state) {
        void* data = nullptr;
        const int32_t size = plugin->getChunk(&data, false);
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_GetChunkFullPatch);

// A hostile chunk: 8 MB of the oldest version with an empty ID list, each 24 bytes of which read as
// one more record.
void BM_SetChunkHostileOldFormat(benchmark::State& state) {
    auto plugin = makePlugin();
    const std::string head = "Quorvandelis####Brume###########Program#########";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.push_back(0);
    bytes.resize(8 << 20, 0);
    for (auto _ : state) {
        const int32_t answer = plugin->setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), false);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SetChunkHostileOldFormat)->Unit(benchmark::kMillisecond);

// A chunk of the oldest version listing 500,000 IDs that no parameter has (6.5 MB).
void BM_SetChunkUnknownTextIds(benchmark::State& state) {
    auto plugin = makePlugin();
    const std::string head = "Quorvandelis####Brume###########Program#########";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    constexpr int kIds = 500000;
    for (int i = 0; i < kIds; ++i) {
        const std::string id = "Unknown parameter " + std::to_string(i % 1000);
        bytes.insert(bytes.end(), id.begin(), id.end());
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.resize(bytes.size() + 24 + 4 * kIds, 0);
    for (auto _ : state) {
        const int32_t answer = plugin->setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), false);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SetChunkUnknownTextIds)->Unit(benchmark::kMillisecond);

} // namespace
