// The render program plays third-party instruments in tune at any rate: it tells a plug-in its rate
// before building it (some ask for it only then) and changes it only while the plug-in is
// suspended, as hosts do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_render_program.h"

namespace fs = std::filesystem;

namespace {

// A format-0 MIDI file holding A4 (440 Hz) for two beats at 120 bpm.
void writeA4(const fs::path& path) {
    const uint8_t bytes[] = {'M',  'T',  'h',  'd',  0,    0,   0, 6, 0,    0,    0, 1,
                             0x01, 0xE0, 'M',  'T',  'r',  'k', 0, 0, 0,    13,   0, 0x90,
                             69,   100,  0x87, 0x40, 0x80, 69,  0, 0, 0xFF, 0x2F, 0};
    FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes, 1, sizeof bytes, f);
    std::fclose(f);
}

// The fundamental of the left channel between 0.2 s and 0.7 s: the lag of the highest
// autocorrelation between 300 Hz and 600 Hz, refined by a parabola through its neighbours.
double fundamental(const Wav& wav) {
    const int rate = wav.info.samplerate;
    const int channels = wav.info.channels;
    std::vector<double> x;
    for (int64_t i = rate / 5; i < rate * 7 / 10 && i < wav.info.frames; ++i)
        x.push_back(wav.samples[static_cast<size_t>(i * channels)]);
    auto correlation = [&](int lag) {
        double sum = 0.0;
        for (size_t i = 0; i + static_cast<size_t>(lag) < x.size(); ++i)
            sum += x[i] * x[i + static_cast<size_t>(lag)];
        return sum;
    };
    int best = rate / 600;
    for (int lag = rate / 600; lag <= rate / 300; ++lag)
        if (correlation(lag) > correlation(best)) best = lag;
    const double a = correlation(best - 1), b = correlation(best), c = correlation(best + 1);
    const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
    return rate / (best + shift);
}

} // namespace

TEST(RenderPeerPitch, PeersPlayInTuneAt44100And48000) {
    const char* peers[] = {"/usr/lib/vst/Nekobi-vst.so", "/usr/lib/vst/amsynth_vst.so"};
    const fs::path dir = fs::temp_directory_path() / ("brume_peer_pitch_" + std::to_string(testProcessId()));
    fs::create_directories(dir);
    const fs::path midi = dir / "a4.mid";
    writeA4(midi);
    int played = 0;
    for (const char* peer : peers) {
        if (!linuxPeerUsable(peer)) continue; // installed by scripts/setup.sh (amsynth, dpf-plugins-vst)
        for (int rate : {44100, 48000}) {
            const fs::path out = dir / ("out" + std::to_string(rate) + ".wav");
            const ProgramRun run =
                runRenderProgram(std::string("--plugin ") + peer + " --midi '" + midi.string() + "' --rate " +
                                 std::to_string(rate) + " --out '" + out.string() + "' --tail 0.2");
            ASSERT_EQ(run.exitCode, 0) << peer << "\n" << run.output;
            Wav wav;
            ASSERT_TRUE(readWav(out, &wav)) << peer;
            EXPECT_NEAR(fundamental(wav), 440.0, 440.0 * 0.003) << peer << " at " << rate << " Hz";
            ++played;
        }
    }
    fs::remove_all(dir);
    if (played == 0) GTEST_SKIP() << "no peer instrument is installed";
}
