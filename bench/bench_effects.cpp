// Global-effect benchmarks at 48 kHz. "rtf" is the real-time factor: processing time divided by the
// duration of the audio processed (the library prints this inverted rate with a seconds unit, so
// "4ms" reads as a factor of 0.004).
// - BM_EffectsAllSeven: the seven effects on with their declared settings, in the default order
//   (chorus, phaser, distortion, delay, reverb, limiter, equalizer, every equalizer band on), on a
//   stereo mix in segments of 512 frames.
// - BM_EffectAlone/k: effect k of the chain alone (0 chorus ... 6 equalizer), the same settings.
// - BM_EffectsTailRatio: the same chain fed 60 s of silence after a loud half-second burst; the
//   real-time factor of the tail's first second, of the whole tail and of its last second, measured in the
//   same run. Arg 1 runs under the plug-in's audio-entry float mode (flush-to-zero and
//   denormals-are-zero), arg 0 with the default mode, where only the effects' own flushing acts.
// - BM_EffectsFullPatch: 24 voices of four WaveShaper oscillators with 4 unison copies each, through
//   three Ladder filters and three shapers in series, four voice LFOs and a global LFO in the matrix,
//   and the seven effects; the whole engine render.
// The audio is rendered in the float mode that the plug-in's audio entry sets for every block
// (flush-to-zero and denormals-are-zero: os::ScopedFlushDenormals), as hosts run it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "os/float_mode.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kSegment = 512;

void setRtf(benchmark::State& state, double secondsPerIteration) {
    state.counters["rtf"] = benchmark::Counter(
        secondsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Sets a parameter by ID to an option name or a value in its unit. IDs that this build does not
// declare yet are listed once on stderr, so a figure never hides what it left out.
bool setParam(SynthEngine& engine, const char* id, const char* value) {
    for (Parameter* p : engine.registry->parameters) {
        if (!p || p->id_ != id) continue;
        for (int k = 0; k < p->optionCount(); ++k) {
            if (std::strcmp(p->optionName(k), value) == 0) {
                p->setValue(static_cast<float>(k));
                return true;
            }
        }
        if (p->hasOptions()) break;
        p->setValue(std::strtof(value, nullptr));
        return true;
    }
    std::fprintf(stderr, "bench_effects: %s=%s not declared in this build, skipped\n", id, value);
    return false;
}

void allEffectsOn(SynthEngine& e) {
    for (const char* id :
         {"ChFOn", "PhsOn", "DstOn", "DlyOn", "RevOn", "LimOn", "EqLSOn", "EqPeqOn", "EqHSOn"})
        setParam(e, id, "1");
    setParam(e, "RevPD", "0.05");
}

// The chain in the engine's default order on one segment.
void runChain(SynthEngine& e, float* mix, const float* phaserSpeed, int frames) {
    e.chorus.process(mix, frames);
    e.phaser.process(mix, phaserSpeed, frames);
    e.distortion.process(mix, frames);
    e.delay.process(mix, frames);
    e.reverb.process(mix, frames);
    e.limiter.process(mix, frames);
    e.equalizer.process(mix, frames);
}

// A stereo mix of a few detuned partials with some noise, one second long.
std::vector<float> makeMix() {
    std::vector<float> mix(2 * static_cast<size_t>(kRate));
    uint32_t seed = 7;
    for (size_t i = 0; i < mix.size() / 2; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 0.05f;
        const float t = static_cast<float>(i) / kRate;
        mix[2 * i] =
            0.3f * std::sin(6.2831853f * 220.0f * t) + 0.2f * std::sin(6.2831853f * 331.0f * t) + noise;
        mix[2 * i + 1] =
            0.3f * std::sin(6.2831853f * 221.5f * t) + 0.2f * std::sin(6.2831853f * 440.0f * t) - noise;
    }
    return mix;
}

void BM_EffectsAllSeven(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(kRate);
    allEffectsOn(*engine);
    const std::vector<float> source = makeMix();
    const float speed[controlValues] = {};
    std::vector<float> mix(2 * kSegment);
    size_t offset = 0;
    for (int i = 0; i < 200; ++i) runChain(*engine, mix.data(), speed, kSegment); // lines cleared, warmed
    for (auto _ : state) {
        if (offset + mix.size() > source.size()) offset = 0;
        std::memcpy(mix.data(), source.data() + offset, mix.size() * sizeof(float));
        offset += mix.size();
        runChain(*engine, mix.data(), speed, kSegment);
        benchmark::DoNotOptimize(mix.data());
    }
    setRtf(state, kSegment / kRate);
}
BENCHMARK(BM_EffectsAllSeven);

// One effect alone (its index in the "FxOrder" options), with the same settings as above.
void BM_EffectAlone(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(kRate);
    allEffectsOn(*engine);
    SynthEngine& e = *engine;
    const int effect = static_cast<int>(state.range(0));
    const std::vector<float> source = makeMix();
    const float speed[controlValues] = {};
    std::vector<float> mix(2 * kSegment);
    auto run = [&] {
        switch (effect) {
        case effectChorus: e.chorus.process(mix.data(), kSegment); break;
        case effectPhaser: e.phaser.process(mix.data(), speed, kSegment); break;
        case effectDistortion: e.distortion.process(mix.data(), kSegment); break;
        case effectDelay: e.delay.process(mix.data(), kSegment); break;
        case effectReverb: e.reverb.process(mix.data(), kSegment); break;
        case effectLimiter: e.limiter.process(mix.data(), kSegment); break;
        default: e.equalizer.process(mix.data(), kSegment); break;
        }
    };
    for (int i = 0; i < 200; ++i) run();
    size_t offset = 0;
    for (auto _ : state) {
        if (offset + mix.size() > source.size()) offset = 0;
        std::memcpy(mix.data(), source.data() + offset, mix.size() * sizeof(float));
        offset += mix.size();
        run();
        benchmark::DoNotOptimize(mix.data());
    }
    setRtf(state, kSegment / kRate);
    static const char* const names[] = {"chorus", "phaser",  "distortion", "delay",
                                        "reverb", "limiter", "equalizer"};
    state.SetLabel(names[effect]);
}
BENCHMARK(BM_EffectAlone)->DenseRange(0, 6);

// Both figures of the tail come from one run, so that a change of machine load between two
// benchmarks cannot tilt the comparison: "first" is the real-time factor of the tail's first second,
// "all" that of the whole 60 s, "last" that of its last second, "ratio" all / first (about 1 or below
// when the tail never slows).
void BM_EffectsTailRatio(benchmark::State& state) {
    const bool entryMode = state.range(0) != 0;
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(kRate);
    allEffectsOn(*engine);
    setParam(*engine, "DlyFB", "0.6");
    setParam(*engine, "RevD", "0");
    const std::vector<float> source = makeMix();
    const float speed[controlValues] = {};
    std::vector<float> mix(2 * kSegment);
    const int secondSegments = static_cast<int>(kRate) / kSegment;
    double first = 0.0, all = 0.0, last = 0.0;
    for (auto _ : state) {
        engine->reset(true);
        setParam(*engine, "RevOn", "1");
        std::unique_ptr<os::ScopedFlushDenormals> mode(entryMode ? new os::ScopedFlushDenormals : nullptr);
        for (int s = 0; s < secondSegments / 2; ++s) {
            for (int i = 0; i < 2 * kSegment; ++i) mix[i] = source[2 * kSegment * s + i] * 3.0f;
            runChain(*engine, mix.data(), speed, kSegment);
        }
        const auto start = std::chrono::steady_clock::now();
        auto firstEnd = start, lastStart = start;
        for (int s = 0; s < 60 * secondSegments; ++s) {
            if (s == 59 * secondSegments) lastStart = std::chrono::steady_clock::now();
            std::memset(mix.data(), 0, mix.size() * sizeof(float));
            runChain(*engine, mix.data(), speed, kSegment);
            benchmark::DoNotOptimize(mix.data());
            if (s + 1 == secondSegments) firstEnd = std::chrono::steady_clock::now();
        }
        const auto end = std::chrono::steady_clock::now();
        const double audioSecond = secondSegments * kSegment / kRate;
        first = std::chrono::duration<double>(firstEnd - start).count() / audioSecond;
        all = std::chrono::duration<double>(end - start).count() / (60 * audioSecond);
        last = std::chrono::duration<double>(end - lastStart).count() / audioSecond;
    }
    state.counters["first"] = first;
    state.counters["all"] = all;
    state.counters["last"] = last;
    state.counters["ratio"] = all / first;
}
BENCHMARK(BM_EffectsTailRatio)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EffectsFullPatch(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(kRate);
    SynthEngine& e = *engine;
    setParam(e, "PC", "POLY");
    setParam(e, "VC", "SER");
    for (int o = 0; o < 4; ++o) {
        auto id = [o](const char* suffix) { return "O" + std::to_string(o) + suffix; };
        setParam(e, id("On").c_str(), "1");
        setParam(e, id("Type").c_str(), "Wave");
        setParam(e, id("STG").c_str(), "A");
        setParam(e, id("S-C").c_str(), "4");
        setParam(e, id("Det").c_str(), std::to_string(o * 3).c_str());
        setParam(e, id("Amp").c_str(), "0.2");
    }
    for (int f = 0; f < 3; ++f) {
        auto id = [f](const char* prefix, const char* suffix) { return prefix + std::to_string(f) + suffix; };
        setParam(e, id("F", "O").c_str(), "1");
        setParam(e, id("F", "T").c_str(), "Ladder");
        setParam(e, id("F", "LF").c_str(), std::to_string(70 + 10 * f).c_str());
        setParam(e, id("F", "LR").c_str(), "0.4");
        setParam(e, id("S", "O").c_str(), "1");
        setParam(e, id("S", "S").c_str(), "TanH");
        setParam(e, id("S", "D").c_str(), "0.3");
    }
    // Four voice LFOs and a global one, each driving a destination through the matrix.
    const char* const sources[] = {"LFO0", "LFO1", "LFO2", "LFO3", "LFO100"};
    const char* const targets[] = {"F0-FREQ", "F1-FREQ", "F2-FREQ", "O0-MORPH", "O1-MORPH"};
    for (int k = 0; k < 5; ++k) {
        const std::string slot = "MM" + std::to_string(k);
        const std::string lfo = k < 4 ? "LF" + std::to_string(k) : "LF100";
        setParam(e, (lfo + "F").c_str(), "Sine");
        setParam(e, (slot + "SRC").c_str(), sources[k]);
        setParam(e, (slot + "AMT1").c_str(), "20");
        setParam(e, (slot + "DST1").c_str(), targets[k]);
    }
    setParam(e, "EG0S", "0.7");
    allEffectsOn(e);

    constexpr int frames = 4096;
    std::vector<float> left(frames), right(frames);
    e.render(left.data(), right.data(), frames, false); // takes the play mode's kill request
    for (int v = 0; v < 24; ++v) e.midiEvent(0x90, static_cast<uint8_t>(36 + 2 * v), 100);
    e.render(left.data(), right.data(), frames, false); // past the attacks, tables built
    for (auto _ : state) {
        e.render(left.data(), right.data(), frames, false);
        benchmark::DoNotOptimize(left.data());
    }
    int sounding = 0;
    for (const Voice& v : e.voices) sounding += v.state == Voice::stateOn ? 1 : 0;
    state.counters["voices"] = sounding;
    setRtf(state, frames / kRate);
}
BENCHMARK(BM_EffectsFullPatch);

} // namespace
