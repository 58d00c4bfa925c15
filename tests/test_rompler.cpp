// The sample player: region picking, pitch, loops (the short loop played high), one-shot regions,
// map binding, loading while playing and waiting for maps when rendering offline.
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"
#include "test_sample_pool_fixture.h"

namespace {

struct RomplerTest : SamplePoolFixture {
    std::unique_ptr<SynthEngine> engine;
    float mod[oscModRows * oscModRowValues] = {};

    // Writes the maps, then builds the engine, whose map parameter lists them.
    void build() {
        writeSine("Test/tone.wav", 441, 44100);
        writeText("Test/tone.sfz",
                  "<region> sample=tone.wav key=60\n"
                  "<region> sample=tone.wav lokey=61 hikey=127 lovel=64 hivel=127 pitch_keycenter=60\n");
        writeSine("Test/short.wav", 441, 400);
        writeText("Test/short loop.sfz", "<region> sample=short.wav loop_start=100 loop_end=101\n");
        writeText("Test/once.sfz", "<region> sample=short.wav\n");
        engine = std::make_unique<SynthEngine>();
        engine->setSampleRate(44100.0f);
    }
    Parameter& parameter(const std::string& id) {
        for (Parameter* p : engine->registry->parameters)
            if (p && p->id_ == id) return *p;
        ADD_FAILURE() << id;
        return *engine->registry->parameters[0];
    }
    // Selects the map on oscillator 0 by its path and makes it the sample player.
    OscillatorShared& select(const std::string& map) {
        Parameter& p = parameter("O0R-S");
        for (int k = 0; k < p.optionCount(); ++k)
            if (map == p.optionName(k)) p.setValue(static_cast<float>(k));
        EXPECT_STREQ(p.optionName(static_cast<int>(engine->patch.oscillators[0].sampleMap.value)),
                     map.c_str());
        OscillatorShared& block = engine->patch.oscillators[0];
        block.on = 1.0f;
        block.type = static_cast<float>(OscillatorShared::kindRompler);
        block.reloadSampleMap();
        EXPECT_TRUE(waitForSampleMap(block.sampleMap.handle.load()));
        return block;
    }
    void setPitch(float key) {
        for (int k = 0; k < oscModRowValues; ++k) mod[oscModPitch * oscModRowValues + k] = key;
    }
    // Renders frames (in calls of 512) and answers the left channel.
    std::vector<float> render(Oscillator& osc, int frames) {
        std::vector<float> left;
        std::vector<float> stereo(1024);
        for (int done = 0; done < frames; done += 512) {
            const int n = std::min(512, frames - done);
            osc.renderWrite(engine->sampleRate, mod, stereo.data(), n);
            for (int i = 0; i < n; ++i) left.push_back(stereo[2 * static_cast<size_t>(i)]);
        }
        return left;
    }
    static double frequency(const std::vector<float>& v, int from) {
        int crossings = 0;
        for (size_t i = static_cast<size_t>(from) + 1; i < v.size(); ++i)
            crossings += v[i - 1] < 0 && v[i] >= 0;
        return crossings * 44100.0 / static_cast<double>(v.size() - static_cast<size_t>(from));
    }
};

} // namespace

TEST_F(RomplerTest, PicksRegionsByKeyAndVelocity) {
    build();
    OscillatorShared& block = select("Test\\tone.sfz");
    Oscillator osc;
    struct Case {
        int note;
        float velocity, octaves;
        int players;
    };
    const Case cases[] = {
        {60, 0.8f, 0, 1}, {48, 0.8f, 1, 1},  {59, 0.8f, 0, 0},
        {70, 0.5f, 0, 1}, {70, 0.49f, 0, 0}, {61, 1.0f, 0, 1},
    };
    for (const Case& c : cases) {
        block.octaves = c.octaves;
        osc.noteOn(block, true, c.note, c.velocity);
        EXPECT_EQ(osc.rompler.playerCount, c.players) << c.note << " " << c.velocity;
    }
    block.octaves = 0;
    // Switched off: no players, the map stays held.
    block.on = 0.0f;
    osc.noteOn(block, true, 60, 0.8f);
    EXPECT_EQ(osc.rompler.playerCount, 0);
    EXPECT_NE(block.sampleMap.handle.load(), 0);
    // Another kind gives the map back at its next note start.
    block.on = 1.0f;
    block.type = 0.0f;
    osc.noteOn(block, true, 60, 0.8f);
    EXPECT_EQ(block.sampleMap.handle.load(), 0);
    EXPECT_EQ(block.sampleMap.selected, -1);
    // "<empty>" holds nothing.
    block.type = 4.0f;
    block.sampleMap.value = 0.0f;
    block.reloadSampleMap();
    EXPECT_EQ(block.sampleMap.handle.load(), 0);
}

TEST_F(RomplerTest, PlaysAtTheSamplesPitchAndFollowsTheKey) {
    build();
    OscillatorShared& block = select("Test\\tone.sfz");
    block.unstable = 0.0f;
    Oscillator osc;
    for (auto [key, expected] :
         {std::pair{60, 441.0}, std::pair{72, 882.0}, std::pair{65, 441.0 * std::pow(2, 5 / 12.0)}}) {
        setPitch(static_cast<float>(key));
        osc.noteOn(block, true, key, 1.0f);
        ASSERT_EQ(osc.rompler.playerCount, 1);
        const std::vector<float> out = render(osc, 22050);
        EXPECT_NEAR(frequency(out, 1000), expected, expected * 0.01) << key;
        float peak = 0;
        for (float x : out) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.05f);
    }
    // Far above the root it reads a coarser level, still at the right pitch.
    setPitch(60 + 36);
    osc.noteOn(block, true, 72, 1.0f);
    const std::vector<float> high = render(osc, 4096);
    EXPECT_GE(osc.rompler.players[0].level, 2);
    EXPECT_NEAR(frequency(high, 512), 441.0 * 8, 441.0 * 8 * 0.01);
}

TEST_F(RomplerTest, AShortLoopPlayedHighStaysInsideItsLoop) {
    build();
    OscillatorShared& block = select("Test\\short loop.sfz");
    Oscillator osc;
    setPitch(60 + 60); // five octaves up: 64 level-0 frames per sample over a loop of 2
    osc.noteOn(block, true, 60, 1.0f);
    ASSERT_EQ(osc.rompler.playerCount, 1);
    const std::vector<float> out = render(osc, 4096);
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
    const RegionPlayer& player = osc.rompler.players[0];
    EXPECT_GE(player.position, 200.0);
    EXPECT_LT(player.position, 202.0 + 64.0 * 1.01);
    // Every pitch, every loop: the position never leaves the sound.
    for (float key : {0.0f, 30.0f, 90.0f, 127.0f, 200.0f}) {
        setPitch(key);
        osc.noteOn(block, true, 60, 1.0f);
        render(osc, 2048);
        EXPECT_LT(osc.rompler.players[0].position, 202.0 + std::exp2((key - 60) / 12.0) * 2 * 1.01) << key;
    }
}

TEST_F(RomplerTest, ARegionWithoutLoopPlaysOnceAndStops) {
    build();
    OscillatorShared& block = select("Test\\once.sfz");
    Oscillator osc;
    setPitch(60);
    osc.noteOn(block, true, 60, 1.0f);
    const std::vector<float> out = render(osc, 2048);
    float early = 0, late = 0;
    for (size_t i = 0; i < out.size(); ++i)
        (i < 400 ? early : late) = std::max(i < 400 ? early : late, std::fabs(out[i]));
    EXPECT_GT(early, 0.05f);
    EXPECT_LT(late, 1e-3f);
}

TEST_F(RomplerTest, PitchDropsKeepAnEndedOneShotStoppedAndALoopInsideItsLoop) {
    build();
    std::vector<float> stereo(2 * 512);
    auto peakOf = [&](Oscillator& osc, int frames) {
        osc.renderWrite(engine->sampleRate, mod, stereo.data(), frames);
        float peak = 0;
        for (int i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::fabs(stereo[static_cast<size_t>(i)]));
        return peak;
    };
    {
        // A one-shot of 800 level-0 frames played a little above its root stops up to one step past
        // its end; after the pitch falls an octave or more, every later call stays silent.
        OscillatorShared& block = select("Test\\once.sfz");
        block.unstable = 0.0f;
        for (int up = 1; up <= 11; ++up) {
            for (float drop : {12.0f, 24.0f}) {
                Oscillator osc;
                setPitch(60.0f + static_cast<float>(up));
                osc.noteOn(block, true, 60, 1.0f);
                peakOf(osc, 512);
                peakOf(osc, 512); // well past the end: stopped
                const double stoppedAt = osc.rompler.players[0].position;
                ASSERT_GE(stoppedAt, 800.0) << up;
                setPitch(60.0f + static_cast<float>(up) - drop);
                EXPECT_LT(peakOf(osc, 512), 1e-4f) << up << " " << drop;
                EXPECT_EQ(osc.rompler.players[0].position, stoppedAt) << up << " " << drop;
            }
        }
    }
    {
        // The loop of two level-0 frames (200..202), its pitch switching by an octave or more at
        // every call: after each call the position is inside the loop or at most one step past it,
        // never back at the sample's start.
        OscillatorShared& block = select("Test\\short loop.sfz");
        block.unstable = 0.0f;
        Oscillator osc;
        setPitch(60.0f + 60.0f);
        osc.noteOn(block, true, 60, 1.0f);
        peakOf(osc, 512); // into the loop
        const float pitches[] = {120.0f, 60.0f, 96.0f, 48.0f, 108.0f, 72.0f};
        for (int call = 0; call < 600; ++call) {
            const float pitch = pitches[call % 6];
            setPitch(pitch);
            peakOf(osc, 32);
            const double g = std::exp2((pitch - 60.0) / 12.0) * 2.0;
            const double position = osc.rompler.players[0].position;
            ASSERT_GE(position, 200.0) << call;
            ASSERT_LT(position, 202.0 + g * 1.01) << call;
        }
    }
}

TEST_F(RomplerTest, LoadingWhilePlayingFirstNotesMayBeSilentLaterOnesSound) {
    build();
    Parameter& map = parameter("O0R-S");
    for (int k = 0; k < map.optionCount(); ++k)
        if (std::string("Test\\tone.sfz") == map.optionName(k)) map.setValue(static_cast<float>(k));
    parameter("O0Type").setValue(4.0f);
    // Nothing requested the map yet: the first note start does, on the audio thread, without waiting.
    std::vector<float> left(512), right(512);
    engine->noteOn(60, 100);
    engine->render(left.data(), right.data(), 512, false);
    engine->noteOff(60);
    const SampleMapHandle handle = engine->patch.oscillators[0].sampleMap.handle.load();
    ASSERT_NE(handle, 0) << "the note start asked for the map";
    // Once the map is loaded (here by another thread, as a host's would), a later note sounds.
    std::thread([&] { pool().finishMap(handle); }).join();
    engine->noteOn(60, 100);
    engine->render(left.data(), right.data(), 512, false);
    float peak = 0;
    for (float x : left) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 1e-3f) << "a note after the map became ready sounds";
}

TEST_F(RomplerTest, OfflineRenderingWaitsForTheMap) {
    build();
    Parameter& map = parameter("O0R-S");
    for (int k = 0; k < map.optionCount(); ++k)
        if (std::string("Test\\tone.sfz") == map.optionName(k)) map.setValue(static_cast<float>(k));
    parameter("O0Type").setValue(4.0f);
    engine->offlineProcessing.store(true);
    std::vector<float> left(512), right(512);
    engine->noteOn(60, 100);
    engine->render(left.data(), right.data(), 512, false);
    float peak = 0;
    for (float x : left) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 1e-3f) << "the very first note sounds";
}

TEST_F(RomplerTest, AProgramLoadWaitsForItsMapsExceptOnTheAudioThread) {
    // A long sample, so that its map is still loading when the waits are asked for.
    writeSine("Test/long.wav", 441, 1 << 18);
    writeText("Test/long.sfz", "<region> sample=long.wav\n");
    build();
    OscillatorShared& block = engine->patch.oscillators[0];
    Parameter& map = parameter("O0R-S");
    block.on = 1.0f;
    block.type = static_cast<float>(OscillatorShared::kindRompler);
    std::vector<float> left(64), right(64);
    engine->render(left.data(), right.data(), 64, false); // this thread renders: the audio thread
    for (int k = 0; k < map.optionCount(); ++k)
        if (std::string("Test\\long.sfz") == map.optionName(k)) map.setValue(static_cast<float>(k));
    engine->reloadSampleMaps();
    const SampleMapHandle handle = block.sampleMap.handle.load();
    ASSERT_NE(handle, 0);
    // The audio thread never waits: when the map was still loading before the call, it still is
    // after it (a loader that finished first leaves nothing to judge).
    if (pool().mapState(handle) == 1) {
        engine->waitForSampleMaps();
        EXPECT_EQ(pool().mapState(handle), 1) << "the audio thread waited";
    }
    // Any other thread waits until the map is there.
    std::thread host([&] { engine->waitForSampleMaps(); });
    host.join();
    EXPECT_EQ(pool().mapState(handle), 2);
}

TEST(RomplerDecimator, BlockFormMatchesThePairByPairSections) {
    // Random pairs through romplerDecimate in uneven blocks, against push and output of the plain
    // sections pair by pair: equal up to rounding, state carried from block to block.
    HalfBandDecimator::Channel block, reference;
    std::vector<float> points(2 * 1000), y(1000);
    uint32_t seed = 12345;
    for (float& p : points) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    int done = 0;
    for (int n : {1, 2, 7, 32, 31, 0, 400, 527}) {
        romplerDecimate(block, points.data() + 2 * done, y.data() + done, n);
        done += n;
    }
    ASSERT_EQ(done, 1000);
    double worst = 0;
    for (int i = 0; i < 1000; ++i) {
        reference.push(points[2 * static_cast<size_t>(i)]);
        const float expected = reference.output(points[2 * static_cast<size_t>(i) + 1]);
        worst = std::max(worst, std::fabs(double(expected) - y[static_cast<size_t>(i)]));
    }
    EXPECT_LT(worst, 1e-5);
}

TEST_F(RomplerTest, AToneComesOutAtItsLevelAndClean) {
    build();
    OscillatorShared& block = select("Test\\tone.sfz");
    block.unstable = 0.0f;
    Oscillator osc;
    setPitch(60);
    osc.noteOn(block, true, 60, 1.0f);
    const std::vector<float> out = render(osc, 8192);
    // 16000 / 32767 of full scale, at amplitude 0.25 and the centre pan's 0.75.
    const double expected = 16000.0 / 32767 * 0.25 * 0.75;
    double c = 0, s = 0, energy = 0;
    for (size_t i = 1024; i < out.size(); ++i) {
        c += out[i] * std::cos(2 * M_PI * 441.0 / 44100 * static_cast<double>(i));
        s += out[i] * std::sin(2 * M_PI * 441.0 / 44100 * static_cast<double>(i));
        energy += double(out[i]) * out[i];
    }
    const double n = static_cast<double>(out.size() - 1024);
    const double amplitude = 2 * std::hypot(c, s) / n;
    EXPECT_NEAR(amplitude, expected, expected * 0.01);
    // Everything but the tone is far below it.
    const double rest = energy / n - amplitude * amplitude / 2;
    EXPECT_LT(rest, amplitude * amplitude / 2 * 1e-4);
}

TEST_F(RomplerTest, StereoSamplesKeepTheirChannels) {
    // Left a 441 Hz sine, right the same at half the level and inverted.
    std::string bytes;
    for (int i = 0; i < 44100; ++i) {
        const double v = 16000 * std::sin(2 * M_PI * 441.0 * i / 44100);
        WavBuilder::put16(bytes, static_cast<uint16_t>(static_cast<int16_t>(v)));
        WavBuilder::put16(bytes, static_cast<uint16_t>(static_cast<int16_t>(-v / 2)));
    }
    std::filesystem::create_directories(samples + "Test");
    ASSERT_TRUE(WavBuilder().format(1, 2, 44100, 16).data(bytes).write(samples + "Test/stereo.wav"));
    writeText("Test/stereo.sfz", "<region> sample=stereo.wav\n");
    build();
    OscillatorShared& block = select("Test\\stereo.sfz");
    block.unstable = 0.0f;
    Oscillator osc;
    setPitch(60);
    osc.noteOn(block, true, 60, 1.0f);
    std::vector<float> stereo(2 * 512);
    double dot = 0, leftEnergy = 0, rightEnergy = 0;
    for (int call = 0; call < 16; ++call) {
        osc.renderWrite(engine->sampleRate, mod, stereo.data(), 512);
        if (call < 2) continue;
        for (int i = 0; i < 512; ++i) {
            const double l = stereo[2 * static_cast<size_t>(i)], r = stereo[2 * static_cast<size_t>(i) + 1];
            dot += l * r;
            leftEnergy += l * l;
            rightEnergy += r * r;
        }
    }
    EXPECT_GT(leftEnergy, 0.0);
    EXPECT_NEAR(std::sqrt(rightEnergy / leftEnergy), 0.5, 0.01);
    EXPECT_NEAR(dot / std::sqrt(leftEnergy * rightEnergy), -1.0, 1e-3);
}
