// The README's demo uses the effects audibly: the start preset's delay and reverb each change the
// rendered phrase by far more than a whisper, and the delay's echoes ring on after the last note.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "test_render_program.h"

namespace {

namespace fs = std::filesystem;

class EffectsDemo : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("brume_effects_demo_" + std::to_string(testProcessId()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The demo phrase (faster, to keep the test short) with extra settings; interleaved stereo.
    std::vector<float> render(const std::string& name, const std::string& params) {
        const fs::path out = dir / (name + ".wav");
        const ProgramRun run =
            runRenderProgram("--tempo 240 --tail 2 --out '" + out.string() + "' " + params);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        Wav wav;
        if (!readWav(out, &wav)) {
            ADD_FAILURE() << "no WAV file: " << run.output;
            return {};
        }
        return wav.samples;
    }

    fs::path dir;
};

// Energy of a minus b relative to the energy of b, in dB.
double differenceDb(const std::vector<float>& a, const std::vector<float>& b) {
    double diff = 0.0, ref = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        diff += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        ref += double(b[i]) * b[i];
    }
    return 10.0 * std::log10((diff + 1e-30) / (ref + 1e-30));
}

} // namespace

TEST_F(EffectsDemo, TheStartPresetsDelayAndReverbAreAudible) {
    const std::vector<float> full = render("full", "");
    const std::vector<float> noDelay = render("no_delay", "--param DlyOn=0");
    const std::vector<float> noReverb = render("no_reverb", "--param RevOn=0");
    ASSERT_FALSE(full.empty());
    // Each effect alone accounts for a part of the sound well above -20 dB.
    EXPECT_GT(differenceDb(full, noDelay), -20.0);
    EXPECT_GT(differenceDb(full, noReverb), -20.0);
    // The last second of the tail (after every note has faded) holds the echoes.
    const size_t tail = std::min(full.size(), noDelay.size()) - 2 * 44100;
    double echo = 0.0, dry = 0.0;
    for (size_t i = tail; i < std::min(full.size(), noDelay.size()); ++i) {
        echo += double(full[i]) * full[i];
        dry += double(noDelay[i]) * noDelay[i];
    }
    EXPECT_GT(echo, 10.0 * dry + 1e-6);
}
