// The displays: envelope stage ends and pictures, the wave display (blank when off, unison marks
// that wrap, narrow pictures), the level and limiter thresholds and the voice display's progress bar.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/displays.h"
#include "editor/psd_reader.h"
#include "engine/modulators/envelope.h"
#include "engine/synth_engine.h"
#include "gui/bitmap.h"
#include "gui/draw_context.h"
#include "oscillators/oscillator_shared.h"
#include "test_factory_data.h"

namespace {

// A buffer of 80 x 40 pixels filled with a marker colour, and a draw context on it.
struct Canvas {
    static constexpr int kWidth = 80, kHeight = 40;
    static constexpr uint32_t kMarker = 0xff123456u;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight, kMarker);
    CDrawContext context{pixels.data(), kWidth, kHeight, kWidth};
    uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] & 0xffffffu;
    }
    // Whether every pixel outside r (grown by one to the left and top) still holds the marker.
    bool untouchedOutside(const CRect& r) const {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (!(x >= r.left - 1 && x < r.right && y >= r.top - 1 && y < r.bottom) &&
                    pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] != kMarker)
                    return false;
        return true;
    }
};

void setTimes(EnvelopeParams& p, float a, float d1, float d2, float r1, float r2) {
    p.attackTime = a;
    p.decay1Time = d1;
    p.decay2Time = d2;
    p.release1Time = r1;
    p.release2Time = r2;
}

bool hasPixel(const PixelImage& image, uint32_t argb) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.at(x, y) == argb) return true;
    return false;
}

} // namespace

TEST(EnvelopeDisplay, StageEnds) {
    struct Case {
        float times[5];
        int ends[5];
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 1}, {20, 40, 60, 80, 100}},
        {{0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}}, // every share 0: one pixel each
        {{3, 0, 0, 0, 1}, {60, 61, 62, 63, 100}},
        {{-1, 0, 0, 0, 1e9f}, {1, 2, 3, 4, 100}},
    };
    for (const Case& c : cases) {
        EnvelopeParams p;
        setTimes(p, c.times[0], c.times[1], c.times[2], c.times[3], c.times[4]);
        int ends[5];
        AdsrDisplay::stageEnds(p, 100, ends);
        EXPECT_EQ(std::vector<int>(ends, ends + 5), std::vector<int>(c.ends, c.ends + 5)) << c.times[0];
    }
}

TEST(EnvelopeDisplay, PicturesLevelsAndLabels) {
    EnvelopeParams p;
    setTimes(p, 0.5f, 1.0f, 0.0f, 2.0f, 0.0f);
    const PixelImage plain = AdsrDisplay::render(p, 96, 40, nullptr);
    EXPECT_TRUE(hasPixel(plain, 0xff404040u)); // the zero line
    EXPECT_TRUE(hasPixel(plain, 0xff80ff80u)); // a narrow stage of the first three
    // A level above 1 widens the range and keeps every drawn row inside the picture.
    p.attackLevel = 3.0f;
    const PixelImage tall = AdsrDisplay::render(p, 96, 40, nullptr);
    EXPECT_TRUE(hasPixel(tall, 0xff404040u));
    // All times 0: five one-pixel stages.
    EnvelopeParams allZero;
    setTimes(allZero, 0, 0, 0, 0, 0);
    const PixelImage zero = AdsrDisplay::render(allZero, 50, 20, nullptr);
    int drawnColumns = 0;
    for (int x = 0; x < zero.width(); ++x)
        for (int y = 0; y < zero.height(); ++y)
            if (zero.at(x, y) != 0) {
                ++drawnColumns;
                break;
            }
    EXPECT_EQ(drawnColumns, 5);
    EXPECT_TRUE(AdsrDisplay::render(p, 0, 0, nullptr).empty());

    // Labels for wide stages come from "smallFont"; without it nothing else changes.
    psdlite::PsdDocument fonts;
    fonts.load("tolvar_brume_skin_fonts.psd");
    const psdlite::PsdLayer* layer = fonts.findLayer("smallFont");
    ASSERT_NE(layer, nullptr);
    const GlyphSet glyphs = buildGlyphSet(layer->image);
    p.attackLevel = 1.0f;
    const PixelImage labelled = AdsrDisplay::render(p, 96, 40, &glyphs);
    EXPECT_NE(std::vector<uint32_t>(labelled.data(), labelled.data() + 96 * 40),
              std::vector<uint32_t>(plain.data(), plain.data() + 96 * 40));
}

TEST(WaveDisplayTest, BlankWhenOffMarksWrapNarrowPictures) {
    auto block = std::make_unique<OscillatorShared>();
    block->on = 0.0f;
    EXPECT_FALSE(WaveDisplay::shows(*block));
    {
        Canvas canvas;
        WaveDisplay view(CRect(10, 10, 56, 33), block.get(), -1);
        view.draw(&canvas.context);
        EXPECT_TRUE(canvas.untouchedOutside(CRect(0, 0, 0, 0))); // nothing at all
        block->on = 1.0f;
        block->type = static_cast<float>(OscillatorShared::kindAnalog);
        view.draw(&canvas.context);
        EXPECT_TRUE(canvas.untouchedOutside(CRect(0, 0, 0, 0)));
        block->type = 0.0f;
        view.draw(&canvas.context);
        EXPECT_TRUE(canvas.untouchedOutside(CRect(10, 10, 56, 33)));
        EXPECT_FALSE(canvas.untouchedOutside(CRect(0, 0, 0, 0)));
    }
    // Four unison copies at super phase 0: the red marks all at x = 0, wrapping to the right edge.
    block->superCount = 4.0f;
    block->superPhase = 0.0f;
    block->superFree = 0.1f;
    block->freePhase = 0.0f;
    const PixelImage marks = WaveDisplay::render(*block, -1, 46, 23);
    for (int i = 0; i < 4; ++i) {
        const int row = 1 + 2 * i;
        EXPECT_EQ(redOf(marks.at(0, row)), 255) << row;
        EXPECT_EQ(redOf(marks.at(45, row)), 255) << row; // wrapped: e = 46 x 0.1 + 1 = 5
        EXPECT_EQ(redOf(marks.at(41, row)), 255) << row;
        EXPECT_EQ(blueOf(marks.at(0, row + 1)), 255) << row;
    }
    // Every width and phase stays inside the 64-point table (the sanitizer build checks the reads).
    for (const int width : {1, 2, 3, 46, 96})
        for (const float phase : {0.0f, 0.99f, 1.0f, -3.0f}) {
            block->startPhase = phase;
            const PixelImage image = WaveDisplay::render(*block, 0, width, 23);
            EXPECT_EQ(image.width(), width);
        }
}

TEST(LevelDisplays, ThresholdsAndBounds) {
    WithoutFactoryData noData;
    auto engine = std::make_unique<SynthEngine>();
    const CRect rect(10, 10, 58, 17);
    VUDisplay vu(rect, engine.get());
    engine->masterVolume = 1.0f;
    engine->peakL = 1.0f;
    engine->peakR = 0.0f;
    EXPECT_TRUE(vu.refresh());
    EXPECT_EQ(vu.shownLeft(), 1.0f);
    EXPECT_EQ(vu.shownRight(), 0.0f);
    {
        Canvas canvas;
        vu.draw(&canvas.context);
        EXPECT_EQ(canvas.at(30, 11), 0xff0000u); // full: red
        EXPECT_EQ(canvas.at(30, 15), 0x0000ffu); // silent: blue
        EXPECT_TRUE(canvas.untouchedOutside(rect));
    }
    engine->peakL = 0.999f; // moves by less than 0.01: nothing to redraw
    EXPECT_FALSE(vu.refresh());
    engine->peakL = 0.05f;
    engine->peakR = 0.05f;
    EXPECT_TRUE(vu.refresh());
    {
        Canvas canvas;
        vu.draw(&canvas.context);
        const int x = 10 + static_cast<int>(48 * vu.shownLeft());
        EXPECT_EQ(canvas.at(x - 1, 11), 0x00ff00u);
        EXPECT_EQ(canvas.at(x + 1, 11), 0x000000u);
    }

    LimDisplay lim(rect, engine.get());
    engine->limiterParams.on = 0.0f;
    EXPECT_EQ(LimDisplay::currentValue(*engine), 1.0f);
    engine->limiterParams.on = 1.0f;
    engine->limiterParams.type = 0.0f; // PEAK at rest: about 1.33
    engine->limiterParams.threshold = 1.0f;
    EXPECT_NEAR(LimDisplay::currentValue(*engine), 1.3333334f, 1e-6f);
    engine->limiterParams.type = 1.0f;
    EXPECT_NEAR(LimDisplay::currentValue(*engine), 2.0f, 1e-6f);
    EXPECT_TRUE(lim.refresh());
    EXPECT_FALSE(lim.refresh());
    Canvas canvas;
    lim.draw(&canvas.context); // a value beyond 1 stays inside the view
    EXPECT_TRUE(canvas.untouchedOutside(rect));
}

namespace {
float gProgress = -1.0f;
float testProgress() {
    return gProgress;
}
} // namespace

TEST(VoiceDisplayTest, ProgressBarWhileAMapLoadsThenCells) {
    WithoutFactoryData noData;
    auto engine = std::make_unique<SynthEngine>();
    const CRect rect(10, 10, 58, 17);
    VoiceDisplay view(rect, engine.get(), testProgress);
    gProgress = -1.0f;
    EXPECT_FALSE(view.refresh());
    gProgress = 0.5f;
    EXPECT_TRUE(view.refresh());
    {
        Canvas canvas;
        view.draw(&canvas.context);
        EXPECT_EQ(canvas.at(12, 12), 0x00ffffu); // cyan up to half
        EXPECT_EQ(canvas.at(55, 12), 0xff00ffu); // magenta beyond
        EXPECT_TRUE(canvas.untouchedOutside(rect));
    }
    EXPECT_FALSE(view.refresh());
    gProgress = -1.0f; // loading ended: the cells return at the next refresh
    engine->voices[0].state = Voice::stateOn;
    engine->voices[1].state = Voice::stateReleased;
    engine->voiceHighWater = 2;
    EXPECT_TRUE(view.refresh());
    Canvas canvas;
    view.draw(&canvas.context);
    EXPECT_EQ(canvas.at(10, 12), 0x00ff00u);
    EXPECT_EQ(canvas.at(12, 12), 0x008000u);
    EXPECT_EQ(canvas.at(30, 12) & 0xffffffu, Canvas::kMarker & 0xffffffu); // above the high-water mark
    EXPECT_FALSE(view.refresh());
    engine->voices[1].state = Voice::stateFree;
    EXPECT_TRUE(view.refresh());
    EXPECT_EQ(editorSampleMapLoadProgress(), -1.0f);
}
