// The global effects' vector loops against their portable loops: each effect runs on every path this
// build and processor have, with the same settings and input, and the outputs and the states left
// behind must agree bit for bit. The cases cover the settings that choose different branches, settings
// changed between calls, state carried across calls of awkward lengths, and the read positions that
// meet the frames written earlier in the same call. The effects whose loops work in chunks or stretches
// are also checked to give the same bits whatever the lengths of the calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/maths.h"
#include "engine/effects/effect_loops.h"
#include "engine/synth_engine.h"
#include "os/simd.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlockLengths[] = {1, 3, 17, 64, 512};

std::vector<os::SimdPath> vectorPaths() {
    std::vector<os::SimdPath> paths;
    for (os::SimdPath p : {os::SimdPath::sse2, os::SimdPath::avx2})
        if (os::simdPathAvailable(p)) paths.push_back(p);
    return paths;
}

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

// Loud noise with a low sine under it, then silence from frame `silentFrom` on.
std::vector<float> input(int frames, int silentFrom) {
    std::vector<float> x(2 * static_cast<size_t>(frames), 0.0f);
    uint32_t seed = 12345;
    for (int i = 0; i < std::min(frames, silentFrom); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 0.7f;
        const float sine = 0.5f * std::sin(0.01f * static_cast<float>(i));
        x[2 * static_cast<size_t>(i)] = sine + noise;
        x[2 * static_cast<size_t>(i) + 1] = sine - 0.5f * noise;
    }
    return x;
}

// Runs the signal through one effect in calls whose lengths cycle through `lengths`; before call c
// `change(engine, c)` may alter the settings. Returns the output's bit patterns.
std::vector<uint32_t>
runEffect(SynthEngine& e, std::vector<float> x, const std::function<void(SynthEngine&, int)>& change,
          const std::function<void(SynthEngine&, float*, int)>& process,
          const std::vector<int>& lengths = {std::begin(kBlockLengths), std::end(kBlockLengths)}) {
    const int frames = static_cast<int>(x.size() / 2);
    int call = 0;
    for (int start = 0; start < frames; ++call) {
        const int n = std::min(lengths[call % lengths.size()], frames - start);
        change(e, call);
        process(e, x.data() + 2 * static_cast<size_t>(start), n);
        start += n;
    }
    std::vector<uint32_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = bits(x[i]);
    return out;
}

// The index of the first difference, or -1.
long firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// A render of one case on a path: answers the output's bits and leaves the effect's state in state.
using PathRender = std::function<std::vector<uint32_t>(os::SimdPath path, std::vector<uint32_t>& state)>;

// Every vector path gives the portable path's output and state, bit for bit.
void expectPortableBits(const char* name, const std::vector<os::SimdPath>& paths, const PathRender& render) {
    std::vector<uint32_t> portableState;
    const std::vector<uint32_t> portable = render(os::SimdPath::portable, portableState);
    for (os::SimdPath path : paths) {
        std::vector<uint32_t> state;
        const std::vector<uint32_t> out = render(path, state);
        EXPECT_EQ(firstDifference(out, portable), -1) << name << " on " << os::simdPathName(path);
        EXPECT_EQ(firstDifference(state, portableState), -1) << name << " on " << os::simdPathName(path);
    }
}

// ---------------------------------------------------------------------------------------------------
// Reverb

struct ReverbCase {
    const char* name;
    std::function<void(ReverbParams&)> setup;
    std::function<void(ReverbParams&, int call)> change; // may be empty
    int frames;
};

// Everything the reverb carries from one call to the next.
std::vector<uint32_t> reverbState(const Reverb& r) {
    std::vector<uint32_t> s;
    for (float x : r.ring) s.push_back(bits(x));
    for (const auto& row : r.lines)
        for (float x : row) s.push_back(bits(x));
    for (float x : {r.inLowPassL, r.inLowPassR, r.inHighPassL, r.inHighPassR}) s.push_back(bits(x));
    for (int k = 0; k < Reverb::lineCount; ++k) {
        s.push_back(bits(r.loopLowPass[k]));
        s.push_back(bits(r.loopHighPass[k]));
    }
    for (uint32_t x : {r.ringPos, r.counter, static_cast<uint32_t>(r.modC), static_cast<uint32_t>(r.modS)})
        s.push_back(x);
    return s;
}

TEST(EffectSimdPaths, ReverbVectorLoopsGiveThePortableBits) {
    const std::vector<os::SimdPath> paths = vectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector path in this build";
    const ReverbCase cases[] = {
        {"declared settings, short pre-delay", [](ReverbParams& p) { p.preDelay = 0.05f; }, nullptr, 9000},
        // The shortest pre-delay: the last injection tap reads the right sample written in the same frame.
        {"shortest pre-delay, undamped",
         [](ReverbParams& p) {
             p.preDelay = 0.0f;
             p.dampen = 0.0f;
         },
         nullptr, 9000},
        // The longest: the ring's slots are read a few frames before the same call overwrites them.
        {"longest pre-delay", [](ReverbParams& p) { p.preDelay = 2.0f; }, nullptr, 34000},
        {"no modulation, open filters",
         [](ReverbParams& p) {
             p.modDepth = 0.0f;
             p.lowPass = 1.0f;
             p.highPass = 0.0f;
             p.preLowPass = 1.0f;
             p.preHighPass = 0.0f;
         },
         nullptr, 6000},
        // The oscillator's whole value moves line 5's read position, across slots written in this call.
        {"modulation shift 0",
         [](ReverbParams& p) {
             p.modDepth = 30.0f;
             p.dampen = 0.2f;
         },
         nullptr, 9000},
        {"modulation shift limited at 30, fully damped",
         [](ReverbParams& p) {
             p.modDepth = -20.0f;
             p.dampen = 1.0f;
         },
         nullptr, 4000},
        {"NaN dampening and depth",
         [](ReverbParams& p) {
             p.dampen = std::numeric_limits<float>::quiet_NaN();
             p.modDepth = std::numeric_limits<float>::quiet_NaN();
         },
         nullptr, 4000},
        {"settings changed between calls", [](ReverbParams& p) { p.preDelay = 0.01f; },
         [](ReverbParams& p, int call) {
             p.preDelay = 0.002f * static_cast<float>(call % 7);
             p.modDepth = static_cast<float>(call % 6);
             p.lowPass = 0.5f + 0.1f * static_cast<float>(call % 5);
             p.highPass = 0.05f * static_cast<float>(call % 3);
             p.dampen = 0.25f * static_cast<float>(call % 4);
             p.wet = 0.2f * static_cast<float>(call % 5);
             p.dry = call % 2 ? 1.0f : 0.5f;
         },
         12000},
        {"switched off and on again: a reset in mid-signal", [](ReverbParams& p) { p.preDelay = 0.03f; },
         [](ReverbParams& p, int call) {
             p.on = call % 23 == 11 ? 0.0f : 1.0f;
             if (call % 23 == 12) p.changed.store(1);
         },
         12000},
    };
    for (const ReverbCase& c : cases) {
        const std::vector<float> x = input(c.frames, c.frames * 3 / 4);
        auto render = [&](os::SimdPath path, std::vector<uint32_t>& state) {
            auto engine = std::make_unique<SynthEngine>();
            engine->setSampleRate(kRate);
            engine->reverbParams.on = 1.0f;
            engine->reverbParams.changed.store(1);
            c.setup(engine->reverbParams);
            engine->reverb.path = path;
            const std::vector<uint32_t> out = runEffect(
                *engine, x,
                [&](SynthEngine& e, int call) {
                    if (c.change) c.change(e.reverbParams, call);
                },
                [](SynthEngine& e, float* s, int n) { e.reverb.process(s, n); });
            state = reverbState(engine->reverb);
            return out;
        };
        expectPortableBits(c.name, paths, render);
    }
}

// ---------------------------------------------------------------------------------------------------
// Chorus

std::vector<uint32_t> chorusState(const Chorus& c) {
    std::vector<uint32_t> s;
    for (float x : c.line) s.push_back(bits(x));
    for (float x : {c.lowPassL, c.lowPassR, c.highPassL, c.highPassR, c.tapL, c.tapR, c.phase})
        s.push_back(bits(x));
    s.push_back(c.writeIndex);
    return s;
}

// The chorus's sweep sines in vector lanes are maths::sin, bit for bit: over several turns in both
// directions, at the signs of zero, tiny and subnormal phases and the ends of the quarters. A value the
// lanes leave (beyond the reduction's range, or not finite) ends their run at its group of four.
TEST(EffectSimdPaths, ChorusVectorSinesAreTheFloatSine) {
    const Chorus::Sines sines = Chorus::sinesFor(os::SimdPath::avx2);
    if (!sines) GTEST_SKIP() << "no vector sines in this build or on this processor";
    std::vector<float> x;
    for (int i = -20000; i < 20000; ++i) x.push_back(static_cast<float>(i) * 0.00217f);
    for (float v : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-40f, 1048575.9f, -1048575.9f, 3e5f}) x.push_back(v);
    for (int k = -8; k <= 8; ++k) { // quarter boundaries, and one float either side
        const float q = static_cast<float>(k) * 0.78539816f;
        x.insert(x.end(), {std::nextafter(q, -1e9f), q, std::nextafter(q, 1e9f)});
    }
    while (x.size() % 4) x.push_back(1.0f);
    std::vector<float> out(x.size());
    ASSERT_EQ(sines(x.data(), out.data(), static_cast<int>(x.size())), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(bits(out[i]), bits(maths::sin(x[i]))) << "sin(" << x[i] << ")";
    // In place, and a run that stops at the group of a value outside the lanes' range.
    for (float stop :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 2e6f}) {
        std::vector<float> y = {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, stop, 5.5f, 6.0f};
        const std::vector<float> in = y;
        EXPECT_EQ(sines(y.data(), y.data(), static_cast<int>(y.size())), 8) << stop;
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(bits(y[i]), bits(maths::sin(in[i]))) << stop;
        for (size_t i = 8; i < y.size(); ++i) EXPECT_EQ(bits(y[i]), bits(in[i])) << stop; // left alone
    }
}

TEST(EffectSimdPaths, ChorusVectorLoopsGiveThePortableBits) {
    const std::vector<os::SimdPath> paths = vectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector path in this build";
    struct Case {
        const char* name;
        std::function<void(ChorusParams&)> setup;
        std::function<void(ChorusParams&, int call)> change; // may be empty
    };
    const Case cases[] = {
        {"declared settings", [](ChorusParams&) {}, nullptr},
        {"flipped, full feedback, wide",
         [](ChorusParams& p) {
             p.flip = 1.0f;
             p.feedback = 1.0f;
             p.wide = 180.0f;
         },
         nullptr},
        // A delay of less than one frame: the taps read the slot this frame has just written.
        {"shortest delays, negative feedback",
         [](ChorusParams& p) {
             p.delay1 = 0.0f;
             p.delay2 = 0.01f;
             p.feedback = -1.0f;
         },
         nullptr},
        {"second delay below the first, longest delay",
         [](ChorusParams& p) {
             p.delay1 = 5000.0f; // held at the line's last frame
             p.delay2 = 3.0f;
         },
         nullptr},
        // A sweep faster than a frame (the phase wraps by fmod) and an infinite one (the phase restarts).
        {"fast sweep", [](ChorusParams& p) { p.period = 1e-5f; }, nullptr},
        {"period 0", [](ChorusParams& p) { p.period = 0.0f; }, nullptr},
        {"settings changed between calls", [](ChorusParams&) {},
         [](ChorusParams& p, int call) {
             p.flip = static_cast<float>(call % 2);
             p.delay1 = 1.0f + 7.0f * static_cast<float>(call % 5);
             p.delay2 = 2.0f + 11.0f * static_cast<float>(call % 3);
             p.lowPass = 200.0f + 1000.0f * static_cast<float>(call % 7);
             p.highPass = 10.0f + 100.0f * static_cast<float>(call % 4);
             p.feedback = 0.3f * static_cast<float>(call % 4) - 0.4f;
             p.mix = 0.25f * static_cast<float>(call % 5);
         }},
    };
    const std::vector<float> x = input(9000, 7000);
    for (const Case& c : cases) {
        auto render = [&](os::SimdPath path, std::vector<uint32_t>& state) {
            auto engine = std::make_unique<SynthEngine>();
            engine->setSampleRate(kRate);
            engine->chorusParams.on = 1.0f;
            c.setup(engine->chorusParams);
            engine->chorus.path = path;
            const std::vector<uint32_t> out = runEffect(
                *engine, x,
                [&](SynthEngine& e, int call) {
                    if (c.change) c.change(e.chorusParams, call);
                },
                [](SynthEngine& e, float* s, int n) { e.chorus.process(s, n); });
            state = chorusState(engine->chorus);
            return out;
        };
        expectPortableBits(c.name, paths, render);
    }
}

// ---------------------------------------------------------------------------------------------------
// Phaser

std::vector<uint32_t> phaserState(const Phaser& p) {
    std::vector<uint32_t> s;
    for (const Phaser::Stage& st : p.stage)
        for (float x : {st.coefL, st.coefR, st.stateL, st.stateR}) s.push_back(bits(x));
    for (float x : {p.feedbackL, p.feedbackR, p.position}) s.push_back(bits(x));
    return s;
}

// The open chain and the loop (whose stages rescale their states), at the stage counts' ends, with a
// modulated sweep, and with the feedback switched on and off between calls. The input ends in silence,
// so the signs of zero pass through the stages too.
TEST(EffectSimdPaths, PhaserVectorLoopGivesThePortableBits) {
    const std::vector<os::SimdPath> paths = vectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector path in this build";
    struct Case {
        const char* name;
        std::function<void(PhaserParams&)> setup;
        std::function<void(PhaserParams&, int call)> change; // may be empty
        bool modulated;
    };
    const Case cases[] = {
        {"declared settings", [](PhaserParams&) {}, nullptr, false},
        {"twelve spread stages, full feedback, wide, fast sweep",
         [](PhaserParams& p) {
             p.stages = 12.0f;
             p.spread = 0.9f;
             p.feedback = 1.0f;
             p.wide = 180.0f;
             p.period = 0.01f;
         },
         nullptr, false},
        {"four stages, negative feedback, spread towards -1, modulated speed",
         [](PhaserParams& p) {
             p.stages = 4.0f;
             p.spread = -0.5f;
             p.feedback = -0.7f;
             p.freq1 = 20.0f;
             p.freq2 = 20000.0f;
         },
         nullptr, true},
        {"settings changed between calls", [](PhaserParams&) {},
         [](PhaserParams& p, int call) {
             p.stages = static_cast<float>(4 + call % 9);
             p.feedback = call % 3 == 0 ? 0.0f : 0.5f * static_cast<float>(call % 5) - 1.0f;
             p.spread = 0.2f * static_cast<float>(call % 4);
             p.mix = 0.25f * static_cast<float>(call % 5);
             p.wide = 30.0f * static_cast<float>(call % 7);
         },
         true},
    };
    const std::vector<float> x = input(9000, 7000);
    for (const Case& c : cases) {
        auto render = [&](os::SimdPath path, std::vector<uint32_t>& state) {
            auto engine = std::make_unique<SynthEngine>();
            engine->setSampleRate(kRate);
            engine->phaserParams.on = 1.0f;
            c.setup(engine->phaserParams);
            engine->phaser.path = path;
            float speed[controlValues];
            for (int k = 0; k < controlValues; ++k)
                speed[k] = c.modulated ? 40.0f * static_cast<float>(k % 5) - 60.0f : 0.0f;
            const std::vector<uint32_t> out = runEffect(
                *engine, x,
                [&](SynthEngine& e, int call) {
                    if (c.change) c.change(e.phaserParams, call);
                },
                [&](SynthEngine& e, float* s, int n) {
                    e.phaser.process(s, c.modulated ? speed : nullptr, n);
                });
            state = phaserState(engine->phaser);
            return out;
        };
        expectPortableBits(c.name, paths, render);
    }
}

// ---------------------------------------------------------------------------------------------------
// Every effect that works in chunks or stretches inside a call

// A loud signal without silence (so no state decays to the flushing threshold, the one step that
// depends on where calls begin) gives the same bits whether it comes in calls of 512 frames or in
// calls of 1, 3, 17, 64 and 512: the states pass intact from one chunk, stretch and call to the next.
TEST(EffectSimdPaths, OutputDoesNotDependOnTheCallLengths) {
    struct Case {
        const char* name;
        std::function<void(SynthEngine&)> setup;
        std::function<void(SynthEngine&, float*, int)> process;
    };
    std::vector<Case> cases;
    for (os::SimdPath path : {os::SimdPath::portable, os::SimdPath::sse2}) {
        cases.push_back({"chorus",
                         [path](SynthEngine& e) {
                             e.chorusParams.on = 1.0f;
                             e.chorusParams.feedback = 0.6f;
                             e.chorus.path = path;
                         },
                         [](SynthEngine& e, float* x, int n) { e.chorus.process(x, n); }});
        cases.push_back({"chorus flipped, shortest delay, fast sweep",
                         [path](SynthEngine& e) {
                             e.chorusParams.on = 1.0f;
                             e.chorusParams.flip = 1.0f;
                             e.chorusParams.delay1 = 0.0f;
                             e.chorusParams.period = 0.01f;
                             e.chorus.path = path;
                         },
                         [](SynthEngine& e, float* x, int n) { e.chorus.process(x, n); }});
    }
    for (int mode = 0; mode < 5; ++mode) {
        cases.push_back({"delay",
                         [mode](SynthEngine& e) {
                             e.delayParams.on = 1.0f;
                             e.delayParams.mode = static_cast<float>(mode);
                             e.delayParams.timeOrTempo = 0.0f;
                             e.delayParams.timeLeft = mode % 2 ? 0.0002f : 0.05f; // shorter than a call
                             e.delayParams.timeRight = 0.031f;
                             e.delayParams.feedback = 0.8f;
                         },
                         [](SynthEngine& e, float* x, int n) { e.delay.process(x, n); }});
    }
    for (os::SimdPath path : {os::SimdPath::portable, os::SimdPath::sse2, os::SimdPath::avx2}) {
        cases.push_back({"reverb",
                         [path](SynthEngine& e) {
                             e.reverbParams.on = 1.0f;
                             e.reverbParams.preDelay = 0.01f;
                             e.reverb.path = path;
                         },
                         [](SynthEngine& e, float* x, int n) { e.reverb.process(x, n); }});
    }
    const std::vector<float> x = input(70000, 70000);
    for (const Case& c : cases) {
        std::vector<uint32_t> out[2];
        for (int run = 0; run < 2; ++run) {
            auto engine = std::make_unique<SynthEngine>();
            engine->setSampleRate(kRate);
            c.setup(*engine);
            out[run] = runEffect(
                *engine, x, [](SynthEngine&, int) {}, c.process,
                run ? std::vector<int>{512}
                    : std::vector<int>(std::begin(kBlockLengths), std::end(kBlockLengths)));
        }
        EXPECT_EQ(firstDifference(out[0], out[1]), -1) << c.name;
    }
}

} // namespace
