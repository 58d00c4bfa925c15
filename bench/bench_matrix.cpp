// Modulation matrix benchmarks: all 36 slots in use over 24 sounding voices, against the same voices
// with an empty matrix, and the compile alone. The oscillators are off, so a voice's work is its
// modulation (sources, key tracking, matrix entries) plus the routing and amplitude stage. The
// real-time factor ("rtf") is printed as in the render benchmark: render seconds per second of audio.
// The audio is rendered in the float mode that the plug-in's audio entry sets for every block
// (flush-to-zero and denormals-are-zero: os::ScopedFlushDenormals), as hosts run it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "os/float_mode.h"

namespace {

constexpr float sampleRate = 44100.0f;

// Every slot routes a different source to two destinations (voice and global ones), every third one
// scaled by a second source.
void fillMatrix(PatchValues& p) {
    for (int n = 0; n < matrixSlots; ++n) {
        p.matrixSource[n] = static_cast<float>(1 + n % modSourceCount);
        p.matrixAmount1[n] = static_cast<float>(n % 17) - 8.0f;
        p.matrixDestination1[n] = static_cast<float>(1 + (7 * n) % modDestinationCount);
        p.matrixAmount2[n] = static_cast<float>(n % 5) + 1.0f;
        p.matrixDestination2[n] = static_cast<float>(1 + (11 * n + 3) % modDestinationCount);
        p.matrixScaleSource[n] = n % 3 == 0 ? static_cast<float>(1 + (5 * n + 2) % modSourceCount) : 0.0f;
        p.matrixScaleDepth[n] = 90.0f;
    }
    p.matrixDirty.store(1);
}

// 24 held notes with the oscillators off.
std::unique_ptr<SynthEngine> makeEngine(bool withMatrix) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(sampleRate);
    for (OscillatorShared& o : engine->patch.oscillators) o.on = 0.0f;
    if (withMatrix) fillMatrix(engine->patch);
    engine->controllers[1].target = 0.7f;
    for (int k = 0; k < voiceCount; ++k) engine->noteOn(36 + 2 * k, 40 + 3 * k);
    return engine;
}

void renderVoices(benchmark::State& state, bool withMatrix) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = makeEngine(withMatrix);
    const int frames = static_cast<int>(state.range(0));
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        engine->render(left.data(), right.data(), frames, false);
        benchmark::DoNotOptimize(left.data());
    }
    if (engine->voiceHighWater != voiceCount) state.SkipWithError("the voices did not stay on");
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(frames) / sampleRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Matrix36SlotsOver24Voices(benchmark::State& state) {
    renderVoices(state, true);
}
BENCHMARK(BM_Matrix36SlotsOver24Voices)->Arg(65536);

void BM_MatrixEmptyOver24Voices(benchmark::State& state) {
    renderVoices(state, false);
}
BENCHMARK(BM_MatrixEmptyOver24Voices)->Arg(65536);

// The compile of a full matrix, as after a parameter write or a preset load.
void BM_MatrixCompile36Slots(benchmark::State& state) {
    auto engine = std::make_unique<SynthEngine>();
    fillMatrix(engine->patch);
    for (auto _ : state) {
        engine->patch.compileModMatrix();
        benchmark::DoNotOptimize(engine->patch.compiledCount);
    }
}
BENCHMARK(BM_MatrixCompile36Slots);

} // namespace
