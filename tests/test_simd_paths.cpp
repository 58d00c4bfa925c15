// The instruction-set paths: the choice and its override, the WaveShaper's vector exponential against
// powf, its packed increment conversion against the scalar one, and the three loop builds against each
// other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "os/float_mode.h"
#include "os/simd.h"
#include "oscillators/waveshaper_kernel.h"
#include "oscillators/waveshaper_loops.h"

namespace {

// The distance in representable floats between two finite floats of the same sign.
int64_t ulpDistance(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return std::llabs(static_cast<int64_t>(ia) - static_cast<int64_t>(ib));
}

std::vector<const WaveShaperLoopSet*> availableLoops() {
    std::vector<const WaveShaperLoopSet*> sets = {&waveShaperPortableLoops()};
    if (const WaveShaperLoopSet* s = waveShaperSse2Loops()) sets.push_back(s);
    if (const WaveShaperLoopSet* s = waveShaperAvx2Loops()) sets.push_back(s);
    return sets;
}

// One control step of a single copy through the given loops: the copy's increment for a pitch and the
// power of the band-limit lane.
struct StepResult {
    uint32_t increment;
    float frequency;
    float harmonicsHz;
};
StepResult controlStep(const WaveShaperLoopSet& loops, float pitch, float sampleRate) {
    WaveShaperControl s{};
    s.log2Base = std::log2(static_cast<double>(1.0594631f));
    s.sampleRate = sampleRate;
    s.steps = 1;
    s.pitch[0] = pitch;
    s.harmonics[0] = pitch;
    s.amplitude[0] = 1.0f;
    s.panCentre[0] = 0.5f;
    loops.control(s, 1);
    return {s.increment[0], s.frequency[0], s.harmonicsHz[0]};
}

} // namespace

TEST(SimdPath, NamesAndAvailability) {
    for (os::SimdPath p : {os::SimdPath::portable, os::SimdPath::sse2, os::SimdPath::avx2}) {
        os::SimdPath parsed;
        ASSERT_TRUE(os::parseSimdPath(os::simdPathName(p), parsed));
        EXPECT_EQ(parsed, p);
    }
    os::SimdPath unused;
    EXPECT_FALSE(os::parseSimdPath("avx512", unused));
    EXPECT_FALSE(os::parseSimdPath(nullptr, unused));
    EXPECT_TRUE(os::simdPathAvailable(os::SimdPath::portable));
    EXPECT_TRUE(os::simdPathAvailable(os::simdPath()));
    EXPECT_EQ(waveShaperHasLoops(WaveShaperLoops::avx2), os::simdPathAvailable(os::SimdPath::avx2));
    // The process's path is the forced one when BRUME_SIMD names a path that can run here.
    os::SimdPath forced;
    const char* text = std::getenv("BRUME_SIMD");
    if (text != nullptr && os::parseSimdPath(text, forced) && os::simdPathAvailable(forced)) {
        EXPECT_EQ(os::simdPath(), forced);
    }
}

// Leaving the wide vectors keeps the float mode: a 32-bit build restores the AVX state there, which also
// loads MXCSR, and the plug-in's flush-to-zero must survive it (as must the exceptions' masks).
TEST(SimdPath, LeavingTheWideVectorsKeepsTheFloatMode) {
    if (!os::simdPathAvailable(os::SimdPath::avx2)) GTEST_SKIP() << "no AVX2 here";
    const os::ScopedFlushDenormals flushDenormals;
    os::leaveWideVectors();
    volatile float tiny = 1e-30f, small = 1e-10f;
    EXPECT_EQ(tiny * small, 0.0f); // a denormal product, flushed
    volatile float zero = 0.0f;
    EXPECT_TRUE(std::isinf(1.0f / zero)); // division by zero still masked
}

// The semitone power 1.0594631f^p of every build stays within 2 ulp of powf over the whole pitch
// range (and far beyond it, into underflow and overflow), and every build computes the same value.
TEST(SimdPath, SemitonePowerAgreesWithPowf) {
    const double log2Base = std::log2(static_cast<double>(1.0594631f));
    const auto sets = availableLoops();
    int64_t worst = 0;
    for (float p = -400.0f; p <= 400.0f; p += 0.0137f) {
        const float expected = std::pow(1.0594631f, p);
        const float scalar = waveShaperSemitonePower(p, log2Base);
        worst = std::max(worst, ulpDistance(scalar, expected));
        ASSERT_LE(ulpDistance(scalar, expected), 2) << p;
        for (const WaveShaperLoopSet* set : sets) {
            const StepResult r = controlStep(*set, p, 48000.0f);
            ASSERT_EQ(r.harmonicsHz, 8.175799f * scalar) << p;
        }
    }
    EXPECT_LE(worst, 1);
    for (float p : {-3000.0f, -1600.0f, 1600.0f, 3000.0f, -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
        EXPECT_EQ(waveShaperSemitonePower(p, log2Base), std::pow(1.0594631f, p)) << p;
    }
    EXPECT_TRUE(std::isnan(waveShaperSemitonePower(NAN, log2Base)));
}

// The packed increment conversion saturates exactly as the scalar one: NaN 0, 2^63 and above all
// ones, -2^63 and below 0, otherwise the 64-bit truncation modulo 2^32 (frequencies at or above the
// sample rate wrap, negative ones count down from 2^32).
TEST(SimdPath, IncrementConversionMatchesScalar) {
    const auto sets = availableLoops();
    // Sample rates chosen to put f * 2^32 across the interesting ranges for a fixed set of pitches.
    const float pitches[] = {-200.0f, 0.0f,   60.0f,  100.0f,  135.0f,  136.0f,  140.0f,
                             200.0f,  300.0f, 700.0f, 1200.0f, 1300.0f, 2000.0f, NAN};
    for (float rate : {48000.0f, 1.0f, -48000.0f, -1.0f, 1e-20f, -1e-20f}) {
        for (float p : pitches) {
            const StepResult reference = controlStep(*sets[0], p, rate);
            for (const WaveShaperLoopSet* set : sets) {
                const StepResult r = controlStep(*set, p, rate);
                ASSERT_EQ(r.increment, reference.increment) << p << " " << rate;
            }
        }
    }
    // Spot values: A4 at 48 kHz, a frequency of exactly the sample rate (wraps to 0), beyond 2^63.
    EXPECT_EQ(controlStep(*sets[0], 69.0f, 48000.0f).increment,
              static_cast<uint32_t>(
                  static_cast<int64_t>(controlStep(*sets[0], 69.0f, 48000.0f).frequency * 4294967296.0f)));
    EXPECT_EQ(controlStep(*sets[0], 2000.0f, 48000.0f).increment, 0xFFFFFFFFu);
    EXPECT_EQ(controlStep(*sets[0], 2000.0f, -48000.0f).increment, 0u);
    EXPECT_EQ(controlStep(*sets[0], NAN, 48000.0f).increment, 0u);
}
