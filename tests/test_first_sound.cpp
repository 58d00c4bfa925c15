// The first sound: an Analog oscillator shaped by envelope 1, heard through the host program and
// through the loader in-process, with its parameters set by ID the way a user sets them.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/synth_engine.h"
#include "engine/voice/voice.h"
#include "parameter_lookup.h"
#include "plugin_host.h"
#include "test_factory_data.h"
#include "test_render_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;

// Middle C from 0 to 0.5 s (120 beats per minute, 96 ticks per quarter).
void writeOneNote(const fs::path& path) {
    // clang-format off
    const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                   0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    // clang-format on
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The largest magnitude of the left channel over [from, to) seconds.
float peak(const std::vector<float>& left, double from, double to) {
    const size_t begin = std::min(left.size(), static_cast<size_t>(from * kRate));
    const size_t end = std::min(left.size(), static_cast<size_t>(to * kRate));
    float p = 0.0f;
    for (size_t i = begin; i < end; ++i) p = std::max(p, std::fabs(left[i]));
    return p;
}

// The last time the left channel is above a whisper (-80 dBFS).
double lastSound(const std::vector<float>& left) {
    for (size_t i = left.size(); i-- > 0;)
        if (std::fabs(left[i]) > 1e-4f) return static_cast<double>(i) / kRate;
    return 0.0;
}

class FirstSound : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("brume_first_sound_" + std::to_string(testProcessId()));
        fs::create_directories(dir);
        writeOneNote(dir / "note.mid");
        const std::vector<uint8_t> init = emptyProgramChunk();
        std::ofstream(dir / "init.brz", std::ios::binary)
            .write(reinterpret_cast<const char*>(init.data()), static_cast<std::streamsize>(init.size()));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Renders the note from the declared values with the settings given; the left channel.
    std::vector<float> render(const std::string& params) {
        const fs::path out = dir / "note.wav";
        const std::string command = "--chunk '" + (dir / "init.brz").string() + "' --midi '" +
                                    (dir / "note.mid").string() + "' --out '" + out.string() + "' --tail 1 " +
                                    params;
        const ProgramRun run = runRenderProgram(command);
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
        Wav wav;
        if (!readWav(out, &wav)) {
            ADD_FAILURE() << "no WAV file from: " << command;
            return {};
        }
        EXPECT_EQ(wav.info.samplerate, kRate);
        EXPECT_EQ(wav.info.channels, 2);
        std::vector<float> left;
        for (size_t i = 0; i < wav.samples.size(); i += 2) left.push_back(wav.samples[i]);
        return left;
    }

    fs::path dir;
};

} // namespace

// Through the program: a square at middle C's pitch while the key is held, sounding on through
// envelope 1's release and silent once it has run, for two release times.
TEST_F(FirstSound, AnAnalogNoteThroughTheHostProgramFollowsEnvelopeOne) {
    for (const double release : {0.1, 0.4}) {
        SCOPED_TRACE(release);
        const std::vector<float> left =
            render("--param O0Type=Analog --param O0A-M=0.5 --param EG0RT1=" + std::to_string(release));
        ASSERT_EQ(left.size(), static_cast<size_t>(1.5 * kRate));
        for (float s : left) ASSERT_TRUE(std::isfinite(s));

        const float held = peak(left, 0.05, 0.5);
        EXPECT_GT(held, 0.005f); // above -46 dBFS
        EXPECT_LT(held, 1.0f);
        // Rising edges of the square, with hysteresis, over 0.4 s of the held note.
        int edges = 0;
        bool high = false;
        for (size_t i = static_cast<size_t>(0.1 * kRate); i < static_cast<size_t>(0.5 * kRate); ++i) {
            if (!high && left[i] > 0.5f * held) {
                ++edges;
                high = true;
            } else if (high && left[i] < -0.5f * held) {
                high = false;
            }
        }
        EXPECT_NEAR(edges / 0.4, 261.63, 261.63 * 0.03);

        EXPECT_GT(peak(left, 0.5, 0.5 + release / 4), 0.25f * held); // releasing
        const double end = lastSound(left);
        EXPECT_GT(end, 0.5 + 0.75 * release);
        EXPECT_LT(end, 0.5 + release + 0.03);
    }
}

// Through the loader in this process, by the dispatcher alone.
TEST(FirstSoundInProcess, AnAnalogNoteSoundsWhileHeldAndFallsSilentAfterTheRelease) {
    brume_host::PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(BRUME_MODULE_PATH, &error)) << error;
    host.open();
    host.setSampleRate(kRate);
    host.setBlockSize(512);
    ASSERT_EQ(host.setChunk(emptyProgramChunk()), 1);
    for (const auto& [id, value] :
         {std::pair<const char*, const char*>{"O0Type", "Analog"}, {"EG0RT1", "0.2"}})
        ASSERT_TRUE(brume_host::setParameterByText(host, id, value, &error)) << error;
    host.resume();
    host.startProcess();

    std::vector<float> left;
    auto play = [&](double seconds) {
        std::vector<float> l(512), r(512);
        for (int done = 0; done < seconds * kRate; done += 512) {
            ASSERT_TRUE(host.processStereo(l.data(), r.data(), 512));
            for (int i = 0; i < 512; ++i) {
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
                left.push_back(l[i]);
            }
        }
    };
    host.sendMidi({{0, 0x90, 60, 100}});
    play(0.5);
    const double off = static_cast<double>(left.size()) / kRate;
    host.sendMidi({{0, 0x80, 60, 0}});
    play(0.6);

    EXPECT_GT(peak(left, 0.05, off), 0.005f);
    EXPECT_GT(peak(left, off, off + 0.05), 0.0f);
    EXPECT_EQ(peak(left, off + 0.2 + 0.05, static_cast<double>(left.size()) / kRate), 0.0f);
}

// The README's demo: the start preset (loaded when the plug-in is built) plays the built-in phrase at
// a sensible level, neither silent nor clipping.
TEST_F(FirstSound, TheStartPresetPlaysTheDemoPhraseAudibly) {
    const fs::path out = dir / "demo.wav";
    const ProgramRun run = runRenderProgram("--tempo 480 --tail 0.5 --out '" + out.string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Wav wav;
    ASSERT_TRUE(readWav(out, &wav));
    const std::vector<float>& frames = wav.samples;
    float loudest = 0.0f;
    for (float s : frames) {
        ASSERT_TRUE(std::isfinite(s));
        loudest = std::max(loudest, std::fabs(s));
    }
    EXPECT_GT(loudest, 0.03f); // -30 dBFS
    EXPECT_LT(loudest, 0.95f); // -0.4 dBFS
}

// A fresh engine with the declared patch: oscillator 1 is the wave shaper's saw, shaped by envelope 1.
TEST(FirstSoundInProcess, AFreshEnginePlaysTheWaveShaperThroughEnvelopeOne) {
    // On the heap, as the plug-in holds it: the voices with their filter lines outgrow a thread's stack.
    auto owner = std::make_unique<SynthEngine>();
    SynthEngine& engine = *owner;
    engine.setSampleRate(44100.0f);
    ASSERT_EQ(engine.patch.oscillators[0].type, 0.0f); // the wave shaper
    engine.noteOn(69, 100);
    std::vector<float> left(44100), right(44100);
    engine.render(left.data(), right.data(), 22050, false);
    engine.noteOff(69);
    engine.render(left.data() + 22050, right.data() + 22050, 22050, false);

    float held = 0.0f;
    for (int i = 0; i < 44100; ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        if (i < 22050) held = std::max(held, std::fabs(left[i]));
    }
    EXPECT_GT(held, 0.005f);
    for (int i = 44100 - 4410; i < 44100; ++i) ASSERT_EQ(left[i], 0.0f) << i; // envelope 1 has ended
    EXPECT_EQ(engine.voices[0].state, Voice::stateFree);
}
