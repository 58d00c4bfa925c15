// brume-render run as a program: what it writes, what it prints, and how it refuses bad input.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_portable.h"
#include "test_render_program.h"

namespace {

namespace fs = std::filesystem;

const char* const kPeer = "/usr/lib/vst/amsynth_vst.so";

// A format 1 file: 120 beats per minute for the first beat, then 60; a note from beat 0 to beat 2.
void writeMidiFile(const fs::path& path) {
    const unsigned char bytes[] = {
        'M',  'T',  'h',  'd',  0,    0, 0, 6,  0,    1,    0,    2,   0,    96, // header, 96 per quarter
        'M',  'T',  'r',  'k',  0,    0, 0, 11, 0x60, 0xFF, 0x51, 3,   0x0F, 0x42, 0x40,     // +96: 60 BPM
        0x00, 0xFF, 0x2F, 0x00,                                                              //
        'M',  'T',  'r',  'k',  0,    0, 0, 13, 0x00, 0x90, 60,   100, 0x81, 0x40, 0x80, 60, // note 0..192
        0,    0x00, 0xFF, 0x2F, 0x00,
    };
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class RenderProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("brume_render_test_" + std::to_string(testProcessId()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(RenderProgram, RendersTheBuiltInPhraseThroughAPeerInstrument) {
    if (!linuxPeerUsable(kPeer)) GTEST_SKIP() << kPeer << " is not installed (Debian package amsynth)";
    const fs::path out = dir / "phrase.wav";
    const ProgramRun run = runRenderProgram(std::string("--plugin ") + kPeer + " --out '" + out.string() +
                                            "' --rate 22050 --block 100 --tail 0.5");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line : {"effect:   amsynth", "I/O:      0 inputs, 2 outputs", "synth", "uniqueID: 0x",
                             "peak:", "render:   ", "), processor ", "automation calls: 0"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_NE(run.output.find("rendered 16.0 of 16.5 s"), std::string::npos) << run.output; // progress

    Wav wav;
    ASSERT_TRUE(readWav(out, &wav));
    EXPECT_EQ(wav.info.channels, 2);
    EXPECT_EQ(wav.info.samplerate, 22050);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(wav.info.frames, 22050 * 33 / 2); // eight bars at 120 BPM, then half a second
    float peak = 0.0f;
    for (float s : wav.samples) {
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.01f);
}

TEST_F(RenderProgram, FollowsAMidiFilesTempoMapIntoPcm24) {
    if (!linuxPeerUsable(kPeer)) GTEST_SKIP() << kPeer << " is not installed (Debian package amsynth)";
    const fs::path midi = dir / "song.mid";
    const fs::path out = dir / "song.wav";
    writeMidiFile(midi);
    const ProgramRun run =
        runRenderProgram(std::string("--plugin ") + kPeer + " --midi '" + midi.string() + "' --out '" +
                         out.string() + "' --format pcm24 --tail 1 --tempo 240");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Wav wav;
    ASSERT_TRUE(readWav(out, &wav));
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(wav.info.samplerate, 44100);
    // One beat at 240 (--tempo stands in for the file's missing first tempo), one at 60, one
    // second of tail.
    EXPECT_EQ(wav.info.frames, 44100 / 4 + 44100 + 44100);
    // The note sounds from the start and is released after 1.25 s.
    double early = 0.0;
    for (size_t i = 0; i < 44100; ++i) early += std::fabs(wav.samples[2 * i]);
    EXPECT_GT(early, 1.0);
}

TEST_F(RenderProgram, FindsOurModuleBesideItself) {
    const fs::path midi = dir / "song.mid";
    const fs::path out = dir / "ours.wav";
    writeMidiFile(midi);
    const ProgramRun run =
        runRenderProgram("--midi '" + midi.string() + "' --out '" + out.string() + "' --tail 0");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("tolvar_brume"), std::string::npos) << run.output;
    Wav wav;
    ASSERT_TRUE(readWav(out, &wav));
    EXPECT_EQ(wav.info.frames, 44100 / 2 + 44100);
}

TEST_F(RenderProgram, RefusesBadArgumentsAndInputs) {
    const std::string out = " --out '" + (dir / "x.wav").string() + "'";
    const fs::path notMidi = dir / "bad.mid";
    std::ofstream(notMidi) << "MThd";
    // A valid file whose one delta time spans weeks.
    const fs::path endless = dir / "endless.mid";
    // clang-format off
    const unsigned char endlessBytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                          'M', 'T', 'r', 'k', 0, 0, 0, 7, 0x8F, 0xFF, 0xFF, 0x7F, 0x90, 60, 100};
    // clang-format on
    std::ofstream(endless, std::ios::binary)
        .write(reinterpret_cast<const char*>(endlessBytes), sizeof endlessBytes);
    const struct {
        std::string arguments;
        const char* message;
        int exitCode; // 2: a bad argument, 1: an input that cannot be used
    } cases[] = {
        {"--bogus", "unknown option", 2},
        {"--rate", "needs a value", 2},
        {"--rate fast", "bad value", 2},
        {"--rate 1000", "bad value", 2},
        {"--block 0", "bad value", 2},
        {"--block 2.5", "bad value", 2},
        {"--tempo -1", "bad value", 2},
        {"--tail nan", "bad value", 2},
        {"--format mp3", "bad value", 2},
        {"--plugin /nonexistent/plugin.so" + out, "cannot load module", 1},
        {"--midi /nonexistent/song.mid" + out, "cannot open MIDI file", 1},
        {"--midi '" + notMidi.string() + "'" + out, "truncated", 1},
        {"--chunk /nonexistent/chunk.bin" + out, "cannot open chunk file", 1},
        {"--midi '" + endless.string() + "'" + out, "more than the limit", 1},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runRenderProgram(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    }
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
    const ProgramRun help = runRenderProgram("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--midi FILE.mid"), std::string::npos);
}

// --open-editor opens the module's editor as a host does; beside a copy of the module without its
// data folder the editor cannot show its panel, and the program says so.
TEST_F(RenderProgram, OpensTheEditorOrSaysWhyNot) {
    const ProgramRun shown = runRenderProgram("--open-editor");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("editor:   1021 x 715"), std::string::npos) << shown.output;
    const fs::path alone = dir / fs::path(BRUME_MODULE_PATH).filename();
    fs::copy_file(BRUME_MODULE_PATH, alone);
    const ProgramRun missing = runRenderProgram("--plugin '" + alone.string() + "' --open-editor");
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("the editor cannot show its panel"), std::string::npos) << missing.output;
}

// A start that fails (as under wine now and then) is tried again; one that keeps failing is reported
// with its error, never taken for the program's answer.
TEST(RenderProgramStart, AFailedStartIsTriedAgainThenReportedWithItsError) {
    int starts = 0;
    FILE* const started = reinterpret_cast<FILE*>(&starts); // a stand-in, never read
    std::string error;
    auto failingTwice = [&](const std::string&) -> FILE* {
        errno = EAGAIN;
        return ++starts <= 2 ? nullptr : started;
    };
    EXPECT_EQ(openCommandPipeRetrying(failingTwice, "x", kProgramStartTries, &error), started);
    EXPECT_EQ(starts, 3);

    starts = 0;
    auto failing = [&](const std::string&) -> FILE* {
        ++starts;
        errno = ENOMEM;
        return nullptr;
    };
    EXPECT_EQ(openCommandPipeRetrying(failing, "x", kProgramStartTries, &error), nullptr);
    EXPECT_EQ(starts, kProgramStartTries);
    EXPECT_NE(error.find(std::strerror(ENOMEM)), std::string::npos) << error;
}

// Under wine the shell itself now and then starts but cannot start the program, and says so in its
// own words: that run is tried again too, while the program's own failing answer is taken at once.
TEST(RenderProgramStart, TheShellsCouldNotStartIsTriedAgainNotTakenForTheAnswer) {
    const ProgramRun notStarted{1, "Can't recognize '\"C:\\b\\brume-render.exe\" --tail 2' as an internal or "
                                   "external command, or batch script.\r\n"};
    const ProgramRun answer{1, "the editor cannot show its panel\n"};
    int runs = 0;
    auto startingOnThird = [&] { return ++runs <= 2 ? notStarted : answer; };
    const ProgramRun run = runProgramRetrying(startingOnThird, kProgramStartTries);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(run.output, answer.output);

    runs = 0;
    auto refusing = [&] { return ++runs, answer; };
    EXPECT_EQ(runProgramRetrying(refusing, kProgramStartTries).exitCode, 1);
    EXPECT_EQ(runs, 1);

    runs = 0;
    auto neverStarting = [&] { return ++runs, notStarted; };
    EXPECT_THROW(runProgramRetrying(neverStarting, kProgramStartTries), ProgramStartFailure);
    EXPECT_EQ(runs, kProgramStartTries);
}
