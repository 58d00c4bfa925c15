// MIDI input: message dispatch, the held-note list, the four play modes, voice choice and stealing,
// the released-voice limit, the sustain pedal, the hard-wired and learnable controllers and the chord
// retune.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/chord_retune.h"
#include "engine/synth_engine.h"

namespace {

constexpr uint8_t noteOnStatus = 0x90;
constexpr uint8_t noteOffStatus = 0x80;
constexpr uint8_t controlStatus = 0xB0;

std::unique_ptr<SynthEngine> makeEngine(int playMode = playModePoly) {
    auto e = std::make_unique<SynthEngine>();
    e->setSampleRate(44100.0f);
    e->patch.playMode = static_cast<float>(playMode);
    return e;
}

void renderFrames(SynthEngine& e, int frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    e.render(left.data(), right.data(), frames, false);
}

std::vector<int> heldList(const SynthEngine& e) {
    return std::vector<int>(e.held, e.held + e.heldCount);
}

// Voices in the given state, by index.
std::vector<int> voicesIn(const SynthEngine& e, int32_t state) {
    std::vector<int> out;
    for (int i = 0; i < voiceCount; ++i)
        if (e.voices[i].state == state) out.push_back(i);
    return out;
}

// Starts slot i with note 10 and puts it into state at age.
void placeVoice(SynthEngine& e, int i, int32_t state, int32_t age) {
    e.voices[i].start(10, 10.0f / 127.0f, 1.0f, e.patch, false);
    e.voices[i].state = state;
    e.voices[i].age = age;
    if (e.voiceHighWater < i + 1) e.voiceHighWater = i + 1;
}

} // namespace

TEST(MidiDispatch, NoteOnWithVelocityZeroIsANoteOffAndDataBytesAreMasked) {
    auto e = makeEngine();
    e->midiEvent(noteOnStatus | 5, 60, 100); // any channel
    ASSERT_EQ(e->heldCount, 1);
    EXPECT_EQ(e->voices[0].state, Voice::stateOn);
    e->midiEvent(noteOnStatus, 60, 0);
    EXPECT_EQ(e->heldCount, 0);
    EXPECT_EQ(e->voices[0].state, Voice::stateReleased);

    // Bytes with the top bit set are taken modulo 128: note 200 is note 72, velocity 200 is 72.
    e->midiEvent(noteOnStatus, 200, 200);
    ASSERT_EQ(heldList(*e), std::vector<int>{72});
    EXPECT_FLOAT_EQ(e->voices[1].velocity, 72.0f / 127.0f);
    e->midiEvent(controlStatus, 200, 200); // controller 72 with value 72: nothing to do, nothing breaks
    e->midiEvent(noteOffStatus, 72 + 128, 0);
    EXPECT_EQ(e->heldCount, 0);

    // Polyphonic pressure, program change and system messages are ignored.
    e->midiEvent(0xA0, 60, 100);
    e->midiEvent(0xC0, 3, 0);
    e->midiEvent(0xF8, 0, 0);
    EXPECT_EQ(e->heldCount, 0);
}

TEST(MidiDispatch, PitchBendPressureAndModulationWheelSetTheirTargets) {
    auto e = makeEngine();
    const struct {
        int lsb, msb;
        float target;
    } bends[] = {{0, 64, 0.0f}, {0, 0, -1.0f}, {127, 127, 8191.0f / 8192.0f}};
    for (const auto& b : bends) {
        e->midiEvent(0xE3, static_cast<uint8_t>(b.lsb), static_cast<uint8_t>(b.msb));
        EXPECT_EQ(e->controllers[0].target, b.target) << b.lsb << " " << b.msb;
    }
    e->midiEvent(0xD0, 64, 0);
    EXPECT_EQ(e->controllers[2].target, 0.5f);
    e->midiEvent(controlStatus, 1, 64);
    e->midiEvent(controlStatus, 33, 64);
    EXPECT_EQ(e->controllers[1].target, 0.50390625f); // (64 * 128 + 64) / 16384

    // The first note with no key held makes every source jump to its target; later notes do not.
    EXPECT_EQ(e->controllers[1].current, 0.0f);
    e->noteOn(60, 100);
    EXPECT_EQ(e->controllers[1].current, 0.50390625f);
    e->midiEvent(controlStatus, 1, 0);
    e->noteOn(62, 100);
    EXPECT_EQ(e->controllers[1].current, 0.50390625f);
}

TEST(VoiceChoice, StealsKilledThenReleasedThenOldestWithTiesToTheLowerIndex) {
    struct Placed {
        int voice;
        int32_t state;
        int32_t age;
    };
    struct Case {
        const char* name;
        int highWater;           // slots 0..highWater-1 are placed, on at age 100 unless listed
        std::vector<Placed> set; // exceptions
        int expected;
    };
    const int32_t on = Voice::stateOn, rel = Voice::stateReleased, killed = Voice::stateKilled;
    const Case cases[] = {
        {"free slot below the mark", 24, {{5, Voice::stateFree, 0}, {9, Voice::stateFree, 0}}, 5},
        {"next slot above the mark", 7, {}, 7},
        {"all busy, equal ages", 24, {}, 0},
        {"all busy, oldest on", 24, {{7, on, 500}, {3, on, 400}}, 7},
        {"released beats an older voice on", 24, {{7, on, 900}, {12, rel, 150}, {2, rel, 120}}, 12},
        {"killed beats released", 24, {{12, rel, 900}, {20, killed, 5}, {4, killed, 3}}, 20},
        {"tie among killed", 24, {{20, killed, 50}, {4, killed, 50}, {1, rel, 800}}, 4},
        {"tie among released", 24, {{18, rel, 60}, {6, rel, 60}}, 6},
    };
    for (const Case& c : cases) {
        auto e = makeEngine();
        e->patch.releaseCount = 24.0f; // no released voice is killed by the limit here
        for (int i = 0; i < c.highWater; ++i) placeVoice(*e, i, on, 100);
        for (const Placed& p : c.set) {
            e->voices[p.voice].state = p.state;
            e->voices[p.voice].age = p.age;
        }
        e->noteOn(100, 127);
        int started = -1;
        for (int i = 0; i < voiceCount; ++i)
            if (e->voices[i].note == 100 && e->voices[i].state == on && e->voices[i].age == 0) started = i;
        EXPECT_EQ(started, c.expected) << c.name;
        EXPECT_EQ(e->voiceHighWater, std::max(c.highWater, c.expected + 1)) << c.name;
    }
}

TEST(VoiceChoice, TwentyFifthHeldNoteStealsTheFirstVoice) {
    auto e = makeEngine();
    for (int n = 0; n < 24; ++n) {
        e->noteOn(40 + n, 100);
        renderFrames(*e, 64);
    }
    EXPECT_EQ(voicesIn(*e, Voice::stateOn).size(), 24u);
    e->noteOn(90, 100);
    EXPECT_EQ(e->voices[0].note, 90);
    EXPECT_EQ(e->voices[0].age, 0);
    EXPECT_EQ(e->voices[1].note, 41);
    EXPECT_EQ(e->heldCount, 25);
}

TEST(VoiceChoice, ReleaseCountKillsTheOldestReleasedVoicesFirst) {
    // Voices 0..3 released at ages 300, 100, 200, 50; voice 4 on.
    const struct {
        float releaseCount;
        std::vector<int> stillReleased;
        std::vector<int> killed;
    } cases[] = {
        {1.0f, {3}, {0, 1, 2}},
        {2.0f, {1, 3}, {0, 2}},
        {4.0f, {0, 1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        auto e = makeEngine();
        e->patch.releaseCount = c.releaseCount;
        const int32_t ages[4] = {300, 100, 200, 50};
        for (int i = 0; i < 4; ++i) placeVoice(*e, i, Voice::stateReleased, ages[i]);
        placeVoice(*e, 4, Voice::stateOn, 10);
        e->noteOn(70, 100);
        EXPECT_EQ(voicesIn(*e, Voice::stateReleased), c.stillReleased) << c.releaseCount;
        EXPECT_EQ(voicesIn(*e, Voice::stateKilled), c.killed) << c.releaseCount;
        EXPECT_EQ(e->voices[5].note, 70) << "killed voices are not free: the new note takes the next slot";
    }
}

TEST(PolyMode, SameKeyTwiceStartsTwoVoicesAndItsFirstReleaseReleasesBoth) {
    auto e = makeEngine();
    e->noteOn(60, 100);
    e->noteOn(60, 90);
    EXPECT_EQ(heldList(*e), (std::vector<int>{60, 60}));
    EXPECT_EQ(voicesIn(*e, Voice::stateOn), (std::vector<int>{0, 1}));
    e->noteOff(60);
    EXPECT_EQ(voicesIn(*e, Voice::stateReleased), (std::vector<int>{0, 1}));
    EXPECT_EQ(heldList(*e), std::vector<int>{60});
    e->noteOff(60);
    EXPECT_EQ(e->heldCount, 0);
    e->noteOff(61); // not held: nothing happens
    EXPECT_EQ(e->heldCount, 0);
}

TEST(LegatoMode, SecondKeyGlidesTheSoundingVoiceAndItsReleaseReturnsToTheFirst) {
    auto e = makeEngine(playModeLegato);
    e->noteOn(60, 100);
    renderFrames(*e, 256);
    e->noteOn(64, 100);
    Voice& v = e->voices[0];
    EXPECT_EQ(e->voiceHighWater, 1);
    EXPECT_EQ(v.note, 64);
    EXPECT_EQ(v.glide.currentPitch(), 64.0f / 127.0f);
    EXPECT_EQ(v.age, 256) << "no new start: envelopes keep running";
    EXPECT_FLOAT_EQ(v.velocity, 100.0f / 127.0f);

    e->noteOff(64);
    EXPECT_EQ(v.state, Voice::stateOn);
    EXPECT_EQ(v.note, 60);
    EXPECT_EQ(v.glide.currentPitch(), 60.0f / 127.0f);
    EXPECT_EQ(v.age, 256);

    e->noteOff(60);
    EXPECT_EQ(v.state, Voice::stateReleased);
    EXPECT_EQ(e->heldCount, 0);
}

TEST(MonoMode, NewNoteRestartsTheVoiceThatIsStillSounding) {
    for (int mode : {playModeMono, playModeLegato}) {
        auto e = makeEngine(mode);
        e->noteOn(60, 100);
        e->noteOff(60);
        ASSERT_EQ(e->voices[0].state, Voice::stateReleased);
        renderFrames(*e, 32);
        e->voices[0].state = Voice::stateReleased; // still in its release, whatever the envelope did
        e->noteOn(62, 100);
        EXPECT_EQ(e->voices[0].state, Voice::stateOn) << mode;
        EXPECT_EQ(e->voices[0].note, 62) << mode;
        EXPECT_EQ(e->voices[0].age, 0) << mode;
        EXPECT_EQ(e->voiceHighWater, 1) << mode;
        EXPECT_EQ(e->voices[1].state, Voice::stateFree) << mode;
    }
}

TEST(ArpMode, KeepsKeysWithOctaveCopiesSortedAndSkipsCopiesAbove127) {
    auto e = makeEngine(playModeArp);
    e->arpOctaves = 3.0f;
    e->arpCountdown = 777;
    e->noteOn(64, 100);
    EXPECT_EQ(e->arpCountdown, 0) << "the first held key makes the first step fall at once";
    e->arpCountdown = 777;
    e->noteOn(60, 100);
    EXPECT_EQ(e->arpCountdown, 777);
    EXPECT_EQ(heldList(*e), (std::vector<int>{60, 64, 72, 76, 84, 88}));
    EXPECT_EQ(e->voiceHighWater, 0) << "no voice starts in this mode";

    // Key 110: its copy 122 fits, 134 does not; on release both entries go and nothing else does.
    e->noteOn(110, 100);
    EXPECT_EQ(heldList(*e), (std::vector<int>{60, 64, 72, 76, 84, 88, 110, 122}));
    e->noteOff(110);
    EXPECT_EQ(heldList(*e), (std::vector<int>{60, 64, 72, 76, 84, 88}));
    e->noteOff(64);
    EXPECT_EQ(heldList(*e), (std::vector<int>{60, 72, 84}));

    // The last key up releases every voice and resets the clock.
    e->startPolyVoice(60, 0.5f);
    e->arpCountdown = 777;
    e->noteOff(60);
    EXPECT_EQ(e->heldCount, 0);
    EXPECT_EQ(e->arpCountdown, 0);
    EXPECT_EQ(e->voices[0].state, Voice::stateReleased);
}

TEST(ArpMode, AMissingOctaveCopyReleasesEverything) {
    auto e = makeEngine(playModeArp);
    e->arpOctaves = 2.0f;
    e->noteOn(60, 100);
    e->noteOn(50, 100);
    e->arpOctaves = 3.0f; // now note off also looks for 84, which was never added
    e->startPolyVoice(50, 0.5f);
    e->noteOff(60);
    EXPECT_EQ(e->heldCount, 0);
    EXPECT_EQ(e->voices[0].state, Voice::stateReleased);
}

TEST(HeldNotes, AFullListDropsFurtherNotesEntirely) {
    for (int mode : {playModePoly, playModeArp}) {
        auto e = makeEngine(mode);
        e->arpOctaves = 5.0f;
        for (int i = 0; i < 300; ++i) {
            e->midiEvent(noteOnStatus, static_cast<uint8_t>(i % 128), 100);
            if (i % 16 == 0) renderFrames(*e, 64);
        }
        ASSERT_EQ(e->heldCount, heldNoteCapacity) << mode;
        if (mode == playModeArp) {
            for (int i = 1; i < e->heldCount; ++i) ASSERT_LE(e->held[i - 1], e->held[i]);
        }
        for (int i = 0; i < e->heldCount; ++i) ASSERT_GE(e->held[i], 0);

        renderFrames(*e, 64);
        std::vector<int32_t> ages;
        for (const Voice& v : e->voices) ages.push_back(v.age);
        e->midiEvent(noteOnStatus, 5, 100);
        EXPECT_EQ(e->heldCount, heldNoteCapacity) << mode;
        for (int i = 0; i < voiceCount; ++i)
            EXPECT_EQ(e->voices[i].age, ages[static_cast<size_t>(i)]) << mode;
    }
}

TEST(Sustain, ParksReleasedKeysUntilThePedalGoesUp) {
    auto e = makeEngine();
    e->midiEvent(controlStatus, 64, 127);
    e->noteOn(60, 100);
    e->noteOn(64, 100);
    e->noteOff(60);
    EXPECT_EQ(e->voices[0].state, Voice::stateOn);
    EXPECT_EQ(e->voices[0].note, Voice::parkedNote);
    // The arpeggiator's note stop parks too.
    e->releaseNote(64);
    EXPECT_EQ(e->voices[1].note, Voice::parkedNote);
    e->noteOn(67, 100);
    // A script note of any byte, -1 included, names a retuned voice and never the parked ones.
    e->releaseNote(-1);
    EXPECT_EQ(e->voices[0].note, Voice::parkedNote);
    EXPECT_EQ(e->voices[2].note, 67);

    e->midiEvent(controlStatus, 64, 0);
    EXPECT_EQ(e->sustain, 0);
    EXPECT_EQ(voicesIn(*e, Voice::stateReleased), (std::vector<int>{0, 1}));
    EXPECT_EQ(e->voices[2].state, Voice::stateOn);
}

TEST(Controllers, AllNotesOffAndMonoOperationFreeEverythingAtOnce) {
    for (uint8_t cc : {uint8_t{123}, uint8_t{126}}) {
        auto e = makeEngine();
        e->midiEvent(controlStatus, 64, 127);
        for (int n : {60, 64, 67}) e->noteOn(n, 100);
        e->noteOff(64);
        renderFrames(*e, 128);
        ASSERT_GT(e->peakL + e->peakR, 0.0f);
        e->midiEvent(controlStatus, cc, 0);
        EXPECT_EQ(e->heldCount, 0) << int(cc);
        EXPECT_EQ(voicesIn(*e, Voice::stateFree).size(), 24u) << int(cc);
        EXPECT_EQ(e->peakL, 0.0f);
        EXPECT_EQ(e->peakR, 0.0f);
    }
}

TEST(Controllers, LearningThroughTheLowPartOfAPairFeedsTheSlotFromBothParts) {
    auto e = makeEngine();
    e->learnPending.store(2);
    e->midiEvent(controlStatus, 33, 5);
    EXPECT_EQ(e->learned[2], 1.0f); // the modulation wheel pair
    EXPECT_EQ(e->learnPending.load(), -1);
    EXPECT_EQ(e->controllers[5].target, 0.0f) << "the learning message feeds no slot";
    EXPECT_EQ(e->controllers[1].target, 5.0f / 16384.0f) << "but still moves the modulation wheel";

    e->midiEvent(controlStatus, 1, 64);
    e->midiEvent(controlStatus, 33, 64);
    EXPECT_EQ(e->controllers[5].target, 0.50390625f);
    EXPECT_EQ(e->controllers[3].target, 0.0f) << "slot A is at \"none\", which matches nothing";

    // A plain controller: 74 "Frequency Cutoff" is entry 62 and lands in the upper bits.
    e->learnPending.store(0);
    e->midiEvent(controlStatus, 74, 0);
    EXPECT_EQ(e->learned[0], 62.0f);
    e->midiEvent(controlStatus, 74, 32);
    EXPECT_EQ(e->controllers[3].target, 0.25f);

    // Any controller consumes a pending learn: an excluded one leaves the slot as it was.
    e->learnPending.store(0);
    e->midiEvent(controlStatus, 121, 10);
    EXPECT_EQ(e->learnPending.load(), -1);
    EXPECT_EQ(e->learned[0], 62.0f);

    // A slot number outside 0..3 learns nothing and is cleared.
    e->learnPending.store(7);
    e->midiEvent(controlStatus, 74, 10);
    EXPECT_EQ(e->learnPending.load(), -1);
    EXPECT_EQ(e->controllers[3].target, 0.25f);
}

TEST(ChordRetune, JustIntervalTableHoldsSixtyThreeSortedIntervals) {
    const JustIntervalTable& t = justIntervalTable();
    EXPECT_EQ(&t, &justIntervalTable());
    EXPECT_EQ(t.front(), 0.0);
    EXPECT_DOUBLE_EQ(t.back(), std::log2(7.0 * 9.0 / 5.0));
    for (int i = 1; i < justIntervalCount; ++i) EXPECT_LE(t[i - 1], t[i]);
    int threes = 0; // log2(3) is both 3 * 1 and 2 * 3/2: duplicates are kept
    for (double x : t) threes += std::fabs(x - std::log2(3.0)) < 1e-15 ? 1 : 0;
    EXPECT_EQ(threes, 2);
}

TEST(ChordRetune, MajorTriadMovesTowardJustRatiosAndKeepsItsMean) {
    // C, E, G in equal temperament, in octaves.
    double values[3] = {5.0, 5.0 + 4.0 / 12.0, 5.0 + 7.0 / 12.0};
    chordRetune(justIntervalTable(), values, 3, 0.1);
    const double moveE = (std::log2(5.0 / 4.0) - 4.0 / 12.0) * 0.1;
    const double moveG = (std::log2(3.0 / 2.0) - 7.0 / 12.0) * 0.1;
    const double mean = (moveE + moveG) / 3.0;
    EXPECT_NEAR(values[0], 5.0 - mean, 1e-12);
    EXPECT_NEAR(values[1], 5.0 + 4.0 / 12.0 + moveE - mean, 1e-12);
    EXPECT_NEAR(values[2], 5.0 + 7.0 / 12.0 + moveG - mean, 1e-12);

    // An interval more than 40 cents from every entry stays (a tritone lies about 49 cents from both
    // neighbours).
    double tritone[2] = {5.0, 5.5};
    chordRetune(justIntervalTable(), tritone, 2, 0.1);
    EXPECT_EQ(tritone[0], 5.0);
    EXPECT_EQ(tritone[1], 5.5);
}

TEST(ChordRetune, NoteOnRetunesTwoOrThreeSoundingVoicesOnly) {
    auto e = makeEngine();
    e->noteOn(60, 100);
    e->noteOn(64, 100);
    const double moveE = (std::log2(5.0 / 4.0) - 4.0 / 12.0) * 0.1; // octaves
    EXPECT_NEAR(e->voices[0].glide.currentPitch() * 127.0, 60.0 - 12.0 * moveE / 2.0, 1e-4);
    EXPECT_NEAR(e->voices[1].glide.currentPitch() * 127.0, 64.0 + 12.0 * moveE / 2.0, 1e-4);

    // With four sounding voices nothing is retuned; each glide keeps aiming at its own key.
    e->noteOn(67, 100);
    float before[3];
    for (int i = 0; i < 3; ++i) before[i] = e->voices[i].glide.currentPitch();
    e->noteOn(71, 100);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e->voices[i].glide.currentPitch(), before[i], 1e-7f);
    EXPECT_FLOAT_EQ(e->voices[3].glide.currentPitch(), 71.0f / 127.0f);
    EXPECT_EQ(e->voices[1].note, 64) << "retuning moves the glide, not the note";
}

TEST(Retune, GlidesTheFirstVoiceOfTheNote) {
    auto e = makeEngine();
    e->noteOn(60, 100);
    e->retuneNote(61, 70.0f, 0.5f); // no voice plays 61
    EXPECT_EQ(e->voices[0].note, 60);
    e->retuneNote(60, 62.7f, 0.5f);
    EXPECT_EQ(e->voices[0].note, 62);
    EXPECT_FLOAT_EQ(e->voices[0].glide.currentPitch(), 62.7f / 127.0f);
    // The new note is what "off" finds for the same script value, its low 8 bits as a signed byte: 300
    // names note 44, and values that name no key name the voice all the same (130 is -126, 255 is -1).
    e->retuneNote(62, 300.0f, 0.5f);
    EXPECT_EQ(e->voices[0].note, 44);
    int8_t name = 44;
    for (float value : {130.0f, 255.0f, -5.0f, 60.0f}) {
        e->retuneNote(name, value, 0.5f);
        name = arpNoteByte(value);
        EXPECT_EQ(e->voices[0].note, name) << value;
        EXPECT_FLOAT_EQ(e->voices[0].glide.currentPitch(), value / 127.0f) << value;
    }
}
