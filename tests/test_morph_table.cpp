// The band-limited morph tables: levels hold exactly the harmonics below their limit, the level
// normalisation and fundamental boost, the phase modes, rebuilding after invalidation and reset, the
// display tables, the audio and editor threads working on one table at once, and tables whose levels a
// builder makes (the engine's worker) while the audio thread plays them.
#include <gtest/gtest.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <thread>
#include <vector>

#include "oscillators/morph_table.h"
#include "oscillators/oscillator_shared.h"
#include "test_served_tables.h"

namespace {

using Spectrum = std::vector<std::complex<float>>;

constexpr int kSize = MorphTable::audioSize;
constexpr float kPi = 3.14159265358979f;

// The forward transform (unscaled) of one period of n floats: bins 0..n/2.
Spectrum spectrumOf(const float* x, int n) {
    kiss_fftr_cfg plan = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> bins(n / 2 + 1);
    std::vector<float> copy(x, x + n);
    kiss_fftr(plan, copy.data(), bins.data());
    kiss_fftr_free(plan);
    Spectrum result;
    for (const kiss_fft_cpx& b : bins) result.emplace_back(b.r, b.i);
    return result;
}

std::vector<float> copyOf(const float* table, int n = kSize) {
    return std::vector<float>(table, table + n);
}

float peakOf(const std::vector<float>& x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Shape values that leave the cycle as it is, in both shape sets.
void plainShapes(OscillatorShared& block) {
    for (int set = 0; set < 2; ++set) {
        block.timeBend[set] = 0.0f;
        block.timeMirror[set] = 1.0f;
        block.timeWrap[set] = 1.0f;
        block.ampMirror[set] = 1.0f;
        block.ampWrap[set] = 1.0f;
        block.ampBitReduce[set] = 0.0f;
        block.ampOctave[set] = 0.0f;
        block.ampOctavePhase[set] = 0.0f;
        block.ampHighPass[set] = 0.0f;
        block.ampLowPass[set] = 0.0f;
        block.ampClip[set] = 0.0f;
        block.fundamentalBoost[set] = 0.0f;
    }
}

// Two rich, different shape sets: a bent saw folding into a wrapped, clipped, bit-reduced one.
void richShapes(OscillatorShared& block) {
    plainShapes(block);
    block.form = 0.0f;
    block.timeBend[0] = 0.3f;
    block.ampOctave[0] = 0.7f;
    block.ampOctavePhase[0] = 0.3f;
    block.timeWrap[1] = 2.6f;
    block.ampMirror[1] = 1.7f;
    block.ampBitReduce[1] = 0.6f;
    block.ampClip[1] = 0.4f;
}

struct MorphFixture : testing::Test {
    std::unique_ptr<OscillatorShared> block = std::make_unique<OscillatorShared>();
    MorphTable& table = block->morphTable;

    MorphFixture() { plainShapes(*block); }

    std::vector<float> level(int position, int l) { return copyOf(table.levelTable(*block, position, l)); }
    // The same table from a table built afresh with the block's current values.
    std::vector<float> freshLevel(int position, int l) {
        MorphTable fresh;
        return copyOf(fresh.levelTable(*block, position, l));
    }
};

} // namespace

TEST_F(MorphFixture, LevelsHoldExactlyTheHarmonicsUpToTheirLevel) {
    struct Case {
        const char* what;
        float form;
        bool rich;
        int position;
        float boost;
    };
    const Case cases[] = {
        {"saw", 0.0f, false, 0, 0.0f},
        {"square", 1.0f, false, 0, 0.0f},
        {"rich set 0", 0.0f, true, 0, 0.0f},
        {"rich set 1", 0.0f, true, 63, 0.0f},
        {"rich between, boosted", 4.0f, true, 37, 0.35f},
    };
    for (const Case& c : cases) {
        plainShapes(*block);
        if (c.rich) richShapes(*block);
        block->form = c.form;
        block->fundamentalBoost[0] = block->fundamentalBoost[1] = c.boost;
        table.invalidateAll();

        const Spectrum full = spectrumOf(level(c.position, 255).data(), kSize);
        float fundamental = std::abs(full[1]);
        ASSERT_GT(fundamental, 1.0f) << c.what;
        for (int l : {0, 1, 2, 5, 17, 64, 128, 200, 255}) {
            const Spectrum s = spectrumOf(level(c.position, l).data(), kSize);
            for (int k = 1; k <= 256; ++k) {
                if (k > l) {
                    ASSERT_LT(std::abs(s[k]), 2e-4f * fundamental)
                        << c.what << " level " << l << " bin " << k;
                } else {
                    ASSERT_LT(std::abs(s[k] - full[k]), 2e-4f * fundamental)
                        << c.what << " level " << l << " bin " << k;
                }
            }
        }
        // The rich shapes really reach the top of the band: the limits cut something.
        if (c.rich) {
            EXPECT_GT(std::abs(full[200]), 1e-3f * fundamental) << c.what;
        }
    }
}

TEST_F(MorphFixture, LevelNormalisationAndFundamentalBoost) {
    // A sine leaves with amplitude 0.4 + 0.2 pi / 2, a square with 0.6 (full band but the Nyquist bin).
    block->form = 3.0f;
    EXPECT_NEAR(peakOf(level(0, 255)), 0.4f + 0.1f * kPi, 2e-3f);
    block->form = 1.0f;
    table.invalidateAll();
    for (float x : level(0, 255)) ASSERT_NEAR(std::fabs(x), 0.6f, 1e-4f);
    // Level 0 is DC only, and the DC was removed.
    for (float x : level(0, 0)) ASSERT_NEAR(x, 0.0f, 1e-5f);

    // A boost of 1 turns every level from 1 up into a sine of amplitude 0.8, whatever the shape.
    richShapes(*block);
    block->fundamentalBoost[0] = block->fundamentalBoost[1] = 1.0f;
    table.invalidateAll();
    for (int position : {0, 30, 63}) {
        for (int l : {1, 9, 255}) {
            const std::vector<float> x = level(position, l);
            EXPECT_NEAR(peakOf(x), 0.8f, 2e-3f) << position << " " << l;
            const Spectrum s = spectrumOf(x.data(), kSize);
            for (int k = 2; k <= 256; ++k)
                ASSERT_LT(std::abs(s[k]), 1e-3f) << position << " " << l << " " << k;
        }
    }

    // A silent wave is not scaled; with a boost its fundamental gets magnitude 0.01 (1 + 39 b).
    plainShapes(*block);
    block->ampMirror[0] = block->ampMirror[1] = 0.0f; // every sample becomes 0
    block->fundamentalBoost[0] = block->fundamentalBoost[1] = 0.5f;
    table.invalidateAll();
    EXPECT_NEAR(peakOf(level(0, 1)), 2.0f * 0.01f * (1.0f + 39.0f * 0.5f), 1e-4f);
}

TEST_F(MorphFixture, PhaseModesKeepMagnitudesAndSetPhases) {
    richShapes(*block);
    auto spectraAt = [&](float mode) {
        block->phaseMode = mode;
        table.invalidateAll();
        return std::vector<Spectrum>{spectrumOf(level(0, 255).data(), kSize),
                                     spectrumOf(level(40, 255).data(), kSize)};
    };
    const std::vector<Spectrum> keep = spectraAt(0.0f);
    const std::vector<Spectrum> copy = spectraAt(1.0f);
    const std::vector<Spectrum> reset = spectraAt(2.0f);

    const float tolerance = 2e-4f * std::abs(keep[0][1]);
    int phasesCompared = 0;
    for (int k = 1; k < 256; ++k) {
        for (int p = 0; p < 2; ++p) {
            const float m = std::abs(keep[p][k]);
            ASSERT_NEAR(std::abs(reset[p][k]), m, tolerance) << k;
            ASSERT_NEAR(std::abs(copy[p][k]), m, tolerance) << k;
            // Reset: every harmonic in sine phase (the bin points along +i).
            ASSERT_NEAR(reset[p][k].real(), 0.0f, tolerance) << k;
        }
        // Copy: position 0 as in Keep, position 40 with position 0's phases.
        ASSERT_LT(std::abs(copy[0][k] - keep[0][k]), tolerance) << k;
        const float m0 = std::abs(keep[0][k]), m40 = std::abs(keep[1][k]);
        if (m0 > 1e-2f * std::abs(keep[0][1]) && m40 > 1e-2f * std::abs(keep[0][1])) {
            ++phasesCompared;
            ASSERT_LT(std::abs(copy[1][k] / m40 - keep[0][k] / m0), 1e-3f) << k;
            // ... which the shape at position 40 did not have of its own.
        }
    }
    EXPECT_GT(phasesCompared, 20);
    int phasesDiffering = 0;
    for (int k = 1; k < 256; ++k) {
        const float m0 = std::abs(keep[0][k]), m40 = std::abs(keep[1][k]);
        if (m0 > 1e-2f * std::abs(keep[0][1]) && m40 > 1e-2f * std::abs(keep[0][1]) &&
            std::abs(keep[1][k] / m40 - keep[0][k] / m0) > 0.1f)
            ++phasesDiffering;
    }
    EXPECT_GT(phasesDiffering, 5);
}

TEST_F(MorphFixture, CopyModeFollowsEveryRebuildOfPositionZero) {
    richShapes(*block);
    block->phaseMode = 1.0f;
    ASSERT_EQ(level(10, 255), freshLevel(10, 255));

    // Position 0 changes and is rebuilt through a direct request first: position 10 must take the new
    // phases, exactly as a table built from scratch does.
    block->timeBend[0] = 0.7f;
    block->ampOctave[0] = -0.4f;
    table.invalidateAll();
    (void)level(0, 255);
    const std::vector<float> after = level(10, 255);
    EXPECT_EQ(after, freshLevel(10, 255));

    // And through the reference path alone.
    block->ampClip[0] = 0.8f;
    table.invalidateAll();
    EXPECT_EQ(level(33, 100), freshLevel(33, 100));
}

TEST_F(MorphFixture, ShapeChangesRebuildTablesInPlace) {
    block->form = 0.0f;
    const float* address = table.levelTable(*block, 3, 20);
    const std::vector<float> saw = copyOf(address);

    // Until the change byte is consumed the built table is served as it is.
    block->form = 1.0f;
    block->shapeChanged.store(0);
    EXPECT_FALSE(table.consumeShapeChange(*block));
    EXPECT_EQ(copyOf(table.levelTable(*block, 3, 20)), saw);

    block->shapeChanged.store(1);
    EXPECT_TRUE(table.consumeShapeChange(*block));
    EXPECT_EQ(block->shapeChanged.load(), 0);
    EXPECT_FALSE(table.consumeShapeChange(*block));
    EXPECT_EQ(table.levelTable(*block, 3, 20), address);
    const std::vector<float> square = copyOf(address);
    EXPECT_NE(square, saw);
    EXPECT_EQ(square, freshLevel(3, 20));

    // Out-of-range requests are held to the table's range.
    EXPECT_EQ(table.levelTable(*block, 3, 999), table.levelTable(*block, 3, 255));
    EXPECT_EQ(table.levelTable(*block, -4, -1), table.levelTable(*block, 0, 0));
    EXPECT_EQ(table.levelTable(*block, 77, 5), table.levelTable(*block, 63, 5));
}

TEST_F(MorphFixture, ResetFreesTheAudioLevelsAndKeepsTheDisplayStorage) {
    block->form = 0.0f;
    (void)table.levelTable(*block, 5, 10);
    const float* display = table.displayTable(*block, 5);
    const std::vector<float> sawDisplay = copyOf(display, MorphTable::displaySize);
    EXPECT_TRUE(table.hasLevelStorage(5));
    EXPECT_FALSE(table.hasLevelStorage(0));

    block->form = 1.0f;
    table.reset();
    EXPECT_FALSE(table.hasLevelStorage(5));
    // The display keeps its storage, now rebuilt from the current values.
    EXPECT_EQ(table.displayTable(*block, 5), display);
    EXPECT_NE(copyOf(display, MorphTable::displaySize), sawDisplay);
    EXPECT_EQ(copyOf(table.levelTable(*block, 5, 10)), freshLevel(5, 10));

    // In Copy mode a request for position 5 obtains position 0's storage first.
    table.reset();
    block->phaseMode = 1.0f;
    (void)table.levelTable(*block, 5, 10);
    EXPECT_TRUE(table.hasLevelStorage(0));
    EXPECT_TRUE(table.hasLevelStorage(5));
}

TEST_F(MorphFixture, DisplayTablesAreTheWaveAtSixtyFourPoints) {
    block->form = 3.0f; // a sine: the same wave at 64 and 512 points
    const std::vector<float> audio = level(0, 255);
    const std::vector<float> sine = copyOf(table.displayTable(*block, 0), MorphTable::displaySize);
    for (int i = 0; i < MorphTable::displaySize; ++i) EXPECT_NEAR(sine[i], audio[8 * i], 2e-3f) << i;

    // A saw keeps harmonics up to 32 in the display, once the display tables are invalidated.
    block->form = 0.0f;
    EXPECT_EQ(copyOf(table.displayTable(*block, 0), MorphTable::displaySize), sine);
    table.invalidateDisplayTables();
    const Spectrum s = spectrumOf(table.displayTable(*block, 0), MorphTable::displaySize);
    EXPECT_GT(std::abs(s[31]), 0.02f * std::abs(s[1]));
}

TEST_F(MorphFixture, AudioAndEditorThreadsShareOneTable) {
    richShapes(*block);
    block->phaseMode = 1.0f;
    std::atomic<bool> stop{false};
    std::atomic<int> displayed{0};
    std::thread editor([&] {
        while (!stop.load()) {
            for (int p = 0; p < MorphTable::positionCount; p += 7) {
                const float* d = table.displayTable(*block, p);
                for (int i = 0; i < MorphTable::displaySize; ++i) ASSERT_TRUE(std::isfinite(d[i]));
            }
            table.invalidateDisplayTables();
            displayed.fetch_add(1);
        }
    });
    for (int round = 0; round < 20000 && (round < 200 || displayed.load() < 20); ++round) {
        const float* t = table.levelTable(*block, (round * 11) % 64, (round * 37) % 256);
        for (int i = 0; i < kSize; i += 31) ASSERT_TRUE(std::isfinite(t[i]));
        if (round % 3 == 0) table.reset();
        if (round % 5 == 0) table.invalidateAll();
    }
    stop.store(true);
    editor.join();
}

TEST_F(MorphFixture, AServedTableLeavesTheBuildingToItsBuilder) {
    block->form = 0.0f;
    block->phaseMode = 1.0f; // Copy: position 3 needs position 0 as well
    HandBuilder builder(*block);

    // Asking builds nothing and allocates nothing; the builder's pass builds what was asked for, as a
    // lone table builds it.
    EXPECT_EQ(table.levelTable(*block, 3, 20), nullptr);
    EXPECT_FALSE(table.hasLevelStorage(3));
    builder.build();
    const float* saw = table.levelTable(*block, 3, 20);
    ASSERT_NE(saw, nullptr);
    EXPECT_EQ(copyOf(saw), freshLevel(3, 20));
    EXPECT_EQ(table.levelTable(*block, 3, 21), nullptr); // only what was asked for

    // After a shape change the stale level plays on until its new build replaces it.
    const std::vector<float> sawLevel = copyOf(saw);
    block->form = 1.0f;
    block->shapeChanged.store(1);
    EXPECT_TRUE(table.consumeShapeChange(*block));
    EXPECT_EQ(table.levelTable(*block, 3, 20), saw);
    EXPECT_FALSE(table.hasCurrentLevel(3, 20));
    {
        const MorphTable::ReadScope reading(table); // a kernel call holding the stale level
        builder.build();
        builder.build(); // (a pass frees what earlier passes replaced, unless a reader may hold it)
        EXPECT_EQ(copyOf(saw), sawLevel);
    }
    const float* square = table.levelTable(*block, 3, 20);
    EXPECT_NE(square, saw);
    EXPECT_EQ(copyOf(square), freshLevel(3, 20));

    // A reset drops every level at once; the builder frees them, and builds anew what is asked for.
    table.reset();
    builder.build();
    EXPECT_FALSE(table.hasLevelStorage(3));
    EXPECT_FALSE(table.hasLevelStorage(0));
    EXPECT_EQ(table.levelTable(*block, 3, 20), nullptr);
    builder.build();
    EXPECT_TRUE(table.hasCurrentLevel(3, 20));

    // When the render may build (offline), the level is built before it is answered.
    builder.mayBuild = true;
    block->form = 2.0f;
    table.invalidateAll();
    const float* waited = table.levelTable(*block, 3, 20);
    EXPECT_EQ(builder.builds, 1);
    ASSERT_NE(waited, nullptr);
    EXPECT_EQ(copyOf(waited), freshLevel(3, 20));
}

TEST_F(MorphFixture, AudioAndBuilderThreadsShareOneTable) {
    // The builder's thread builds and frees while this thread, as the audio thread, reads whole levels
    // inside its read scopes and changes the shapes or resets now and then (the sanitizer builds catch
    // a level read after it was freed).
    richShapes(*block);
    block->phaseMode = 1.0f;
    HandBuilder builder(*block);
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread worker([&] {
        while (!stop.load()) {
            builder.build();
            passes.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // The shapes change after every second pass of the builder, a reset comes after every fifth: however
    // the threads run, levels are built and played between them.
    int played = 0;
    int lastChange = 0;
    int lastReset = 0;
    for (int round = 0; played < 400 || passes.load() < 200; ++round) {
        const MorphTable::ReadScope reading(table);
        const int p = passes.load();
        if (p >= lastReset + 5) {
            table.reset();
            lastReset = lastChange = p;
        } else if (p >= lastChange + 2) {
            table.invalidateAll();
            lastChange = p;
        }
        for (int k = 0; k < 4; ++k) {
            const float* t = table.levelTable(*block, (round + k) % 8 * 9, (round + 3 * k) % 16 * 17);
            if (!t) continue;
            ++played;
            float sum = 0.0f;
            for (int i = 0; i < MorphTable::audioStride; ++i) sum += t[i];
            ASSERT_TRUE(std::isfinite(sum));
        }
    }
    stop.store(true);
    worker.join();
}
