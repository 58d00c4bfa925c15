// WaveShaper benchmarks at 48 kHz, rendering the oscillators the way the voices call them (the first
// oscillator of a voice writes the stage buffer, the others add) in segments of 512 frames.
//
// "rtf" is the real-time factor: render time divided by the duration of the audio rendered (the library
// prints this inverted rate with a seconds unit, so "120ms" reads as a factor of 0.12).
// - BM_WaveShaperUnison16: the worst case, 24 voices x 4 oscillators x 16 copies (1,536 streams) on
//   steady tables.
// - BM_WaveShaperUnison16Morphing: the same with the morph position swept every segment, so the
//   oscillators crossfade (two table reads per copy) most of the time.
// - BM_WaveShaperPlain: 24 voices of one single-copy oscillator.
// - BM_WaveShaperCopies/n: 24 voices x 4 oscillators of n copies each.
// - BM_WaveShaperFirstNote: one single-copy note right after its block's tables were dropped (the first
//   note of a new shape on a fresh block: level storage allocated, the position's spectrum and the
//   note's level built); the time shown is that first 512-frame call.
// - BM_WaveShaperShapeChange: the same after a shape change (tables rebuilt in place, no allocation).
// - BM_WaveShaperFirstNoteServed: the first note's call as the engine's audio thread makes it, its
//   block's tables served by a builder (the storage worker): the call only asks for the level and
//   plays silence; the build that follows on the builder's thread is not timed (it costs what
//   BM_WaveShaperFirstNote's call costs).
// - BM_WaveShaperUnison16ShapeChange: the worst case's first segment after a shape change on all four
//   blocks (every position and level in use rebuilt).
// The audio is rendered in the float mode that the plug-in's audio entry sets for every block
// (flush-to-zero and denormals-are-zero: os::ScopedFlushDenormals), as hosts run it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "os/float_mode.h"
#include "os/simd.h"
#include "oscillators/morph_table.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/waveshaper_kernel.h"

namespace {

constexpr float sampleRate = 48000.0f;
constexpr int segment = 512;
constexpr int voices = 24;

void setRealTimeFactor(benchmark::State& state, int framesPerIteration) {
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(framesPerIteration) / sampleRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A block as the declaration leaves its shape (counts and gains 1), playing cycle `form` with `copies`
// unison copies and the declared defaults otherwise (drift on, Harmonics at the 21 kHz cap).
void setUpBlock(OscillatorShared& block, float form, int copies) {
    for (float* pair : {block.timeMirror, block.timeWrap, block.ampMirror, block.ampWrap}) {
        pair[0] = 1.0f;
        pair[1] = 1.0f;
    }
    block.ampLowPass[1] = 0.5f;
    block.ampOctave[1] = 0.5f;
    block.on = 1.0f;
    block.hiKey = 127.0f;
    block.form = form;
    block.superCount = static_cast<float>(copies);
}

// voices voices of `oscillators` oscillators each, notes spread over four octaves.
struct Patch {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    std::vector<std::unique_ptr<OscillatorShared>> blocks;
    std::vector<Oscillator> oscillators;
    std::vector<float> mod;
    std::vector<float> stage = std::vector<float>(2 * segment);
    int perVoice;

    Patch(int oscillatorsPerVoice, int copies) : perVoice(oscillatorsPerVoice) {
        engine->setSampleRate(sampleRate);
        for (int n = 0; n < perVoice; ++n) {
            blocks.push_back(std::make_unique<OscillatorShared>());
            setUpBlock(*blocks.back(), static_cast<float>(n), copies);
        }
        oscillators.resize(static_cast<size_t>(voices * perVoice));
        mod.assign(oscillators.size() * oscModRows * oscModRowValues, 0.0f);
        for (int v = 0; v < voices; ++v) {
            for (int n = 0; n < perVoice; ++n) {
                const size_t i = static_cast<size_t>(v * perVoice + n);
                oscillators[i].noteOn(*blocks[static_cast<size_t>(n)], true, 36 + 2 * v, 1.0f);
                float* rows = mod.data() + i * oscModRows * oscModRowValues;
                std::fill(rows + oscModPitch * oscModRowValues, rows + (oscModPitch + 1) * oscModRowValues,
                          static_cast<float>(36 + 2 * v + 7 * n));
            }
        }
    }

    // Sets the morph row of every oscillator.
    void setMorph(float value) {
        for (size_t i = 0; i < oscillators.size(); ++i) {
            float* rows = mod.data() + i * oscModRows * oscModRowValues;
            std::fill(rows + oscModMorph * oscModRowValues, rows + (oscModMorph + 1) * oscModRowValues,
                      value);
        }
    }

    void renderSegment() {
        for (int v = 0; v < voices; ++v) {
            for (int n = 0; n < perVoice; ++n) {
                const size_t i = static_cast<size_t>(v * perVoice + n);
                const float* rows = mod.data() + i * oscModRows * oscModRowValues;
                OscillatorShared& block = *blocks[static_cast<size_t>(n)];
                if (n == 0)
                    oscillators[i].renderWaveShaperWrite(engine->sampleRate, block, rows, stage.data(),
                                                         segment);
                else
                    oscillators[i].renderWaveShaperAdd(engine->sampleRate, block, rows, stage.data(),
                                                       segment);
            }
            benchmark::DoNotOptimize(stage.data());
        }
    }
};

void BM_WaveShaperUnison16(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    Patch patch(4, 16);
    for (int i = 0; i < 8; ++i) patch.renderSegment(); // tables built, crossfades of the start done
    for (auto _ : state) patch.renderSegment();
    setRealTimeFactor(state, segment);
    state.SetLabel(os::simdPathName(os::simdPath()));
}
BENCHMARK(BM_WaveShaperUnison16);

void BM_WaveShaperUnison16Morphing(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    Patch patch(4, 16);
    for (int m = 0; m <= 127; ++m) {
        patch.setMorph(static_cast<float>(m)); // every position's tables built beforehand
        patch.renderSegment();
    }
    int step = 0;
    for (auto _ : state) {
        patch.setMorph(static_cast<float>((step++ * 3) % 128));
        patch.renderSegment();
    }
    setRealTimeFactor(state, segment);
}
BENCHMARK(BM_WaveShaperUnison16Morphing);

void BM_WaveShaperPlain(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    Patch patch(1, 1);
    for (int i = 0; i < 8; ++i) patch.renderSegment();
    for (auto _ : state) patch.renderSegment();
    setRealTimeFactor(state, segment);
}
BENCHMARK(BM_WaveShaperPlain);

// 24 voices x 4 oscillators with the copy count given as the argument (1: single-copy oscillators; 5:
// the start preset's count; 4, 8, 9, 16: around the vector widths).
void BM_WaveShaperCopies(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    Patch patch(4, static_cast<int>(state.range(0)));
    for (int i = 0; i < 8; ++i) patch.renderSegment();
    for (auto _ : state) patch.renderSegment();
    setRealTimeFactor(state, segment);
}
BENCHMARK(BM_WaveShaperCopies)->Arg(1)->Arg(4)->Arg(5)->Arg(8)->Arg(9)->Arg(16);

// Builds a block's levels when told (the storage worker's pass).
class PassBuilder : public MorphTableBuilder {
public:
    bool renderMayBuild() const override { return false; }
    void buildAsked(OscillatorShared&) override {}
};

// The first 512-frame call of one note after the block's tables were dropped (reset: storage freed) or
// invalidated (shape change: rebuilt in place), on a lone block or on one a builder serves.
void firstNote(benchmark::State& state, bool freeStorage, bool served) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(sampleRate);
    OscillatorShared block;
    PassBuilder builder;
    if (served) block.morphTable.serveBy(&builder);
    setUpBlock(block, 0.0f, 1);
    Oscillator oscillator;
    std::vector<float> mod(oscModRows * oscModRowValues, 0.0f);
    std::fill(mod.begin() + oscModPitch * oscModRowValues, mod.begin() + (oscModPitch + 1) * oscModRowValues,
              60.0f);
    std::vector<float> stage(2 * segment);
    int form = 0;
    for (auto _ : state) {
        if (freeStorage) {
            block.morphTable.reset();
            if (served) block.morphTable.buildRequested(block); // frees what the reset dropped
        }
        block.form = static_cast<float>(form++ % 8);
        block.shapeChanged = 1;
        oscillator.noteOn(block, true, 60, 1.0f);
        const auto start = std::chrono::steady_clock::now();
        oscillator.renderWaveShaperWrite(engine->sampleRate, block, mod.data(), stage.data(), segment);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(stage.data());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (served) block.morphTable.buildRequested(block);
    }
}

void BM_WaveShaperFirstNote(benchmark::State& state) {
    firstNote(state, true, false);
}
BENCHMARK(BM_WaveShaperFirstNote)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WaveShaperShapeChange(benchmark::State& state) {
    firstNote(state, false, false);
}
BENCHMARK(BM_WaveShaperShapeChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WaveShaperFirstNoteServed(benchmark::State& state) {
    firstNote(state, true, true);
}
BENCHMARK(BM_WaveShaperFirstNoteServed)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The worst case's first segment after a shape change on all four blocks: every oscillator's position
// and level rebuilt in place (the spike a shape change costs the audio thread), plus the segment itself.
void BM_WaveShaperUnison16ShapeChange(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    Patch patch(4, 16);
    for (int i = 0; i < 8; ++i) patch.renderSegment();
    for (auto _ : state) {
        for (auto& block : patch.blocks) block->shapeChanged = 1;
        const auto start = std::chrono::steady_clock::now();
        patch.renderSegment();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_WaveShaperUnison16ShapeChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
