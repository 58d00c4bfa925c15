// Render benchmarks: time SynthEngine::render and report the real-time factor ("rtf": render time
// divided by the duration of the audio rendered; below 1 means faster than real time). The library
// prints this inverted rate with a seconds unit: "417us" reads as 417e-6 s of rendering per second of
// audio, a factor of 0.000417.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/synth_engine.h"

namespace {

constexpr float sampleRate = 44100.0f;

std::unique_ptr<SynthEngine> makeEngine() {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(sampleRate);
    return engine;
}

void setRealTimeFactor(benchmark::State& state, int framesPerIteration) {
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(framesPerIteration) / sampleRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Nothing sounds: the silence shortcut over a long buffer.
void BM_RenderIdle(benchmark::State& state) {
    auto engine = makeEngine();
    const int frames = static_cast<int>(state.range(0));
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        engine->render(left.data(), right.data(), frames, false);
        benchmark::DoNotOptimize(left.data());
    }
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_RenderIdle)->Arg(65536);

// One voice kept on: every segment runs the whole render path (modulation setup, voices, effect
// chain, output writers and the master clip).
void BM_RenderActive(benchmark::State& state) {
    auto engine = makeEngine();
    engine->masterHighPassClipOn = 1.0f;
    const int frames = static_cast<int>(state.range(0));
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        engine->voices[0].state = Voice::stateOn;
        engine->voiceHighWater = 1;
        engine->render(left.data(), right.data(), frames, false);
        benchmark::DoNotOptimize(left.data());
    }
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_RenderActive)->Arg(65536);

// 512 MIDI events spread over one 512-frame block, dispatched the way the plug-in's block processor
// does: render up to the event's frame, then hand the event to the engine.
void BM_RenderDenseEvents(benchmark::State& state) {
    auto engine = makeEngine();
    constexpr int frames = 512;
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            engine->render(left.data() + i, right.data() + i, 1, false);
            const uint8_t note = static_cast<uint8_t>(36 + (i % 48));
            if (i % 2 == 0)
                engine->midiEvent(0x90, note, 100);
            else
                engine->midiEvent(0x80, static_cast<uint8_t>(note - 1), 0);
        }
        benchmark::DoNotOptimize(left.data());
    }
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_RenderDenseEvents);

} // namespace

BENCHMARK_MAIN();
