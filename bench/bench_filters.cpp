// Filter-slot benchmarks at 48 kHz. "rtf" is the real-time factor: render time divided by the duration
// of the audio rendered (the library prints this inverted rate with a seconds unit, so "25ms" reads as
// a factor of 0.025).
//
// The kernel cases run what the voices run when all 24 sound: 72 slots, each voice's stage buffer
// (a saw, freshly written for every segment as an oscillator would) passing its three slots in turn,
// in segments of 512 frames. They time the filters alone, so their rtf is the filters' share.
// - BM_FilterLadder4x72: three slots of Ladder "4" per voice.
// - BM_FilterStdSweep72: Std low passes whose cutoff row moves every control step, so every step
//   crossfades between the old and the new coefficients; BM_FilterStdSweepSpread72 the same with a
//   cutoff row of each voice's own.
// - BM_FilterPmDelay72, BM_FilterString72: the two heaviest of the delay-line kinds.
// The engine cases run the whole render with 24 voices of a single-copy WaveShaper:
// - BM_EngineWaveShaper24 with the slots off (arg 0) and three Ladder "4" slots (arg 1): the difference
//   is the filters' share in context.
// - BM_EngineOscBurst: 24 simultaneous note-ons with the Osc kind in all three slots, then the first
//   512-frame segment (every slot copies its sine table on its first step); the time shown is that
//   segment, note-ons included.
// The audio is rendered in the float mode that the plug-in's audio entry sets for every block
// (flush-to-zero and denormals-are-zero: os::ScopedFlushDenormals), as hosts run it.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/filters/filter_slot.h"
#include "engine/synth_engine.h"
#include "os/float_mode.h"

namespace {

constexpr float sampleRate = 48000.0f;
constexpr int segment = 512;
constexpr int voices = 24;

void setRealTimeFactor(benchmark::State& state, int framesPerIteration) {
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(framesPerIteration) / sampleRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 24 voices of three slots each, every voice fed a saw of its own pitch.
struct SlotBank {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    std::vector<std::unique_ptr<FilterSlot>> slots;
    FilterParams params[3];
    std::vector<float> rows = std::vector<float>(static_cast<size_t>(voices) * 3 * 5 * 16, 0.0f);
    std::vector<float> saws = std::vector<float>(static_cast<size_t>(voices) * 2 * segment);
    std::vector<float> stage = std::vector<float>(static_cast<size_t>(voices) * 2 * segment);

    explicit SlotBank(int kind, float subType) {
        engine->setSampleRate(sampleRate);
        for (FilterParams& p : params) {
            p.on = 1.0f;
            p.kind = static_cast<float>(kind);
            p.standard.type = p.ladder.poles = subType;
            p.standard.frequency = p.ladder.frequency = 84.0f;
            p.standard.resonance = p.ladder.resonance = 0.6f;
            p.pmDelay.frequency = 60.0f;
            p.pmDelay.magnitude = 20.0f;
            p.string.frequency = 48.0f;
        }
        for (int i = 0; i < voices * 3; ++i) {
            slots.push_back(std::make_unique<FilterSlot>());
            slots.back()->start(true);
            slots.back()->ensureKindStorage(params[i % 3]);
        }
        for (int v = 0; v < voices; ++v) {
            const double increment = 110.0 * std::pow(2.0, v / 12.0) / sampleRate;
            double phase = 0.0;
            for (int i = 0; i < segment; ++i) {
                const float saw = static_cast<float>(2.0 * phase - 1.0) * 0.3f;
                saws[static_cast<size_t>(v) * 2 * segment + 2 * i] = saw;
                saws[static_cast<size_t>(v) * 2 * segment + 2 * i + 1] = saw;
                phase += increment;
                phase -= std::floor(phase);
            }
        }
    }

    // As the engine renders voices: in groups of the slots' group size (one at a time where it is 0 or
    // 1), each slot index across a group at once.
    void renderSegment() {
        const int size = std::clamp(slots[0]->ladderGroupSize(), 1, 4);
        for (int first = 0; first < voices; first += size) {
            const int n = std::min(size, voices - first);
            FilterSlot* group[4];
            const float* r[4];
            float* x[4];
            for (int g = 0; g < n; ++g) {
                const size_t v = static_cast<size_t>(first + g);
                x[g] = stage.data() + v * 2 * segment;
                std::memcpy(x[g], saws.data() + v * 2 * segment, sizeof(float) * 2 * segment);
            }
            for (int s = 0; s < 3; ++s) {
                for (int g = 0; g < n; ++g) {
                    const size_t v = static_cast<size_t>(first + g);
                    group[g] = slots[v * 3 + static_cast<size_t>(s)].get();
                    r[g] = rows.data() + (v * 3 + static_cast<size_t>(s)) * 80;
                }
                FilterSlot::renderGroup(*engine, params[s], group, r, x, n, segment);
            }
            benchmark::DoNotOptimize(stage.data());
        }
    }
};

void runBank(benchmark::State& state, SlotBank& bank, bool sweep) {
    const os::ScopedFlushDenormals audioMode;
    for (int i = 0; i < 8; ++i) bank.renderSegment();
    int n = 0;
    for (auto _ : state) {
        if (sweep) {
            // A new cutoff row every segment, different at every step: each step crossfades.
            for (size_t r = 0; r < bank.rows.size(); r += 80)
                for (int k = 0; k < 16; ++k)
                    bank.rows[r + k] = 12.0f * std::sin(0.05f * static_cast<float>(n * 16 + k));
            ++n;
        }
        bank.renderSegment();
    }
    setRealTimeFactor(state, segment);
}

void BM_FilterLadder4x72(benchmark::State& state) {
    SlotBank bank(filterKindLadder, 0.0f);
    runBank(state, bank, false);
}
BENCHMARK(BM_FilterLadder4x72);

void BM_FilterStdSweep72(benchmark::State& state) {
    SlotBank bank(filterKindStd, 0.0f);
    runBank(state, bank, true);
}
BENCHMARK(BM_FilterStdSweep72);

// The sweep above with each voice's cutoff row a quarter semitone above the previous voice's (as key
// tracking would set it): no two slots share their coefficients in a step.
void BM_FilterStdSweepSpread72(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    SlotBank bank(filterKindStd, 0.0f);
    for (int i = 0; i < 8; ++i) bank.renderSegment();
    int n = 0;
    for (auto _ : state) {
        for (size_t r = 0; r < bank.rows.size(); r += 80)
            for (int k = 0; k < 16; ++k)
                bank.rows[r + k] = 12.0f * std::sin(0.05f * static_cast<float>(n * 16 + k)) +
                                   0.25f * static_cast<float>(r / 240);
        ++n;
        bank.renderSegment();
    }
    setRealTimeFactor(state, segment);
}
BENCHMARK(BM_FilterStdSweepSpread72);

// Ladder "4" with the cutoff row of the sweep above: every step ramps the coefficients.
void BM_FilterLadderSweep72(benchmark::State& state) {
    SlotBank bank(filterKindLadder, 0.0f);
    runBank(state, bank, true);
}
BENCHMARK(BM_FilterLadderSweep72);

void BM_FilterPmDelay72(benchmark::State& state) {
    SlotBank bank(filterKindPmDelay, 0.0f);
    runBank(state, bank, false);
}
BENCHMARK(BM_FilterPmDelay72);

void BM_FilterString72(benchmark::State& state) {
    SlotBank bank(filterKindString, 0.0f);
    runBank(state, bank, false);
}
BENCHMARK(BM_FilterString72);

void set(SynthEngine& engine, const char* id, const char* value) {
    setBenchParameter(engine, id, value);
}

std::unique_ptr<SynthEngine> waveShaperEngine(const char* filterKind) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(sampleRate);
    set(*engine, "PC", "POLY");
    set(*engine, "O0On", "1");
    set(*engine, "O0S-C", "1");
    set(*engine, "EG0S", "0.7");
    for (int f = 0; f < 3 && filterKind; ++f) {
        char id[16];
        std::snprintf(id, sizeof id, "F%dO", f);
        set(*engine, id, "1");
        std::snprintf(id, sizeof id, "F%dT", f);
        set(*engine, id, filterKind);
        std::snprintf(id, sizeof id, "F%dLF", f);
        set(*engine, id, "84");
        std::snprintf(id, sizeof id, "F%dLR", f);
        set(*engine, id, "0.6");
        std::snprintf(id, sizeof id, "F%dOF", f);
        set(*engine, id, "72");
    }
    return engine;
}

void BM_EngineWaveShaper24(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = waveShaperEngine(state.range(0) ? "Ladder" : nullptr);
    constexpr int frames = 4096;
    std::vector<float> left(frames), right(frames);
    engine->render(left.data(), right.data(), frames, false); // takes the play mode's kill request
    for (int v = 0; v < voices; ++v) engine->midiEvent(0x90, static_cast<uint8_t>(36 + 2 * v), 100);
    engine->render(left.data(), right.data(), frames, false);
    for (auto _ : state) {
        engine->render(left.data(), right.data(), frames, false);
        benchmark::DoNotOptimize(left.data());
    }
    int sounding = 0;
    for (const Voice& v : engine->voices) sounding += v.state == Voice::stateOn ? 1 : 0;
    state.counters["voices"] = sounding;
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_EngineWaveShaper24)->Arg(0)->Arg(1);

void BM_EngineOscBurst(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = waveShaperEngine("Osc");
    std::vector<float> left(segment), right(segment);
    engine->render(left.data(), right.data(), segment, false);
    for (auto _ : state) {
        engine->midiEvent(0xB0, 123, 0); // every voice free again
        engine->render(left.data(), right.data(), segment, false);
        const auto begin = std::chrono::steady_clock::now();
        for (int v = 0; v < voices; ++v) engine->midiEvent(0x90, static_cast<uint8_t>(36 + 2 * v), 100);
        engine->render(left.data(), right.data(), segment, false);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(left.data());
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    int sounding = 0;
    for (const Voice& v : engine->voices) sounding += v.state == Voice::stateOn ? 1 : 0;
    state.counters["voices"] = sounding;
}
BENCHMARK(BM_EngineOscBurst)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
