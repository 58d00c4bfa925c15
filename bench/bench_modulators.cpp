// Modulator and waveshaper benchmarks at 48 kHz, with the real-time factor ("rtf") printed as in the
// render benchmark: render seconds per second of audio.
//
// BM_ModulatedVoices/1 holds 24 voices of a single-copy WaveShaper patch whose two first voice LFOs
// and voice sequencer reach pitch, cutoff and amplitude through the matrix and whose three shapers are
// on; BM_ModulatedVoices/0 is the same patch with the matrix empty and the shapers off. The difference
// of the two is the modulators' and shapers' share. BM_GlobalModulatorsIdle runs the four global LFOs
// (one with its speed row) and the global sequencer segment by segment with no voice sounding.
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

constexpr float rate48k = 48000.0f;

void setRtf(benchmark::State& state, int frames) {
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(frames) / rate48k,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void setParam(SynthEngine& engine, const char* id, const char* value) {
    setBenchParameter(engine, id, value);
}

void BM_ModulatedVoices(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    const bool modulated = state.range(0) != 0;
    auto engine = std::make_unique<SynthEngine>();
    SynthEngine& e = *engine;
    e.setSampleRate(rate48k);
    setParam(e, "PC", "POLY");
    setParam(e, "O0On", "1");
    setParam(e, "O0Type", "Wave");
    setParam(e, "O0S-C", "1");
    setParam(e, "O0Amp", "0.2");
    setParam(e, "EG0S", "0.7");
    if (modulated) {
        setParam(e, "LF0F", "Triangle");
        setParam(e, "LF0PRD", "0.2");
        setParam(e, "LF1F", "Random Smooth");
        setParam(e, "LF1TT", "1");
        setParam(e, "LF1RAT", "1/16");
        setParam(e, "SQ0P", "0.1");
        setParam(e, "SQ0LAG", "0.5");
        const char* const matrix[][5] = {
            {"0", "LFO0", "O0-PITCH", "F0-FREQ", "0.5"},
            {"1", "LFO1", "F0-FREQ", "O0-AMP", "12"},
            {"2", "SEQ0", "O0-PITCH", "O0-AMP", "2"},
        };
        char id[16];
        for (const auto& row : matrix) {
            std::snprintf(id, sizeof id, "MM%sSRC", row[0]);
            setParam(e, id, row[1]);
            std::snprintf(id, sizeof id, "MM%sDST1", row[0]);
            setParam(e, id, row[2]);
            std::snprintf(id, sizeof id, "MM%sAMT1", row[0]);
            setParam(e, id, row[4]);
            std::snprintf(id, sizeof id, "MM%sDST2", row[0]);
            setParam(e, id, row[3]);
            std::snprintf(id, sizeof id, "MM%sAMT2", row[0]);
            setParam(e, id, "6");
        }
        static const char* const shapes[] = {"Soft", "TanH", "Rct"};
        for (int s = 0; s < 3; ++s) {
            std::snprintf(id, sizeof id, "S%dO", s);
            setParam(e, id, "1");
            std::snprintf(id, sizeof id, "S%dS", s);
            setParam(e, id, shapes[s]);
            std::snprintf(id, sizeof id, "S%dD", s);
            setParam(e, id, "0.3");
        }
    }
    constexpr int frames = 4096;
    std::vector<float> left(frames), right(frames);
    e.render(left.data(), right.data(), frames, false); // the play mode's kill request
    for (int v = 0; v < 24; ++v) e.midiEvent(0x90, static_cast<uint8_t>(36 + 2 * v), 100);
    e.render(left.data(), right.data(), frames, false);
    for (auto _ : state) {
        e.render(left.data(), right.data(), frames, false);
        benchmark::DoNotOptimize(left.data());
    }
    int sounding = 0;
    for (const Voice& v : e.voices) sounding += v.state == Voice::stateOn ? 1 : 0;
    if (sounding != 24) state.SkipWithError("the voices did not stay on");
    state.counters["voices"] = sounding;
    setRtf(state, frames);
}
BENCHMARK(BM_ModulatedVoices)->Arg(0)->Arg(1);

void BM_GlobalModulatorsIdle(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = std::make_unique<SynthEngine>();
    SynthEngine& e = *engine;
    e.setSampleRate(rate48k);
    static const char* const forms[] = {"Sine", "Random Smooth", "StepUD 8", "Square"};
    char id[16];
    for (int k = 0; k < 4; ++k) {
        std::snprintf(id, sizeof id, "LF%dF", 100 + k);
        setParam(e, id, forms[k]);
        std::snprintf(id, sizeof id, "LF%dPHF", 100 + k);
        setParam(e, id, "1");
        e.globalLfos[k].restart(e.globalLfoParams[k], e);
    }
    setParam(e, "SQ100LAG", "0.7");
    e.globalSeq.restart(e.globalSeqParams, e);
    float speed[16];
    for (int i = 0; i < 16; ++i) speed[i] = static_cast<float>(i * 8 - 60);
    constexpr int segments = 64;
    constexpr int segmentFrames = 512;
    float out[16];
    for (auto _ : state) {
        for (int s = 0; s < segments; ++s) {
            for (int k = 0; k < 4; ++k) e.globalLfos[k].render(out, k == 0 ? speed : nullptr, segmentFrames);
            e.globalSeq.render(out, segmentFrames);
            benchmark::DoNotOptimize(out);
        }
    }
    setRtf(state, segments * segmentFrames);
}
BENCHMARK(BM_GlobalModulatorsIdle);

} // namespace
