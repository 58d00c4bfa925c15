#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/maths.h"
#include "os/random.h"
#include "oscillators/analog.h"
#include "test_analog_note.h"

namespace {

const float* row(int j) {
    return analogStepTable() + j * analogStepTaps;
}

} // namespace

TEST(AnalogStepTable, IsBuiltOnceForAllThreads) {
    // Each test runs in a process of its own, so the threads race for the first build here.
    std::vector<const float*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& pointer : seen) threads.emplace_back([&pointer] { pointer = analogStepTable(); });
    for (auto& thread : threads) thread.join();
    for (const float* pointer : seen) EXPECT_EQ(pointer, seen[0]);

    // Row j samples the windowed sinc at k + j/48 - 12: row 0 has the peak on tap 12, and every row
    // sums to about 1.25 (the sinc is low-passed at 0.8 of the Nyquist frequency).
    EXPECT_NEAR(row(0)[12], 1.0f, 1e-5f);
    for (int j = 0; j < analogStepRows; ++j) {
        float sum = 0.0f;
        for (int k = 0; k < analogStepTaps; ++k) sum += row(j)[k];
        EXPECT_NEAR(sum, 1.25f, 0.01f) << "row " << j;
    }
}

TEST(AnalogKernel, FirstFrameAfterNoteStartHoldsTheFirstTap) {
    // Morph 0.5: the first edge has height 1 - d/2^32 = 0.5 and lies half a frame in (row 23 for this
    // key); the leak acts before the second tap is added.
    AnalogNote note(false, 60.0f, 0.5f);
    float stereo[4] = {};
    ASSERT_EQ(note.write(stereo, 2), 2);
    EXPECT_EQ(note.tableState, 1);
    EXPECT_NEAR(stereo[0], 0.5f * row(23)[0], 1e-6f * std::fabs(row(23)[0]));
    EXPECT_NEAR(stereo[2], 0.999f * stereo[0] + 0.5f * row(23)[1], 1e-6f * std::fabs(row(23)[1]));
    EXPECT_EQ(stereo[1], 0.0f); // panned hard left
    EXPECT_EQ(stereo[3], 0.0f);
}

TEST(AnalogKernel, WritingAndAddingFormsAgree) {
    // Rows that change at every control value, so the gain ramps, the width and the pitch all move;
    // the drift stays on so both forms must draw the same random numbers.
    const int calls[] = {1, 5, 31, 32, 33, 100, 512, 512, 7};
    for (bool saw : {false, true}) {
        SCOPED_TRACE(saw ? "DBLSAW" : "PWM");
        auto prepare = [saw] {
            AnalogNote note(saw, 70.0f, 0.3f);
            note.controls.unstable = 4.0f;
            note.controls.unstableSpeed = 0.01f;
            note.controls.pan = 0.3f;
            for (int k = 0; k < 16; ++k) {
                note.mod[16 * AnalogNote::AMP + k] = 3.0f * k;
                note.mod[16 * AnalogNote::PAN + k] = k % 2 ? 20.0f : -20.0f;
                note.mod[16 * AnalogNote::MORPH + k] = 6.0f * k;
                note.mod[16 * AnalogNote::PITCH + k] = 70.0f + 0.5f * k;
                note.mod[16 * AnalogNote::UNSTABLE + k] = 10.0f;
            }
            return note;
        };
        AnalogNote writer = prepare(), onZeros = prepare(), onBase = prepare();
        std::vector<float> written(1024), added(1024), base(1024), expected(1024);
        for (int frames : calls) {
            std::fill(written.begin(), written.end(), 123.0f);
            std::fill(added.begin(), added.end(), 0.0f);
            for (size_t i = 0; i < base.size(); ++i) base[i] = expected[i] = 0.25f * std::sin(0.1f * i);
            os::resetRand();
            EXPECT_EQ(writer.write(written.data(), frames), frames);
            os::resetRand();
            EXPECT_EQ(onZeros.add(added.data(), frames), frames);
            os::resetRand();
            EXPECT_EQ(onBase.add(base.data(), frames), frames);
            for (int i = 0; i < 2 * frames; ++i) {
                ASSERT_EQ(added[i], written[i]) << "call of " << frames << ", value " << i;
                ASSERT_EQ(base[i], expected[i] + written[i]) << "call of " << frames << ", value " << i;
            }
            for (size_t i = 2 * frames; i < base.size(); ++i) {
                ASSERT_EQ(written[i], 123.0f);
                ASSERT_EQ(base[i], expected[i]);
            }
        }
    }
}

TEST(AnalogKernel, EveryCallStartsItsControlGridAtItsFirstFrame) {
    // Each control step walks the drift with one random draw, so the draws count the control steps.
    struct Case {
        std::vector<int> calls;
        int steps;
    };
    const Case cases[] = {{{0}, 0}, {{5}, 1}, {{5, 5}, 2}, {{32}, 1}, {{33}, 2}, {{31, 2}, 2}, {{512}, 16}};
    std::vector<int> sequence;
    os::resetRand();
    for (int i = 0; i < 20; ++i) sequence.push_back(os::rand());
    for (const Case& c : cases) {
        AnalogNote note(false, 60.0f, 0.5f);
        std::vector<float> stereo(1024);
        os::resetRand();
        for (int frames : c.calls) EXPECT_EQ(note.write(stereo.data(), frames), frames);
        EXPECT_EQ(os::rand(), sequence[c.steps]) << "calls starting with " << c.calls[0];
    }
}

TEST(AnalogKernel, MorphExtremesKeepBothSegmentsLongerThanOneIncrement) {
    // Morph 0 makes the upper segment d = e + 1; morph 1 the lower one 2^32 - d just over e + 1 at every
    // pitch: the bracket 2^32 - 3 - 2e taken as a float is off by up to 256, and a product that rounds
    // above the bracket is held to it (2^32 - d = e + 2), never below. Within one control step every edge
    // uses the same d: after an odd number of edges (polarity 0) the coming segment is d, after an even
    // number 2^32 - d.
    for (float sampleRate : {44100.0f, 48000.0f}) {
        for (float key = 0.0f; key < 128.0f; key += 0.37f) {
            const float hz = std::min(maths::pow(1.0594631f, key) * 8.175799f, 18000.0f);
            const auto e = static_cast<uint32_t>(static_cast<double>(hz / sampleRate) * 4294967296.0);
            ASSERT_GE(e, analogMinIncrement);
            for (float morph : {0.0f, 0.5f, 1.0f}) {
                AnalogNote note(false, key, morph, sampleRate);
                float stereo[2];
                ASSERT_EQ(note.write(stereo, 1), 1);
                const uint32_t d = note.state.polarity == 0 ? note.state.nextEdge : 0u - note.state.nextEdge;
                if (morph == 0.0f) {
                    EXPECT_EQ(d, e + 1u) << "key " << key;
                } else if (morph == 1.0f) {
                    EXPECT_GE(0u - d, e + 2u) << "key " << key;
                    EXPECT_LE(0u - d, e + 2u + 256u) << "key " << key;
                } else {
                    EXPECT_NEAR(static_cast<double>(d), 2147483648.0, 512.0) << "key " << key;
                }
            }
        }
    }
}

TEST(AnalogPushEdge, RowFollowsTheEdgePositionAndStaysInTheTable) {
    const uint32_t e = 6 * 4096 + 100;
    struct Case {
        uint32_t dist;
        bool queued;
        int row;
    };
    // An edge at the frame's start takes row 47, one half-way row 23; one within the last 4096 phase
    // units before the next frame would compute row -1 and takes row 0; one a whole increment or more
    // away is not within this frame.
    const Case cases[] = {{0, true, 47},    {e / 2, true, 23}, {e - 4096, true, 7},
                          {e - 1, true, 0}, {e, false, 0},     {e + 5, false, 0}};
    for (const Case& c : cases) {
        AnalogState s;
        s.nextEdge = 1000000;
        s.phase = s.nextEdge - c.dist;
        EXPECT_EQ(s.pushEdge(e, 1.0f, 777), c.queued) << "dist " << c.dist;
        if (c.queued) {
            ASSERT_EQ(s.stepCount, 1);
            EXPECT_EQ(s.stepRow[0], row(c.row)) << "dist " << c.dist;
            EXPECT_EQ(s.tapsLeft[0], analogStepTaps);
            EXPECT_EQ(s.phase, 0u - c.dist); // now counted from the edge
            EXPECT_EQ(s.nextEdge, 777u);
            EXPECT_EQ(s.polarity, 0);
        } else {
            EXPECT_EQ(s.stepCount, 0);
            EXPECT_EQ(s.phase, 1000000u - c.dist);
            EXPECT_EQ(s.nextEdge, 1000000u);
        }
    }
}

TEST(AnalogPushEdge, EdgesAlternateAndTheSixtyFifthStepEvictsTheOldest) {
    AnalogState s;
    const uint32_t e = 1u << 20;
    for (int i = 1; i <= 65; ++i) {
        s.phase = s.nextEdge; // the edge is due at once
        ASSERT_TRUE(s.pushEdge(e, static_cast<float>(i), 1000));
        // Odd edges keep height and segment, even ones negate both.
        EXPECT_EQ(s.stepAmplitude[s.stepCount - 1], i % 2 ? i : -i);
        EXPECT_EQ(s.nextEdge, i % 2 ? 1000u : 0u - 1000u);
    }
    ASSERT_EQ(s.stepCount, analogMaxSteps);
    EXPECT_EQ(s.stepAmplitude[0], -2.0f);
    EXPECT_EQ(s.stepAmplitude[analogMaxSteps - 1], 65.0f);

    s.tapsLeft[0] = 0;
    s.tapsLeft[1] = 0;
    s.dropFinishedSteps();
    ASSERT_EQ(s.stepCount, analogMaxSteps - 2);
    EXPECT_EQ(s.stepAmplitude[0], -4.0f);
    EXPECT_EQ(s.stepAmplitude[s.stepCount - 1], 65.0f);
}

TEST(AnalogKernel, ExtremePitchesRenderFiniteBoundedAudio) {
    // Lowest: the increment falls below 4096 phase units (about 0.02 Hz here, or 0 for a pitch far
    // below any key) and must not reach the divisions. Highest: at sample rates up to 36 kHz the 18 kHz cap
    // reaches half the sample rate, where the width bracket would wrap and the saw's slope would no longer
    // balance its steps.
    struct Case {
        float sampleRate, octaves, semitones, key;
    };
    const Case cases[] = {{44100, -11, -11, 36}, {44100, -11, -11, 0}, {8000, -11, -11, 0},
                          {44100, 0, 0, -2000},  {44100, 11, 11, 127}, {36000, 11, 0, 127},
                          {32000, 11, 0, 127},   {22050, 11, 0, 127},  {8000, 0, 0, 127}};
    for (const Case& c : cases) {
        for (bool saw : {false, true}) {
            for (float morph : {0.0f, 0.5f, 1.0f}) {
                SCOPED_TRACE(testing::Message()
                             << c.sampleRate << " Hz, octaves " << c.octaves << ", key " << c.key
                             << (saw ? ", DBLSAW" : ", PWM") << ", morph " << morph);
                AnalogNote note(saw, c.key, morph, c.sampleRate);
                note.controls.octaves = c.octaves;
                note.controls.semitones = c.semitones;
                std::vector<float> stereo(1024);
                float peak = 0.0f;
                for (int block = 0; block < 40; ++block) {
                    std::fill(stereo.begin(), stereo.end(), NAN);
                    ASSERT_EQ(note.write(stereo.data(), 512), 512);
                    for (float v : stereo) {
                        ASSERT_TRUE(std::isfinite(v));
                        peak = std::max(peak, std::fabs(v));
                    }
                }
                EXPECT_LT(peak, 32.0f);
            }
        }
    }
}

TEST(AnalogKernel, FramesLeftAfterTheLastRunAreSilentNotStale) {
    // A call longer than a segment (later control steps reuse the last row value) at the highest
    // pitch needs more runs than a call may take.
    for (bool saw : {false, true}) {
        AnalogNote writer(saw, 127.0f, 0.3f), adder(saw, 127.0f, 0.3f);
        writer.controls.octaves = adder.controls.octaves = 11;
        std::vector<float> written(2 * 4096, 5.0f), added(2 * 4096, 5.0f);
        const int rendered = writer.write(written.data(), 4096);
        ASSERT_EQ(adder.add(added.data(), 4096), rendered);
        ASSERT_LT(rendered, 4096);
        EXPECT_GT(rendered, 512);
        for (int i = 2 * rendered; i < 2 * 4096; ++i) {
            ASSERT_EQ(written[i], 0.0f) << i;
            ASSERT_EQ(added[i], 5.0f) << i;
        }
    }
}
