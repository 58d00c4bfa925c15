// The Noise kind's vector loops (SSE2, AVX2) against the portable scalar loop, bit for bit: the loop on
// its own over awkward run lengths and gain ramps, and whole oscillators rendered through each build
// over calls of odd lengths, note restarts, ramped and held gains, drift, and pitches that hold values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "os/random.h"
#include "os/simd.h"
#include "oscillators/noise_loops.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"

namespace {

struct Build {
    const char* name;
    const NoiseLoopSet* loops;
};

// The vector builds this build and processor run.
std::vector<Build> vectorBuilds() {
    std::vector<Build> builds;
    if (const NoiseLoopSet* set = noiseSse2Loops()) builds.push_back({"sse2", set});
    if (const NoiseLoopSet* set = noiseAvx2Loops()) builds.push_back({"avx2", set});
    return builds;
}

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

// Whether two float arrays hold the same bits, with the first difference reported.
testing::AssertionResult sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return testing::AssertionFailure() << "sizes " << a.size() << " " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if (bits(a[i]) != bits(b[i]))
            return testing::AssertionFailure() << "value " << i << ": " << a[i] << " vs " << b[i];
    }
    return testing::AssertionSuccess();
}

constexpr float inf = std::numeric_limits<float>::infinity();

} // namespace

// One loop call per case and build: the output (with a guard past the run that must stay untouched, and
// for adding a buffer that already holds values) and the gains left afterwards equal the portable
// loop's bit for bit.
TEST(NoiseSimd, LoopMatchesPortable) {
    const auto builds = vectorBuilds();
    if (builds.empty()) GTEST_SKIP() << "no vector build here";
    struct Gains {
        float left, right, stepLeft, stepRight;
    };
    const Gains gains[] = {
        {0.75f, 0.75f, 0.0f, 0.0f},        // held
        {-0.0f, -0.0f, -0.0f, 0.0f},       // held at -0: the first addition decides the sign
        {-0.0f, 0.3f, 0.0f, -0.0f},        // -0 + +0 turns +0
        {0.1f, 0.9f, 0.013f, -0.0217f},    // ramps that round at every addition
        {0.5f, 0.2f, 0.0f, 1e-9f},         // one held, one ramping below the gain's precision
        {inf, 0.25f, 0.0f, 0.0f},          // undefined products stay undefined
        {0.3f, 0.3f, std::nanf(""), 0.0f}, // an undefined step
        {1e-39f, -1e-39f, 1e-40f, 0.0f},   // subnormal gains
    };
    const int counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 32};
    const uint32_t runs[] = {1u, 0x9E3779B9u, 0xFFFFFFFFu};
    const NoiseLoopSet& reference = noisePortableLoops();
    for (const Build& build : builds) {
        for (int stereo = 0; stereo < 2; ++stereo) {
            for (int add = 0; add < 2; ++add) {
                for (const Gains& g : gains) {
                    for (int count : counts) {
                        for (uint32_t run : runs) {
                            SCOPED_TRACE(std::string(build.name) + (stereo ? " stereo" : " mono") +
                                         (add ? " add" : " write") + " count " + std::to_string(count) +
                                         " run " + std::to_string(run) + " gains " + std::to_string(g.left) +
                                         " step " + std::to_string(g.stepLeft));
                            // Output starts one float in (unaligned), with guards on both sides.
                            std::vector<float> expected(2 * 32 + 10);
                            for (size_t i = 0; i < expected.size(); ++i) expected[i] = 0.01f * i - 0.2f;
                            std::vector<float> actual = expected;
                            float el = g.left, er = g.right, al = g.left, ar = g.right;
                            reference.draws[stereo][add](expected.data() + 1, count, run, el, er, g.stepLeft,
                                                         g.stepRight);
                            build.loops->draws[stereo][add](actual.data() + 1, count, run, al, ar, g.stepLeft,
                                                            g.stepRight);
                            ASSERT_TRUE(sameBits(actual, expected));
                            ASSERT_EQ(bits(al), bits(el));
                            ASSERT_EQ(bits(ar), bits(er));
                        }
                    }
                }
            }
        }
    }
}

namespace {

constexpr float sampleRate = 48000.0f;

// A noise oscillator whose modulation rows change from step to step (amplitude, pan, pitch and drift
// range), so gains ramp and hold, pitches move between every-sample draws and held values, and the
// drifts walk.
struct NoiseRig {
    OscillatorShared block;
    float mod[oscModRows * oscModRowValues] = {};
    std::unique_ptr<Oscillator> osc;

    NoiseRig(bool stereo, bool heldGains, bool lowPitches) {
        block.on = 1.0f;
        block.type = OscillatorShared::kindNoise;
        block.loKey = 0.0f;
        block.hiKey = 127.0f;
        block.amplitude = 0.8f;
        block.pan = 0.35f;
        block.noiseStereo = stereo ? 1.0f : 0.0f;
        block.unstable = 0.5f;
        block.unstableSpeed = 0.01f;
        for (int k = 0; k < oscModRowValues; ++k) {
            mod[oscModPitch * oscModRowValues + k] = lowPitches && k % 5 == 3 ? -70.0f : 48.0f + 0.37f * k;
            mod[oscModUnstable * oscModRowValues + k] = 0.25f * (k % 3);
            if (!heldGains) {
                mod[oscModAmp * oscModRowValues + k] = 7.0f * std::sin(0.9f * k);
                mod[oscModPan * oscModRowValues + k] = 11.0f * std::cos(1.3f * k);
            }
        }
        osc = std::make_unique<Oscillator>();
    }
};

// What a sequence of calls leaves: every call's output, the oscillator's Noise state and where the
// thread's random sequence stands.
struct NoiseResult {
    std::vector<float> out;
    std::vector<float> state;
    std::vector<uint32_t> phases;
    int nextDraw;
};

// Renders a fresh oscillator through the given loops: a note, the calls, a restart of the note, the
// calls again. Adding calls add to a buffer that already holds values.
NoiseResult renderCalls(const NoiseLoopSet& loops, bool stereo, bool add, bool heldGains, bool lowPitches,
                        const std::vector<int>& calls) {
    os::resetRand(12345);
    NoiseRig rig(stereo, heldGains, lowPitches);
    NoiseResult r;
    for (int note = 0; note < 2; ++note) {
        rig.osc->noteOn(rig.block, true, 60 + note, 1.0f);
        for (int frames : calls) {
            std::vector<float> buffer(2 * static_cast<size_t>(frames));
            for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.003f * static_cast<float>(i % 17);
            renderNoise(*rig.osc, sampleRate, rig.block, rig.mod, buffer.data(), frames, add, loops);
            r.out.insert(r.out.end(), buffer.begin(), buffer.end());
        }
        const Oscillator& o = *rig.osc;
        r.state.insert(r.state.end(), {o.gainLeft[0], o.gainRight[0], o.noiseValue[0], o.noiseValue[1],
                                       o.drift[0], o.drift[1]});
        r.phases.insert(r.phases.end(), {o.phase[0], o.phase[1]});
    }
    r.nextDraw = os::rand();
    os::resetRand();
    return r;
}

} // namespace

TEST(NoiseSimd, OscillatorMatchesPortable) {
    const auto builds = vectorBuilds();
    if (builds.empty()) GTEST_SKIP() << "no vector build here";
    const std::vector<std::vector<int>> sequences = {{1, 3, 31, 32, 33, 100, 512},
                                                     {512, 512},
                                                     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                     {33, 31, 3, 97}};
    for (const Build& build : builds) {
        for (int stereo = 0; stereo < 2; ++stereo) {
            for (int add = 0; add < 2; ++add) {
                for (int held = 0; held < 2; ++held) {
                    for (int low = 0; low < 2; ++low) {
                        for (size_t s = 0; s < sequences.size(); ++s) {
                            SCOPED_TRACE(std::string(build.name) + (stereo ? " stereo" : " mono") +
                                         (add ? " add" : " write") + (held ? " held" : " ramped") +
                                         (low ? " low pitches" : "") + " sequence " + std::to_string(s));
                            const NoiseResult expected =
                                renderCalls(noisePortableLoops(), stereo, add, held, low, sequences[s]);
                            const NoiseResult actual =
                                renderCalls(*build.loops, stereo, add, held, low, sequences[s]);
                            ASSERT_TRUE(sameBits(actual.out, expected.out));
                            ASSERT_TRUE(sameBits(actual.state, expected.state));
                            ASSERT_EQ(actual.phases, expected.phases);
                            ASSERT_EQ(actual.nextDraw, expected.nextDraw);
                        }
                    }
                }
            }
        }
    }
}

// The process's loops are the build of its instruction path for short loops: the process's path, but
// SSE2 for AVX2 on a 32-bit x86 build.
TEST(NoiseSimd, DefaultLoopsFollowThePath) {
    const os::SimdPath path = os::shortLoopPath();
    const NoiseLoopSet* expected = &noisePortableLoops();
    if (path == os::SimdPath::avx2 && noiseAvx2Loops() != nullptr)
        expected = noiseAvx2Loops();
    else if (path != os::SimdPath::portable && noiseSse2Loops() != nullptr)
        expected = noiseSse2Loops();
    EXPECT_EQ(&noiseDefaultLoops(), expected);
}
