// Whole-instance benchmarks at 48 kHz: the factory start preset with every voice held, and the
// resident memory an extra silent instance costs.
//
// "rtf" is the real-time factor (render time / audio time; the library prints the inverted rate with a
// seconds unit, so "20ms" reads as 0.020).
// - BM_StartPresetHeld24Poly: the start preset switched to the polyphonic play mode, 24 notes held
//   (every voice sounding: the five-copy wave shaper, two analog oscillators and noise per voice).
// - BM_StartPresetHeld24Arp: the start preset as it is (arpeggiator), 24 keys held.
// - BM_InstanceMemory: resident memory added by each of eight further instances, built and left silent
//   after one rendered block (counter "MB_per_instance"). Linux only (reads /proc/self/statm).
// The instances load the start preset from the factory data folder beside the benchmark program, as
// the module does; a benchmark stops when the preset did not load, so it never times another patch.
// The audio is rendered in the float mode that the plug-in's audio entry sets for every block
// (flush-to-zero and denormals-are-zero: os::ScopedFlushDenormals), as hosts run it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "os/float_mode.h"
#include "plugin/tolvar_brume.h"

namespace {

constexpr float sampleRate = 48000.0f;
constexpr int blockFrames = 512;

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

void setRealTimeFactor(benchmark::State& state, int framesPerIteration) {
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(framesPerIteration) / sampleRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

Parameter* findParameter(SynthEngine& engine, const char* id) {
    for (Parameter* p : engine.registry->parameters) {
        if (p && p->id_ == id) return p;
    }
    return nullptr;
}

// A plug-in instance holding the start preset; stops the benchmark when the preset is not there.
std::unique_ptr<tolvar_brume> startPresetInstance() {
    auto plugin = std::make_unique<tolvar_brume>(&hostCallback);
    plugin->setSampleRate(sampleRate);
    Parameter* count = findParameter(*plugin->getEngine(), "O0S-C");
    if (!count || count->getValue() != 5.0f) {
        std::fprintf(stderr,
                     "bench_speed: the start preset did not load (no factory data beside the program?)\n");
        std::abort();
    }
    return plugin;
}

void startPresetHeld(benchmark::State& state, bool poly) {
    const os::ScopedFlushDenormals audioMode;
    auto plugin = startPresetInstance();
    SynthEngine& engine = *plugin->getEngine();
    if (poly) {
        Parameter* mode = findParameter(engine, "PC");
        int option = -1;
        for (int k = 0; mode && k < mode->optionCount(); ++k) {
            if (std::strcmp(mode->optionName(k), "POLY") == 0) option = k;
        }
        if (option < 0) std::abort();
        mode->setValue(static_cast<float>(option));
    }
    std::vector<float> left(blockFrames), right(blockFrames);
    engine.render(left.data(), right.data(), blockFrames, false); // takes the play mode's requests
    for (int v = 0; v < 24; ++v) engine.midiEvent(0x90, static_cast<uint8_t>(36 + 2 * v), 100);
    for (int i = 0; i < 16; ++i) engine.render(left.data(), right.data(), blockFrames, false);
    for (auto _ : state) {
        engine.render(left.data(), right.data(), blockFrames, false);
        benchmark::DoNotOptimize(left.data());
    }
    int sounding = 0;
    for (const Voice& v : engine.voices) sounding += v.state == Voice::stateOn ? 1 : 0;
    state.counters["voices"] = sounding;
    setRealTimeFactor(state, blockFrames);
}

void BM_StartPresetHeld24Poly(benchmark::State& state) {
    startPresetHeld(state, true);
}
BENCHMARK(BM_StartPresetHeld24Poly);

void BM_StartPresetHeld24Arp(benchmark::State& state) {
    startPresetHeld(state, false);
}
BENCHMARK(BM_StartPresetHeld24Arp);

#if defined(__linux__)
double residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0.0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * 4096.0;
}

void BM_InstanceMemory(benchmark::State& state) {
    constexpr int extra = 8;
    double perInstance = 0.0;
    for (auto _ : state) {
        auto first = startPresetInstance(); // process-wide tables built
        std::vector<float> left(blockFrames), right(blockFrames);
        first->getEngine()->render(left.data(), right.data(), blockFrames, false);
        const double before = residentBytes();
        std::vector<std::unique_ptr<tolvar_brume>> more;
        for (int i = 0; i < extra; ++i) {
            more.push_back(startPresetInstance());
            more.back()->getEngine()->render(left.data(), right.data(), blockFrames, false);
        }
        perInstance = (residentBytes() - before) / extra;
    }
    state.counters["MB_per_instance"] = perInstance / 1048576.0;
}
BENCHMARK(BM_InstanceMemory)->Iterations(1);
#endif

} // namespace
