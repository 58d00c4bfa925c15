// The arpeggiator inside the engine: scripts stepping at the render's segment cuts, playing the held
// keys through the engine's voices, the step-length bounds for odd waits, the factory scripts in the
// "ARMIND" options, and a held chord through the render program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "os/path.h"
#include "test_os_temp_dir.h"
#include "test_render_program.h"

namespace {

constexpr float canary = 12345.0f;

// An engine in the arpeggiator mode holding keys, at 120 BPM with eighth-note steps.
std::unique_ptr<SynthEngine> arpEngine(std::initializer_list<int> keys) {
    auto e = std::make_unique<SynthEngine>();
    e->setSampleRate(44100.0f);
    e->patch.playMode = 3.0f;
    e->arpOctaves = 1.0f;
    e->arpTimeOrTempo = 1.0f;
    e->arpRate = 8.0f; // 1/8
    e->tempo = 120.0f;
    for (int key : keys) e->noteOn(key, 100);
    return e;
}

// The notes of the voices in state on.
std::vector<int> soundingNotes(const SynthEngine& e) {
    std::vector<int> notes;
    for (const Voice& v : e.voices)
        if (v.state == Voice::stateOn) notes.push_back(v.note);
    std::sort(notes.begin(), notes.end());
    return notes;
}

const Voice* voicePlaying(const SynthEngine& e, int note) {
    for (const Voice& v : e.voices)
        if (v.state == Voice::stateOn && v.note == note) return &v;
    return nullptr;
}

// The data folder the build places beside the module.
std::filesystem::path factoryDataFolder() {
    return std::filesystem::path(BRUME_MODULE_PATH).parent_path() / kDataFolderName;
}

} // namespace

TEST(ArpInEngine, UpAndDownPlayTheHeldKeysOneStepEach11025Frames) {
    auto e = arpEngine({55, 48, 52});
    EXPECT_TRUE(soundingNotes(*e).empty()); // the arpeggiator mode starts no voice itself
    std::vector<float> left(11025), right(11025);
    for (int note : {48, 52, 55, 48}) {
        e->render(left.data(), right.data(), 11025, false);
        EXPECT_EQ(soundingNotes(*e), std::vector<int>{note});
        const Voice* v = voicePlaying(*e, note);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->age, 11025); // started at the first frame of this block, by the step due there
        EXPECT_EQ(v->velocity, 0.5f);
        EXPECT_EQ(e->arpCountdown, 0);
    }
    // Releasing the last key releases the arpeggio's voice.
    e->noteOff(48);
    e->noteOff(52);
    e->noteOff(55);
    EXPECT_TRUE(soundingNotes(*e).empty());

    e = arpEngine({55, 48, 52});
    e->arpIndex = 1.0f; // "down"
    for (int note : {55, 52, 48, 55}) {
        e->render(left.data(), right.data(), 11025, false);
        EXPECT_EQ(soundingNotes(*e), std::vector<int>{note});
    }
}

TEST(ArpInEngine, StepsNeverCrossASegmentAndFallMidBlock) {
    auto e = arpEngine({60, 64});
    std::vector<float> left(4000), right(4000);
    // Blocks of 4000 frames: the second step falls 11025 frames in, inside the third block.
    e->render(left.data(), right.data(), 4000, false);
    e->render(left.data(), right.data(), 4000, false);
    EXPECT_EQ(soundingNotes(*e), std::vector<int>{60});
    e->render(left.data(), right.data(), 4000, false);
    EXPECT_EQ(soundingNotes(*e), std::vector<int>{64});
    EXPECT_EQ(voicePlaying(*e, 64)->age, 12000 - 11025);
}

TEST(ArpInEngine, OddWaitsRenderExactlyTheFramesAsked) {
    // "up" with the wait replaced; time mode, 0.125 s per tick. Steps shorter than a frame (or
    // negative) last one frame, endless ones run to the end of the render, and a wait of 0 or NaN is
    // no wait: the script then runs 100 instructions and answers one tick.
    const struct {
        const char* wait;
        uint64_t segments; // for 2000 frames rendered in blocks of 500
    } cases[] = {{"0", 4}, {"-1", 2000}, {"1e-5", 2000}, {"1e39", 4}, {"nan", 4}, {"$never", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        auto e = arpEngine({48, 52, 55});
        e->arpTimeOrTempo = 0.0f;
        e->arpPeriod = 0.125f;
        const std::string script = std::string("set $vel .5\nlo $n\n@loop\non $n $vel\nwait ") + c.wait +
                                   "\noff $n\nup $n\nvalid $n @loop";
        const int index = e->arp.addScript("odd wait", script);
        ASSERT_GE(index, 0);
        e->arpIndex = static_cast<float>(index);

        std::vector<float> left(2000 + 16, canary), right(2000 + 16, canary);
        for (int start = 0; start < 2000; start += 500)
            e->render(left.data() + start, right.data() + start, 500, false);
        EXPECT_EQ(e->segmentCount, c.segments);
        EXPECT_GE(e->arpCountdown, 0);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        }
        for (int i = 2000; i < 2016; ++i) ASSERT_TRUE(left[i] == canary && right[i] == canary);
    }
}

// "on", "off" and "retune" name a voice's note by one rule: a script value that names no playable note
// starts nothing, and a voice started or retuned by a value is released by "off" with the same value.
TEST(ArpInEngine, ScriptNotesOutsideTheKeyboardNeverLeaveVoicesOn) {
    const struct {
        const char* what;
        int key;
        const char* script;
    } cases[] = {
        {"octave copies above 127", 120, "on $n $vel 12\nwait 1\noff $n 12"},
        {"notes below 0", 60, "on $n $vel -100\nwait 1\noff $n -100"},
        {"a retune to 300 (note 44)", 60,
         "on $n $vel\nset $m $n\nset $k 240\nadd $m $k\nretune $n $m $vel\nwait 1\noff $m"},
        {"a retune to 160 (no note)", 60,
         "on $n $vel\nset $m $n\nset $k 100\nadd $m $k\nretune $n $m $vel\nwait 1\noff $m\noff $n"},
        // After "retune A B; off B" no voice stays on, for any B outside the keyboard.
        {"a retune to 130, released by off 130", 60,
         "on $n $vel\nset $m 130\nretune $n $m $vel\nwait 1\noff $m"},
        {"a retune to 255 (byte -1)", 60, "on $n $vel\nset $m 255\nretune $n $m $vel\nwait 1\noff $m"},
        {"a retune to -1", 60, "on $n $vel\nset $m -1\nretune $n $m $vel\nwait 1\noff $m"},
        {"a retune to -40", 60, "on $n $vel\nset $m -40\nretune $n $m $vel\nwait 1\noff $m"},
        {"a retune to 1000 (byte -24), then to 70", 60,
         "on $n $vel\nset $m 1000\nretune $n $m $vel\nset $k 70\nretune $m $k $vel\nwait 1\noff $k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = arpEngine({c.key});
        e->arpTimeOrTempo = 0.0f;
        e->arpPeriod = 0.01f; // 441 frames a tick
        const std::string script =
            std::string("set $vel .5\nlo $n\n@loop\n") + c.script + "\nup $n\nvalid $n @loop";
        const int index = e->arp.addScript("edge notes", script);
        ASSERT_GE(index, 0);
        e->arpIndex = static_cast<float>(index);
        std::vector<float> left(512), right(512);
        for (int block = 0; block < 32; ++block) { // 16 steps
            e->render(left.data(), right.data(), 512, false);
            EXPECT_LE(soundingNotes(*e).size(), 1u) << "block " << block;
        }
        for (const Voice& v : e->voices) {
            if (v.state == Voice::stateFree) continue;
            EXPECT_TRUE((v.note >= -128 && v.note <= 127) || v.note == Voice::parkedNote) << v.note;
        }
    }
}

TEST(ArpInEngine, TheFactoryScriptsAreOfferedByArmindWithACleanLog) {
    const std::filesystem::path data = factoryDataFolder();
    ASSERT_TRUE(std::filesystem::is_directory(data / "arps")) << data;
    os::setModuleDirectoryOverride(os::toLogicalPath(data.parent_path().string()));
    forgetModuleFolder();
    auto e = std::make_unique<SynthEngine>();
    os::setModuleDirectoryOverride(std::string());
    forgetModuleFolder();

    const std::vector<std::string>& names = e->arp.scriptNames();
    for (const char* name : {"up-down.txt", "random chord.txt", "octave bounce.txt", "rhythmic gate.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    Parameter* armind = nullptr;
    for (Parameter* p : e->registry->parameters)
        if (std::strcmp(p->id(), "ARMIND") == 0) armind = p;
    ASSERT_NE(armind, nullptr);
    ASSERT_EQ(armind->optionCount(), static_cast<int>(names.size()));
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(names[k], armind->optionName(static_cast<int>(k)));

    std::ifstream log(data / "arps" / "assembler.log", std::ios::binary);
    ASSERT_TRUE(log.good());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "");
}

// The README's arpeggio: a C major triad held for four bars, played by the start preset (which is an
// arpeggiated patch) through the render program.
TEST(ArpInEngine, AHeldChordIsArpeggiatedAudiblyByTheRenderProgram) {
    OsTempDir dir;
    const std::string midi = dir.real() + "/chord.mid";
    // Format 0, 480 ticks per quarter; C3 E3 G3 on at 0 and off 7680 ticks (four bars) later.
    const unsigned char bytes[] = {'M', 'T',  'h', 'd', 0,   0,   0,  6,    0,    0,  0,  1,
                                   1,   0xE0, 'M', 'T', 'r', 'k', 0,  0,    0,    24, 0,  0x90,
                                   48,  100,  0,   52,  100, 0,   55, 100,  0xBC, 0,  48, 0,
                                   0,   52,   0,   0,   55,  0,   0,  0xFF, 0x2F, 0};
    {
        std::ofstream out(midi, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    for (const char* script : {"", " --param ARMIND=up-down.txt", " --param 'ARMIND=rhythmic gate.txt'"}) {
        SCOPED_TRACE(script);
        const std::string wav = dir.real() + "/arp.wav";
        const ProgramRun run = runRenderProgram("--midi '" + midi + "' --param PC=ARP" + script + " --out '" +
                                                wav + "' --tail 1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        Wav out;
        ASSERT_TRUE(readWav(wav, &out));
        float loudest = 0.0f;
        for (float s : out.samples) {
            ASSERT_TRUE(std::isfinite(s));
            loudest = std::max(loudest, std::fabs(s));
        }
        EXPECT_GT(loudest, 0.03f); // -30 dBFS
        EXPECT_LT(loudest, 0.95f);
    }
}
