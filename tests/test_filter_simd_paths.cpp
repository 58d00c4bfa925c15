// The wide builds of the filter loops against the baseline ones: the same slot settings, input and
// modulation through a slot on each build, compared sample by sample. The wide Ladder regroups its sums
// and fuses multiply-adds, so the two agree within float rounding, not bit for bit; the cases include
// resonance up to self-oscillation, cutoffs at both ends, swept cutoffs (ramped coefficients, and for the
// Std low pass a crossfade at every step), every tap, and tails that decay into the denormal range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/filters/filter_loops.h"
#include "engine/filters/filter_slot.h"
#include "engine/synth_engine.h"
#include "os/simd.h"

namespace {

constexpr int segment = 512;
constexpr int segments = 64; // the last 40 silent: tails decay into the denormal range

// A voice's slot on the given loops, with its own modulation rows.
struct Rig {
    std::unique_ptr<FilterSlot> slot = std::make_unique<FilterSlot>();
    float rows[5 * 16] = {};

    explicit Rig(const FilterLoopSet* loops) {
        slot->loops = loops;
        slot->start(true);
    }
};

struct Case {
    int kind;
    float subType;
    float frequency, resonance;
    float sweep; // semitones of cutoff movement across each segment's steps (0: held)
};

// Input: a saw with a noise burst at its start for 24 segments, then silence.
std::vector<float> input() {
    std::vector<float> x(2 * static_cast<size_t>(segment) * segments, 0.0f);
    const int sounding = segment * 24;
    unsigned seed = 99;
    double phase = 0.0;
    for (int i = 0; i < sounding; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * (i < 3000 ? 0.8f : 0.0f);
        phase += 97.0 / 48000.0;
        phase -= std::floor(phase);
        const float saw = static_cast<float>(2.0 * phase - 1.0) * 0.4f;
        x[2 * i] = saw + noise;
        x[2 * i + 1] = 0.7f * saw - noise;
    }
    return x;
}

// The largest difference between the two builds' outputs, relative to the baseline's peak (the wide
// output must stay finite).
double worstDifference(const Case& c, const FilterLoopSet* wide) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    FilterParams p;
    p.on = 1.0f;
    p.kind = static_cast<float>(c.kind);
    p.standard.type = p.ladder.poles = c.subType;
    p.standard.frequency = p.ladder.frequency = c.frequency;
    p.standard.resonance = p.ladder.resonance = c.resonance;
    p.ladder.mix = p.standard.mix = 0.8f;
    Rig base(&filterBaselineLoops()), fast(wide);
    std::vector<float> a = input(), b = a;
    double peak = 0.0, worst = 0.0;
    for (int s = 0; s < segments; ++s) {
        for (Rig* r : {&base, &fast}) {
            for (int k = 0; k < 16; ++k) {
                r->rows[k] = c.sweep * std::sin(0.05f * static_cast<float>(s * 16 + k));
                r->rows[32 + k] = 0.1f * static_cast<float>((s + k) % 3); // the mix row moves the gains too
            }
        }
        float* pa = a.data() + 2 * static_cast<size_t>(s) * segment;
        float* pb = b.data() + 2 * static_cast<size_t>(s) * segment;
        base.slot->render(*engine, p, base.rows, pa, segment);
        fast.slot->render(*engine, p, fast.rows, pb, segment);
        for (int i = 0; i < 2 * segment; ++i) {
            EXPECT_TRUE(std::isfinite(pb[i]));
            peak = std::max(peak, static_cast<double>(std::fabs(pa[i])));
            worst = std::max(worst, static_cast<double>(std::fabs(pa[i] - pb[i])));
        }
    }
    return worst / std::max(peak, 1e-6);
}

std::vector<Case> cases() {
    std::vector<Case> list;
    for (float poles : {0.0f, 1.0f, 2.0f, 3.0f})
        for (float res : {0.0f, 0.6f, 0.95f, 1.0f})
            for (float freq : {30.0f, 84.0f, 130.0f})
                for (float sweep : {0.0f, 12.0f}) list.push_back({filterKindLadder, poles, freq, res, sweep});
    for (float res : {0.0f, 0.5f, 0.9f, 1.0f})
        for (float freq : {30.0f, 84.0f, 125.0f})
            for (float sweep : {0.0f, 1.0f, 12.0f}) list.push_back({filterKindStd, 0.0f, freq, res, sweep});
    return list;
}

} // namespace

TEST(FilterSimdPaths, DefaultLoopsFollowThePath) {
    const FilterLoopSet* wide = filterAvx2Loops();
    if (os::simdPath() == os::SimdPath::avx2 && wide != nullptr)
        EXPECT_EQ(&filterDefaultLoops(), wide);
    else
        EXPECT_EQ(&filterDefaultLoops(), &filterBaselineLoops());
    EXPECT_EQ(FilterSlot().loops, &filterDefaultLoops());
}

TEST(FilterSimdPaths, WideLoopsAgreeWithTheBaseline) {
    const FilterLoopSet* wide = filterAvx2Loops();
    if (wide == nullptr) GTEST_SKIP() << "no AVX2 with FMA here";
    for (const Case& c : cases()) {
        const double worst = worstDifference(c, wide);
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " sub-type " << c.subType << " frequency " << c.frequency
                     << " resonance " << c.resonance << " sweep " << c.sweep);
        if (c.kind == filterKindStd) {
            // The crossfade's wide build runs the same operations in the same order.
            EXPECT_EQ(worst, 0.0);
        } else if (c.resonance < 1.0f) {
            EXPECT_LT(worst, 1e-4);
        } else {
            // A self-oscillating ladder is a free-running oscillator: the builds' rounding differences
            // shift its phase a little more every period, so the gap grows slowly with time.
            EXPECT_LT(worst, 3e-3);
        }
    }
}
