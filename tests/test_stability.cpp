// The engine under settings at the edges of their ranges: biquads at high sample rates and low
// frequencies, the phaser at full feedback, state that has turned non-finite, and the output's safety
// bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/filters/filter_slot.h"
#include "engine/synth_engine.h"

namespace {

// A reproducible noise source, uniform in -amplitude..amplitude, plus an offset.
struct Noise {
    uint32_t seed = 11;
    float amplitude = 0.25f, offset = 0.0f;
    void fill(float* x, int count) {
        for (int i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            x[i] = offset + amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
    }
};

struct Levels {
    bool finite = true;
    float peak = 0.0f;
    double sum = 0.0; // over the last second
    void take(const float* x, int count) {
        for (int i = 0; i < count; ++i) {
            finite = finite && std::isfinite(x[i]);
            peak = std::max(peak, std::fabs(x[i]));
        }
    }
};

} // namespace

// Below ω ≈ 2.44e-4 the single-precision cos ω rounds to 1: without a lower frequency bound that follows
// the rate, the band-pass, high-pass and EQ designs become unstable and the low pass falls silent.
TEST(BiquadBounds, StdAndEqStayFiniteAndLowPassesPassDcAtEveryRate) {
    struct Case {
        int kind;
        float subType;
    };
    const Case cases[] = {{filterKindStd, 0}, {filterKindStd, 1}, {filterKindStd, 2},
                          {filterKindEq, 0},  {filterKindEq, 1},  {filterKindEq, 2}};
    SynthEngine engine;
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f}) {
        engine.setSampleRate(rate);
        for (float pitch : {-24.0f, -18.0f, -6.0f, 0.0f}) {
            for (const Case& c : cases) {
                FilterSlot slot;
                slot.start(true);
                FilterParams p;
                p.on = 1.0f;
                p.kind = static_cast<float>(c.kind);
                p.standard.type = p.eq.type = c.subType;
                p.standard.frequency = p.eq.frequency = pitch;
                p.standard.resonance = p.eq.resonance = 0.5f;
                p.eq.boost = 0.5f;
                float rows[5 * 16] = {};
                Noise noise;
                noise.offset = 0.1f; // a DC share for the low pass to pass
                const int frames = static_cast<int>(5.0f * rate),
                          lastSecond = frames - static_cast<int>(rate);
                std::vector<float> block(2 * 512);
                Levels out;
                double inSum = 0.0;
                for (int begin = 0; begin < frames && out.finite; begin += 512) {
                    noise.fill(block.data(), 1024);
                    if (begin >= lastSecond)
                        for (int i = 0; i < 512; ++i) inSum += block[2 * i];
                    slot.render(engine, p, rows, block.data(), 512);
                    out.take(block.data(), 1024);
                    if (begin >= lastSecond)
                        for (int i = 0; i < 512; ++i) out.sum += block[2 * i];
                }
                const std::string what = "kind " + std::to_string(c.kind) + "/" + std::to_string(c.subType) +
                                         " pitch " + std::to_string(pitch) + " at " + std::to_string(rate);
                EXPECT_TRUE(out.finite) << what;
                // Bounded: single-precision coefficients this close to the unit circle are coarse (a low
                // shelf at 96 kHz and pitch 0 boosts DC some 50 dB more than it should), but finite.
                EXPECT_LT(out.peak, 1000.0f) << what;
                // The low pass keeps passing DC (0.75 at the centre pan, within the coarseness above).
                if (c.kind == filterKindStd && c.subType == 0) {
                    EXPECT_GT(out.sum / inSum, 0.25) << what;
                    EXPECT_LT(out.sum / inSum, 4.0) << what;
                }
            }
        }
    }
}

// The equalizer effect designs and filters in double precision, where its lowest frequency keeps its
// poles inside the unit circle at every rate.
TEST(BiquadBounds, EqualizerBandsAtTheirLowestFrequencyStayFiniteAtEveryRate) {
    SynthEngine engine;
    for (float rate : {44100.0f, 192000.0f, 384000.0f, 768000.0f}) {
        engine.setSampleRate(rate);
        for (int band = 0; band < 3; ++band) {
            engine.equalizer.reset(engine, engine.equalizerParams);
            EqualizerBandParams* bands[3] = {&engine.equalizerParams.lowShelf,
                                             &engine.equalizerParams.peaking,
                                             &engine.equalizerParams.highShelf};
            for (EqualizerBandParams* b : bands) b->on = 0.0f;
            *bands[band] = {1.0f, 15.625f, 12.0f, 0.5f}; // on, lowest frequency, +48 dB, half an octave
            Noise noise;
            std::vector<float> block(2 * 512);
            Levels out;
            for (int begin = 0; begin < static_cast<int>(5.0f * rate) && out.finite; begin += 512) {
                noise.fill(block.data(), 1024);
                engine.equalizer.process(block.data(), 512);
                out.take(block.data(), 1024);
            }
            EXPECT_TRUE(out.finite) << "band " << band << " at " << rate;
            EXPECT_LT(out.peak, 1000.0f) << "band " << band << " at " << rate;
        }
    }
}
