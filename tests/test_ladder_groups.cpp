// Voices rendered as groups against the same voices rendered one at a time.
//
// A group runs the resonant Ladder slots of several voices in one loop, lane by lane with the plain
// loop's arithmetic. On a loop set whose single-slot loops are the plain ones, a slot alone and the same
// slot inside a group must therefore agree to the bit, and so must a whole engine with grouping on and
// off: the voices' modulation and first stage run in the same order (so their draws from the thread's
// random sequence are the same), and the rest of the path adds into the mix and the sends in the same
// order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/filters/filter_loops.h"
#include "engine/filters/filter_slot.h"
#include "engine/synth_engine.h"
#include "os/random.h"

namespace {

using filter_math::runLadder;

// The build's group loops, with the plain loops for a slot alone (a step without a ramp through
// runLadder rather than the regrouped steady loops).
FilterLoopSet plainLoopsWith(const FilterLoopSet& build) {
    FilterLoopSet s = build;
    s.ladderSteady[0] = &runLadder<1, false>;
    s.ladderSteady[1] = &runLadder<2, false>;
    s.ladderSteady[2] = &runLadder<3, false>;
    s.ladderSteady[3] = &runLadder<4, false>;
    for (auto& ramp : s.ladderRamp) ramp = nullptr;
    return s;
}

std::vector<const FilterLoopSet*> buildsWithGroups() {
    std::vector<const FilterLoopSet*> builds;
    for (const FilterLoopSet* b : {&filterBaselineLoops(), filterAvx2Loops()})
        if (b && b->ladderGroupSize > 1) builds.push_back(b);
    return builds;
}

bool sameSlotState(const FilterSlot& a, const FilterSlot& b) {
    return std::memcmp(a.state, b.state, sizeof a.state) == 0 &&
           std::memcmp(a.coef, b.coef, sizeof a.coef) == 0 &&
           std::memcmp(a.ladderOut, b.ladderOut, sizeof a.ladderOut) == 0 && a.dryLeft == b.dryLeft &&
           a.wetLeft == b.wetLeft && a.dryRight == b.dryRight && a.wetRight == b.wetRight &&
           a.smoothedFrequency == b.smoothedFrequency && a.firstBlock == b.firstBlock;
}

// Slot g of a group: its own input (a saw of its own pitch), rows and restart times. Even slots sweep
// their cutoff (every step ramps), odd ones hold it after their first segment, so groups mix ramped
// and steady steps; in the third segment every slot holds its cutoff and resonance (the group's steps
// after the first are steady). Slot 2 restarts before the second segment (a first step inside a running
// group), which is longer than a group's block of steps.
struct SlotRig {
    FilterSlot slot;
    std::vector<float> x;
    float rows[5 * 16] = {};
};

void fillInput(SlotRig& r, int g, int frames) {
    r.x.assign(2 * static_cast<size_t>(frames), 0.0f);
    double phase = 0.1 * g;
    for (int i = 0; i < frames; ++i) {
        phase += (70.0 + 23.0 * g) / 48000.0;
        phase -= std::floor(phase);
        r.x[2 * i] = static_cast<float>(2.0 * phase - 1.0) * 0.5f;
        r.x[2 * i + 1] = static_cast<float>(0.5 - phase) * 0.4f;
    }
}

void setRows(SlotRig& r, int g, int segment) {
    for (int k = 0; k < 16; ++k) {
        const bool sweep = (g % 2 == 0 && segment != 2) || segment == 0;
        r.rows[k] = sweep ? 18.0f * std::sin(0.3f * static_cast<float>(segment * 16 + k + g)) : 5.0f * g;
        r.rows[16 + k] = segment == 2 ? 20.0f : 20.0f * static_cast<float>((g + k) % 4); // resonance
        r.rows[32 + k] = 4.0f * static_cast<float>((segment + k) % 3); // mix: the gains ramp too
    }
}

TEST(LadderGroups, EverySlotOfAGroupComputesWhatItComputesAlone) {
    const auto builds = buildsWithGroups();
    if (builds.empty()) GTEST_SKIP() << "this build has no group loops";
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    const int lengths[] = {512, 1000, 512, 77}; // the last ends inside a control step
    for (const FilterLoopSet* build : builds) {
        const FilterLoopSet loops = plainLoopsWith(*build);
        for (int poles = 0; poles < 4; ++poles) {
            for (int count : {1, 2, 3, 5}) {
                SCOPED_TRACE("group size " + std::to_string(build->ladderGroupSize) + ", poles " +
                             std::to_string(poles) + ", slots " + std::to_string(count));
                FilterParams p;
                p.on = 1.0f;
                p.kind = static_cast<float>(filterKindLadder);
                p.ladder.poles = static_cast<float>(poles);
                p.ladder.frequency = 70.0f;
                p.ladder.resonance = 0.85f;
                p.ladder.mix = 0.9f;
                std::vector<std::unique_ptr<SlotRig>> alone, grouped;
                for (int g = 0; g < count; ++g) {
                    for (auto* rigs : {&alone, &grouped}) {
                        rigs->push_back(std::make_unique<SlotRig>());
                        rigs->back()->slot.loops = &loops;
                        rigs->back()->slot.start(true);
                    }
                }
                for (int s = 0; s < 4; ++s) {
                    FilterSlot* slots[5];
                    const float* rows[5];
                    float* x[5];
                    for (int g = 0; g < count; ++g) {
                        for (auto* rigs : {&alone, &grouped}) {
                            SlotRig& r = *(*rigs)[g];
                            if (s == 1 && g == 2) r.slot.start(true);
                            fillInput(r, g + s, lengths[s]);
                            setRows(r, g, s);
                        }
                        SlotRig& a = *alone[g];
                        a.slot.render(*engine, p, a.rows, a.x.data(), lengths[s]);
                        slots[g] = &grouped[g]->slot;
                        rows[g] = grouped[g]->rows;
                        x[g] = grouped[g]->x.data();
                    }
                    FilterSlot::renderGroup(*engine, p, slots, rows, x, count, lengths[s]);
                    for (int g = 0; g < count; ++g) {
                        ASSERT_EQ(0, std::memcmp(alone[g]->x.data(), grouped[g]->x.data(),
                                                 sizeof(float) * alone[g]->x.size()))
                            << "segment " << s << ", slot " << g;
                        ASSERT_TRUE(sameSlotState(alone[g]->slot, grouped[g]->slot)) << "segment " << s;
                    }
                }
            }
        }
    }
}

void set(SynthEngine& e, const std::string& id, const char* value) {
    for (Parameter* p : e.registry->parameters) {
        if (!p || p->id_ != id) continue;
        for (int k = 0; k < p->optionCount(); ++k) {
            if (std::strcmp(p->optionName(k), value) == 0) {
                p->setValue(static_cast<float>(k));
                return;
            }
        }
        ASSERT_FALSE(p->hasOptions()) << id << " has no option " << value;
        p->setValue(std::strtof(value, nullptr));
        return;
    }
    FAIL() << "no parameter " << id;
}

// A serial patch whose path after stage A groups: a drifting five-copy wave shaper and stereo noise in
// stage A (both draw from the thread's sequence), a ramped resonant Ladder swept by envelope 2 and an
// LFO, a steady two-pole tap, a Std low pass, a shaper, and two stage taps into sends that effects use.
std::unique_ptr<SynthEngine> groupingEngine(const FilterLoopSet* loops) {
    auto e = std::make_unique<SynthEngine>();
    e->setSampleRate(48000.0f);
    const char* values[][2] = {
        {"PC", "POLY"},     {"VC", "SER"},      {"O0On", "1"},          {"O0STG", "A"},
        {"O0Type", "Wave"}, {"O0S-C", "5"},     {"O0S-S", "9"},         {"O0US", "1.5"},
        {"O0Amp", "0.3"},   {"O3On", "1"},      {"O3STG", "A"},         {"O3Type", "Noise"},
        {"O3N-S", "1"},     {"O3Amp", "0.05"},  {"F0O", "1"},           {"F0T", "Ladder"},
        {"F0LT", "4"},      {"F0LF", "42"},     {"F0LR", "0.7"},        {"F0Kt", "96"},
        {"F1O", "1"},       {"F1T", "Ladder"},  {"F1LT", "2"},          {"F1LF", "90"},
        {"F2O", "1"},       {"F2T", "Std"},     {"F2SF", "100"},        {"S0O", "1"},
        {"S0S", "TanH"},    {"S0D", "0.4"},     {"EG0S", "0.7"},        {"EG0RT1", "0.05"},
        {"EG1AT", "0.002"}, {"EG1DT1", "0.09"}, {"EG1S", "0"},          {"LF0F", "Sine"},
        {"LF0TT", "0"},     {"MM0SRC", "EG1"},  {"MM0AMT1", "48"},      {"MM0DST1", "F0-FREQ"},
        {"MM1SRC", "LFO0"}, {"MM1AMT1", "20"},  {"MM1DST1", "F0-FREQ"}, {"fxSendA", "A"},
        {"fxSendB", "C"},   {"DlyOn", "1"},     {"DlyMx", "0.3"},
    };
    for (const auto& v : values) set(*e, v[0], v[1]);
    for (Voice& v : e->voices)
        for (FilterSlot& f : v.filters) f.loops = loops;
    return e;
}

// Plays a phrase of overlapping notes (seven at most: groups of four and a partial one) in blocks of
// changing sizes, from a fresh random sequence; returns the left then right output.
std::vector<float> playPhrase(SynthEngine& e, int& largestGroup) {
    os::resetRand();
    std::vector<float> out;
    const int blocks[] = {512, 100, 333, 512, 7, 512, 256};
    std::vector<float> left(512), right(512);
    for (int b = 0; b < 90; ++b) {
        if (b < 7) e.noteOn(48 + 5 * b, 70 + 8 * b);
        if (b == 30) e.noteOff(48);
        if (b == 40) e.noteOff(58);
        if (b == 50) e.noteOn(80, 100);
        const int n = blocks[b % 7];
        e.render(left.data(), right.data(), n, false);
        out.insert(out.end(), left.begin(), left.begin() + n);
        out.insert(out.end(), right.begin(), right.begin() + n);
        largestGroup = std::max(largestGroup, e.voices[0].groupSize());
    }
    return out;
}

TEST(LadderGroups, AnEngineGivesTheSameOutputWithGroupsAsVoiceByVoice) {
    const auto builds = buildsWithGroups();
    if (builds.empty()) GTEST_SKIP() << "this build has no group loops";
    for (const FilterLoopSet* build : builds) {
        const FilterLoopSet loops = plainLoopsWith(*build);
        auto grouped = groupingEngine(&loops), single = groupingEngine(&loops);
        single->groupVoices = false;
        int largest = 0, none = 0;
        const std::vector<float> a = playPhrase(*grouped, largest), b = playPhrase(*single, none);
        EXPECT_EQ(largest, build->ladderGroupSize > 4 ? 4 : build->ladderGroupSize);
        ASSERT_EQ(a.size(), b.size());
        double energy = 0.0;
        for (float v : a) energy += static_cast<double>(v) * v;
        EXPECT_GT(energy, 1.0); // the phrase sounds
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * a.size()));
    }
}

// A Ladder step takes its cutoff terms from the last step when the pitch and sample rate match to the
// bit; they must be what the step computes afresh: across held and moving cutoffs, a resonance that moves
// under a held cutoff, a NaN cutoff held for two steps, a change of the sample rate and a note restart.
TEST(LadderGroups, KnownCutoffTermsEqualFreshOnes) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    const FilterLoopSet loops = plainLoopsWith(filterBaselineLoops());
    FilterSlot kept, fresh;
    for (FilterSlot* slot : {&kept, &fresh}) {
        slot->loops = &loops;
        slot->start(true);
    }
    FilterParams p;
    p.on = 1.0f;
    p.kind = static_cast<float>(filterKindLadder);
    p.ladder.frequency = 64.0f;
    p.ladder.resonance = 0.8f;
    p.ladder.mix = 0.9f;
    const float nan = std::nanf("");
    const float cutoffs[] = {0.0f, 0.0f,  0.0f,  12.5f, 12.5f, -7.0f, nan,   nan,  3.0f, 3.0f, 3.0f, 3.0f,
                             3.0f, 40.0f, 40.0f, 40.0f, 40.0f, 40.0f, 40.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float rows[5 * 16] = {};
    int known = 0;
    for (int step = 0; step < static_cast<int>(std::size(cutoffs)); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step == 10) engine->setSampleRate(44100.0f); // while the cutoff holds
        if (step == 21) {
            kept.start(true);
            fresh.start(true);
        }
        rows[0] = cutoffs[step];
        rows[16] = 30.0f * static_cast<float>(step % 3); // resonance
        float a[64], b[64];
        for (int i = 0; i < 64; ++i) a[i] = b[i] = static_cast<float>((i * 37 + step) % 17) / 17.0f - 0.5f;
        const FilterSlot::LadderMemo before = kept.ladderMemo;
        fresh.ladderMemo = FilterSlot::LadderMemo{};
        kept.render(*engine, p, rows, a, 32);
        fresh.render(*engine, p, rows, b, 32);
        known += before.known && before.pitch == kept.ladderMemo.pitch && before.rate == kept.ladderMemo.rate;
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a));
        ASSERT_TRUE(sameSlotState(kept, fresh));
    }
    EXPECT_GE(known, 14); // the held steps took the known terms (the NaN pair among them)
}

// Each change makes the path after stage A draw random numbers or add into a send twice (or leaves no
// Ladder or Std slot to group, or sets the diagnostic hook), so the voices render one at a time.
TEST(LadderGroups, VoicesRenderOneAtATimeWhereAGroupWouldChangeTheResult) {
    const FilterLoopSet& build = filterBaselineLoops();
    if (build.ladderGroupSize < 2) GTEST_SKIP() << "this build has no group loops";
    struct Case {
        const char* id;
        const char* value;
    } cases[] = {
        {"VC", "PAR"},     // parallel routings
        {"O3STG", "C"},    // an oscillator after the first filter
        {"F2T", "String"}, // the String kind draws its drift
        {"fxSendB", "A"},  // two taps into one send
        {"F0O", "0"},      // (with the next) no Ladder or Std on
    };
    {
        auto e = groupingEngine(&build);
        e->noteOn(60, 100);
        EXPECT_EQ(e->voices[0].groupSize(), 2);
        e->voices[0].stageSignal = [](void*, Voice&, int, float*, int, bool&) {};
        EXPECT_EQ(e->voices[0].groupSize(), 0);
    }
    for (size_t n = 0; n < std::size(cases); ++n) {
        auto e = groupingEngine(&build);
        set(*e, cases[n].id, cases[n].value);
        if (n == std::size(cases) - 1) {
            set(*e, "F1O", "0");
            set(*e, "F2T", "Delay");
        }
        e->noteOn(60, 100);
        EXPECT_LE(e->voices[0].groupSize(), 1) << cases[n].id << " = " << cases[n].value;
    }
}

} // namespace
