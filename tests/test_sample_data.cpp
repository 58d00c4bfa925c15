// Sample data: the half-band filter, 2x upsampling, loop points and the octave levels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "samplepool/sample_data.h"
#include "test_os_temp_dir.h"
#include "test_wav_builder.h"

namespace {

// Amplitude of a sine at cyclesPerValue through halfBandFilter, measured in the middle.
double filteredAmplitude(double cyclesPerValue) {
    // Builds 8192 values of a unit sine and filters them in place with stride 1 and the final flag
    // true. The peak is then taken only over 2048..6144, so the filter's start and end transients
    // never count.
    std::vector<float> v(8192);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(std::sin(2 * M_PI * cyclesPerValue * i));
    halfBandFilter(v.data(), static_cast<int64_t>(v.size()), 1, true);
    double peak = 0;
    for (size_t i = 2048; i < 6144; ++i) peak = std::max(peak, std::fabs(double(v[i])));
    return peak;
}

// Each load writes the same s.wav under the real directory and reads it back through the logical
// path with a backslash. Because the next load overwrites that file, the returned SampleData must
// already hold everything it needs.
struct SampleDataTest : testing::Test {
    OsTempDir dir;
    SampleData load(const WavBuilder& wav, int32_t loopStart = -1, int32_t loopEnd = -1) {
        EXPECT_TRUE(wav.write(dir.real() + "/s.wav"));
        SampleData data;
        data.path = dir.logical() + "\\s.wav";
        data.load(loopStart, loopEnd);
        return data;
    }
};

} // namespace

TEST(HalfBandFilter, PassesATenthOfTheRateAndCutsFourTenths) {
    EXPECT_NEAR(filteredAmplitude(0.1), 1.0, 0.01);
    EXPECT_NEAR(filteredAmplitude(0.05), 1.0, 0.01);
    EXPECT_LT(filteredAmplitude(0.4), 0.003);
    EXPECT_LT(filteredAmplitude(0.45), 0.003);
    // A stride filters only its own channel.
    std::vector<float> v(2000);
    // The even channel is all ones and the odd channel all zeros. Filtering from v + 1 with stride
    // 2 must leave every odd value at zero, which shows the ones were never read, and must leave
    // the even value at 1000 untouched.
    for (size_t i = 0; i < v.size(); i += 2) v[i] = 1.0f;
    halfBandFilter(v.data() + 1, 1000, 2, false);
    for (size_t i = 1; i < v.size(); i += 2) ASSERT_EQ(v[i], 0.0f);
    EXPECT_NEAR(v[1000], 1.0f, 1e-3f);
}

TEST_F(SampleDataTest, MonoUpsamplesWithGuardsAndPassesDc) {
    const int n = 1000;
    // Full-scale 32767 reads as 1.0. Level 0 holds 2n upsampled frames plus 64 guard zeros at each
    // end, so 2000 + 128 = 2128 values, and index 64 + n = 1064 lies mid-sound.
    SampleData data = load(WavBuilder().format(1, 1, 22050, 16).data(pcm16(std::vector<int16_t>(n, 32767))));
    EXPECT_FALSE(data.stereo);
    EXPECT_EQ(data.sampleRate, 22050.0f);
    ASSERT_EQ(data.levels[0].size(), static_cast<size_t>(2 * n + 128));
    EXPECT_EQ(data.soundFrames(), 2 * n);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(data.levels[0][static_cast<size_t>(i)], 0.0f);
        ASSERT_EQ(data.levels[0][data.levels[0].size() - 1 - static_cast<size_t>(i)], 0.0f);
    }
    EXPECT_NEAR(data.levels[0][64 + n], 1.0f, 1e-3f);
    EXPECT_EQ(data.loopStart, -1);
    EXPECT_EQ(data.loopEnd, -1);

    // Levels: 64 + m + 64 frames, m = n, n / 2, ... down to level 8; level 9 sized alike and silent.
    int64_t m = n;
    // Level k holds n halved k - 1 times with integer division: 1000, 500, 250, 125, 62, 31, 15,
    // 7. Level 8 therefore holds 7 frames, which equals n / 128.
    for (int k = 1; k < sampleLevelCount; ++k) {
        EXPECT_EQ(data.levels[k].size(), static_cast<size_t>(m + 128)) << k;
        if (k < sampleLevelCount - 1) m /= 2;
    }
    EXPECT_EQ(data.levels[8].size(), static_cast<size_t>(n / 128 + 128));
    for (float x : data.levels[9]) ASSERT_EQ(x, 0.0f);
    // Level 3 holds 250 frames, so index 64 + 125 is the middle of its sound.
    EXPECT_NEAR(data.levels[3][64 + n / 8], 1.0f, 0.01f) << "each level keeps DC";
}

TEST_F(SampleDataTest, UpsamplingRemovesTheImage) {
    // A sine at a tenth of the file's rate: after upsampling its image at 0.95 of level 0's rate is
    // gone, so level 0 correlates with the sine at 0.05 and not with the image.
    const int n = 4000;
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 0.1 * i));
    SampleData data = load(WavBuilder().format(1, 1, 44100, 16).data(pcm16(v)));
    // Correlates level-0 frames 1000..6999 with a cosine and a sine at f. The value 2·|(c, s)| /
    // 6000 is that component's amplitude, and skipping the first 1000 frames keeps the filter's
    // start-up out of the sum.
    auto amplitudeAt = [&](double f) {
        double c = 0, s = 0;
        for (int j = 1000; j < 7000; ++j) {
            const double x = data.levels[0][static_cast<size_t>(64 + j)];
            c += x * std::cos(2 * M_PI * f * j);
            s += x * std::sin(2 * M_PI * f * j);
        }
        return 2 * std::hypot(c, s) / 6000;
    };
    // 16000 / 32767 is about 0.488. The 0.45 test sits where zero-stuffed upsampling would mirror
    // 0.05, at 0.5 − 0.05.
    EXPECT_NEAR(amplitudeAt(0.05), 16000.0 / 32767, 0.01);
    EXPECT_LT(amplitudeAt(0.45), 0.002);
}

TEST_F(SampleDataTest, LoopPointsFromCuesAndOverrides) {
    // Loop points from the file are doubled to level-0 frames. A cue at 100 with a label length of
    // 200 gives a start of 2·100 = 200 and an end of 2·(100 + 200) = 600. An override of 50 stays
    // 50, and a loop end of 0 becomes 2000, which is 2n.
    const std::string frames = pcm16(std::vector<int16_t>(1000, 100));
    SampleData cue =
        load(WavBuilder().format(1, 1, 44100, 16).cues({{1, 100}}).labelledText(1, 200).data(frames));
    EXPECT_EQ(cue.loopStart, 200);
    EXPECT_EQ(cue.loopEnd, 600);

    SampleData overridden =
        load(WavBuilder().format(1, 1, 44100, 16).cues({{1, 100}}).labelledText(1, 200).data(frames), 50);
    EXPECT_EQ(overridden.loopStart, 50);
    EXPECT_EQ(overridden.loopEnd, 600);

    // Any cue sets the loop start: the last one wins.
    SampleData last =
        load(WavBuilder().format(1, 1, 44100, 16).samplerLoops({{0, 10, 20}}).cues({{2, 30}}).data(frames));
    EXPECT_EQ(last.loopStart, 60);
    EXPECT_EQ(last.loopEnd, 40);

    // A loop end of 0 runs to the end of the sound.
    SampleData zero = load(WavBuilder().format(1, 1, 44100, 16).samplerLoops({{0, 0, 0}}).data(frames));
    EXPECT_EQ(zero.loopStart, 0);
    EXPECT_EQ(zero.loopEnd, 2000);
}

TEST_F(SampleDataTest, StereoChannelsStayApart) {
    std::string bytes;
    for (int i = 0; i < 600; ++i) {
        WavBuilder::put16(bytes, 16384);
        WavBuilder::put16(bytes, 0);
    }
    SampleData data = load(WavBuilder().format(1, 2, 44100, 16).data(bytes));
    ASSERT_TRUE(data.stereo);
    // 600 stereo frames interleave to 2·(1200 + 128) = 4·600 + 256 values. 16384 / 32767 is about
    // 0.5.
    ASSERT_EQ(data.levels[0].size(), static_cast<size_t>(4 * 600 + 256));
    EXPECT_EQ(data.soundFrames(), 1200);
    EXPECT_NEAR(data.levels[0][2 * (64 + 600)], 0.5f, 1e-3f);
    for (int k = 0; k < sampleLevelCount - 1; ++k)
        for (size_t i = 1; i < data.levels[k].size(); i += 2) ASSERT_EQ(data.levels[k][i], 0.0f) << k;
    EXPECT_EQ(data.levels[1].size(), static_cast<size_t>(2 * (600 + 128)));
    EXPECT_NEAR(data.levels[1][2 * (64 + 300)], 0.5f, 1e-3f);
}

// Each channel of a stereo sample, at every level, is exactly the mono sample of that channel.
TEST_F(SampleDataTest, StereoChannelsAreTheMonoSamplesOfEachChannel) {
    // The LCG gives each channel its own pseudo-random 16-bit stream. Exact float equality then
    // shows the stereo path computes each channel exactly as the mono path does.
    const int n = 777;
    std::string left, right, both;
    uint32_t state = 12345;
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t l = state >> 16, r = (state >> 3) & 0xffff;
        WavBuilder::put16(left, l);
        WavBuilder::put16(right, r);
        WavBuilder::put16(both, l);
        WavBuilder::put16(both, r);
    }
    const SampleData monoLeft = load(WavBuilder().format(1, 1, 44100, 16).data(left));
    const SampleData monoRight = load(WavBuilder().format(1, 1, 44100, 16).data(right));
    const SampleData stereo = load(WavBuilder().format(1, 2, 44100, 16).data(both));
    ASSERT_TRUE(stereo.stereo);
    for (int k = 0; k < sampleLevelCount; ++k) {
        // Differences are counted rather than asserted one by one, so a failure reports how many
        // values differ at that level.
        ASSERT_EQ(stereo.levels[k].size(), 2 * monoLeft.levels[k].size()) << k;
        size_t differ = 0;
        for (size_t i = 0; i < monoLeft.levels[k].size(); ++i)
            if (stereo.levels[k][2 * i] != monoLeft.levels[k][i] ||
                stereo.levels[k][2 * i + 1] != monoRight.levels[k][i])
                ++differ;
        EXPECT_EQ(differ, 0u) << "level " << k;
    }
}

TEST_F(SampleDataTest, UnreadableFilesLeaveTheLevelsEmpty) {
    SampleData missing;
    missing.path = dir.logical() + "\\none.wav";
    missing.load(-1, -1);
    EXPECT_TRUE(missing.levels[0].empty());
    EXPECT_EQ(missing.soundFrames(), 0);
    // Truncated inside the format chunk.
    std::string cut = WavBuilder().format(1, 1, 44100, 16).data(pcm16({1, 2, 3})).bytes().substr(0, 30);
    // The bytes are written directly because WavBuilder only writes whole files.
    FILE* f = std::fopen((dir.real() + "/s.wav").c_str(), "wb");
    std::fwrite(cut.data(), 1, cut.size(), f);
    std::fclose(f);
    SampleData truncated;
    truncated.path = dir.logical() + "\\s.wav";
    truncated.load(-1, -1);
    for (const auto& level : truncated.levels) EXPECT_TRUE(level.empty());
}
