// Render benchmarks: time SynthEngine::render and report the real-time factor ("rtf": render time
// divided by the duration of the audio rendered; below 1 means faster than real time). The library
// prints this inverted rate with a seconds unit: "417us" reads as 417e-6 s of rendering per second of
// audio, a factor of 0.000417.
// The audio is rendered in the float mode that the plug-in's audio entry sets for every block
// (flush-to-zero and denormals-are-zero: os::ScopedFlushDenormals), as hosts run it.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "os/float_mode.h"

namespace {

constexpr float sampleRate = 44100.0f;

std::unique_ptr<SynthEngine> makeEngine() {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(sampleRate);
    return engine;
}

void setRealTimeFactor(benchmark::State& state, int framesPerIteration, float rate = sampleRate) {
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(framesPerIteration) / rate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void set(SynthEngine& engine, const char* id, const char* value) {
    setBenchParameter(engine, id, value);
}

// Nothing sounds: the silence shortcut over a long buffer.
void BM_RenderIdle(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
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
    const os::ScopedFlushDenormals audioMode;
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
    const os::ScopedFlushDenormals audioMode;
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

// Every voice held: 24 notes of a patch whose four oscillators are all Analog (two pulses, two double
// saws, detuned and spread over three octaves), at the sample rate given as the argument.
void BM_RenderAnalog24Voices(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    const float rate = static_cast<float>(state.range(0));
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(rate);
    set(*engine, "PC", "POLY");
    static const char* const kinds[] = {"PWM", "DBLSAW", "PWM", "DBLSAW"};
    static const char* const octaves[] = {"0", "0", "-1", "1"};
    static const char* const detunes[] = {"0", "7", "-5", "3"};
    for (int o = 0; o < 4; ++o) {
        char id[16];
        auto name = [&](const char* suffix) {
            std::snprintf(id, sizeof id, "O%d%s", o, suffix);
            return id;
        };
        set(*engine, name("On"), "1");
        set(*engine, name("Type"), "Analog");
        set(*engine, name("A-T"), kinds[o]);
        set(*engine, name("A-M"), "0.3");
        set(*engine, name("Ocs"), octaves[o]);
        set(*engine, name("Det"), detunes[o]);
        set(*engine, name("Amp"), "0.3");
    }
    set(*engine, "EG0S", "0.7");
    constexpr int frames = 4096;
    std::vector<float> left(frames), right(frames);
    // The first block takes the play mode's kill request; the notes come after it.
    engine->render(left.data(), right.data(), frames, false);
    for (int v = 0; v < 24; ++v) engine->midiEvent(0x90, static_cast<uint8_t>(36 + 2 * v), 100);
    engine->render(left.data(), right.data(), frames, false); // past the attacks
    for (auto _ : state) {
        engine->render(left.data(), right.data(), frames, false);
        benchmark::DoNotOptimize(left.data());
    }
    int sounding = 0;
    for (const Voice& v : engine->voices) sounding += v.state == Voice::stateOn ? 1 : 0;
    state.counters["voices"] = sounding;
    setRealTimeFactor(state, frames, rate);
}
BENCHMARK(BM_RenderAnalog24Voices)->Arg(44100)->Arg(48000);

} // namespace

BENCHMARK_MAIN();
