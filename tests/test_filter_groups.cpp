// The Std kinds rendered in groups (FilterSlot::renderGroup) against the same slots rendered one by one
// on the same loops: every output sample and every running value must match to the bit. Each voice has a
// cutoff row of its own that holds for a few steps and then jumps, so within a group some slots
// crossfade in a step while others do not; segments of odd lengths end in partial steps, and a reset
// midway, before a segment longer than a group's block of steps, checks the first steps after it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/filters/filter_loops.h"
#include "engine/filters/filter_slot.h"
#include "engine/synth_engine.h"
#include "os/random.h"

namespace {

bool sameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Every value a Std step reads or writes.
void expectSameState(const FilterSlot& a, const FilterSlot& b, const char* where) {
    std::vector<float> va{
        a.smoothedFrequency, a.lastPitch, a.lastBandwidth, a.dryLeft,
        a.wetLeft,           a.dryRight,  a.wetRight,      static_cast<float>(a.firstBlock)};
    std::vector<float> vb{
        b.smoothedFrequency, b.lastPitch, b.lastBandwidth, b.dryLeft,
        b.wetLeft,           b.dryRight,  b.wetRight,      static_cast<float>(b.firstBlock)};
    va.insert(va.end(), std::begin(a.coef), std::end(a.coef));
    vb.insert(vb.end(), std::begin(b.coef), std::end(b.coef));
    va.insert(va.end(), std::begin(a.state), std::end(a.state));
    vb.insert(vb.end(), std::begin(b.state), std::end(b.state));
    va.insert(va.end(), std::begin(a.oldCoef), std::end(a.oldCoef));
    vb.insert(vb.end(), std::begin(b.oldCoef), std::end(b.oldCoef));
    va.insert(va.end(), std::begin(a.oldState), std::end(a.oldState));
    vb.insert(vb.end(), std::begin(b.oldState), std::end(b.oldState));
    for (size_t i = 0; i < va.size(); ++i)
        ASSERT_TRUE(sameBits(va[i], vb[i])) << where << ": value " << i << " " << va[i] << " vs " << vb[i];
}

struct Setting {
    float subType, frequency, resonance;
};

// The slot of count voices rendered as a group and one by one, segment after segment.
void compareGroup(const FilterLoopSet* loops, const Setting& s, int count) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    FilterParams p;
    p.on = 1.0f;
    p.kind = static_cast<float>(filterKindStd);
    p.standard.type = s.subType;
    p.standard.frequency = s.frequency;
    p.standard.resonance = s.resonance;
    p.standard.mix = 0.7f;

    constexpr int most = 1000;
    std::vector<std::unique_ptr<FilterSlot>> grouped, alone;
    std::vector<std::vector<float>> rows(static_cast<size_t>(count), std::vector<float>(80, 0.0f));
    std::vector<std::vector<float>> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) {
        for (auto* list : {&grouped, &alone}) {
            list->push_back(std::make_unique<FilterSlot>());
            list->back()->loops = loops;
            list->back()->start(true);
        }
    }
    const int lengths[] = {512, 100, 37, 512, 64, 1000, 1, 300, 512, 512};
    unsigned seed = 7;
    double phase = 0.0;
    for (int segment = 0; segment < static_cast<int>(std::size(lengths)); ++segment) {
        const int frames = lengths[segment];
        if (segment == 5)
            for (int v = 0; v < count; ++v) {
                grouped[static_cast<size_t>(v)]->start(true);
                alone[static_cast<size_t>(v)]->start(true);
            }
        FilterSlot* slots[8];
        const float* r[8];
        float* x[8];
        for (int v = 0; v < count; ++v) {
            const size_t vi = static_cast<size_t>(v);
            for (int k = 0; k < 16; ++k) {
                // Held for three steps, then a jump: which steps crossfade differs from voice to voice.
                const int step = segment * 16 + k + v;
                rows[vi][k] = static_cast<float>((step / 3) % 4) * (1.5f + 0.5f * static_cast<float>(v));
                rows[vi][32 + k] = 0.1f * static_cast<float>((step / 2) % 3); // the mix row ramps the gains
            }
            a[vi].assign(2 * most, 0.0f);
            for (int i = 0; i < frames && segment < 8; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.3f;
                phase += (90.0 + 17.0 * v) / 48000.0;
                phase -= std::floor(phase);
                a[vi][2 * static_cast<size_t>(i)] = static_cast<float>(phase) - 0.5f + noise;
                a[vi][2 * static_cast<size_t>(i) + 1] = 0.5f - static_cast<float>(phase) + noise;
            }
            b[vi] = a[vi];
            slots[v] = grouped[vi].get();
            r[v] = rows[vi].data();
            x[v] = a[vi].data();
        }
        FilterSlot::renderGroup(*engine, p, slots, r, x, count, frames);
        for (int v = 0; v < count; ++v) {
            const size_t vi = static_cast<size_t>(v);
            alone[vi]->render(*engine, p, rows[vi].data(), b[vi].data(), frames);
            for (int i = 0; i < 2 * frames; ++i)
                ASSERT_TRUE(sameBits(a[vi][static_cast<size_t>(i)], b[vi][static_cast<size_t>(i)]))
                    << "segment " << segment << " voice " << v << " sample " << i << ": "
                    << a[vi][static_cast<size_t>(i)] << " vs " << b[vi][static_cast<size_t>(i)];
            expectSameState(*grouped[vi], *alone[vi], "state");
        }
    }
}

void compareAll(const FilterLoopSet* loops) {
    const Setting settings[] = {
        {0.0f, 84.0f, 0.6f}, {0.0f, 20.0f, 1.0f}, {1.0f, 70.0f, 0.9f}, {2.0f, 100.0f, 0.3f}};
    for (const Setting& s : settings)
        for (int count = 1; count <= 5; ++count) {
            SCOPED_TRACE(testing::Message()
                         << "type " << s.subType << " cutoff " << s.frequency << " slots " << count);
            compareGroup(loops, s, count);
            if (testing::Test::HasFatalFailure()) return;
        }
}

TEST(FilterGroups, StdGroupsMatchSlotsAloneOnTheBaseline) {
    compareAll(&filterBaselineLoops());
}

TEST(FilterGroups, StdGroupsMatchSlotsAloneOnAvx2) {
    const FilterLoopSet* wide = filterAvx2Loops();
    if (wide == nullptr) GTEST_SKIP() << "no AVX2 with FMA here";
    compareAll(wide);
}

// The crossfade really happens in these runs, in some steps and not in others (else the cases above
// would not reach the mixed groups they are meant to).
TEST(FilterGroups, RowsMixCrossfadingAndHeldSteps) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    FilterSlot slot;
    slot.start(true);
    FilterParams p;
    p.on = 1.0f;
    p.kind = static_cast<float>(filterKindStd);
    float rows[80] = {};
    float x[64] = {};
    int fades = 0, holds = 0;
    for (int step = 0; step < 24; ++step) {
        rows[0] = static_cast<float>((step / 3) % 4) * 1.5f;
        const float before = slot.oldCoef[0];
        slot.coef[0] += 1e-3f; // marks the filter so that a copy into the old one shows
        slot.render(*engine, p, rows, x, 32);
        (slot.oldCoef[0] != before ? fades : holds) += 1;
    }
    EXPECT_GT(fades, 4);
    EXPECT_GT(holds, 4);
}

// A step takes the coefficients of its inputs from the last step when they match; they must be what the
// step computes afresh, across held and moving rows, a change of sub-type and of the sample rate.
TEST(FilterGroups, KnownCoefficientsEqualFreshOnes) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    FilterSlot kept, fresh;
    kept.start(true);
    fresh.start(true);
    FilterParams p;
    p.on = 1.0f;
    p.kind = static_cast<float>(filterKindStd);
    p.standard.resonance = 0.95f;
    float rows[80] = {};
    for (int step = 0; step < 40; ++step) {
        if (step == 13) p.standard.type = 2.0f; // each change in a step whose row holds
        if (step == 25) engine->setSampleRate(44100.0f);
        if (step == 31) p.standard.type = 1.0f;
        rows[0] = static_cast<float>((step / 4) % 3) * 5.0f;
        float a[64], b[64];
        for (int i = 0; i < 64; ++i) a[i] = b[i] = static_cast<float>((i * 37 + step) % 17) / 17.0f - 0.5f;
        fresh.stdMemo = FilterSlot::StdMemo{};
        kept.render(*engine, p, rows, a, 32);
        fresh.render(*engine, p, rows, b, 32);
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(sameBits(a[i], b[i])) << "step " << step << " sample " << i;
        expectSameState(kept, fresh, "state");
    }
}

// A parameter by ID to an option name or a value.
void setParameter(SynthEngine& e, const char* id, const char* value) {
    for (Parameter* p : e.registry->parameters) {
        if (!p || std::strcmp(p->id(), id) != 0) continue;
        for (int k = 0; k < p->optionCount(); ++k)
            if (std::strcmp(p->optionName(k), value) == 0) return p->setValue(static_cast<float>(k));
        return p->setValue(std::strtof(value, nullptr));
    }
    FAIL() << "no parameter " << id;
}

// Voices of a patch whose slots are all Std, each voice's cutoff its own through key tracking, render the
// same with voices grouped as one at a time, notes joining while others sound and cutoffs gliding.
TEST(FilterGroups, StdPatchVoicesRenderTheSameInGroups) {
    std::unique_ptr<SynthEngine> engines[2];
    for (int e = 0; e < 2; ++e) {
        engines[e] = std::make_unique<SynthEngine>();
        SynthEngine& engine = *engines[e];
        engine.setSampleRate(48000.0f);
        engine.groupVoices = e == 0;
        setParameter(engine, "PC", "POLY");
        setParameter(engine, "O0On", "1");
        setParameter(engine, "O0S-C", "1");
        setParameter(engine, "EG0S", "0.7");
        for (int f = 0; f < 3; ++f) {
            FilterParams& p = engine.patch.filters[f];
            p.on = 1.0f;
            p.kind = static_cast<float>(filterKindStd);
            p.keyTrack = 40.0f;
            p.standard.type = static_cast<float>(f);
            p.standard.frequency = 50.0f + 15.0f * static_cast<float>(f);
            p.standard.resonance = 0.8f;
        }
    }
    std::vector<float> out[2][2];
    for (int block = 0; block < 12; ++block) {
        for (int e = 0; e < 2; ++e) {
            SynthEngine& engine = *engines[e];
            os::resetRand(static_cast<uint32_t>(block + 1)); // both engines draw the same numbers
            if (block >= 1 && block <= 7) engine.midiEvent(0x90, static_cast<uint8_t>(40 + 5 * block), 100);
            if (block == 9) engine.midiEvent(0x80, 45, 0);
            // A new cutoff: the slots glide to it, crossfading until their steps come within 0.1 %.
            if (block == 4 || block == 8) engine.patch.filters[0].standard.frequency += 12.0f;
            out[e][0].assign(700, 0.0f);
            out[e][1].assign(700, 0.0f);
            engine.render(out[e][0].data(), out[e][1].data(), 700, false);
        }
        if (block == 1) {
            ASSERT_GT(engines[0]->voices[0].groupSize(), 1) << "the patch must group";
        }
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < out[0][c].size(); ++i)
                ASSERT_TRUE(sameBits(out[0][c][i], out[1][c][i]))
                    << "block " << block << " frame " << i << ": " << out[0][c][i] << " vs " << out[1][c][i];
    }
    float peak = 0.0f;
    for (float v : out[0][0]) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1e-3f);
}

} // namespace
