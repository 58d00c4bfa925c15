/*
 * Draws the editor's read-only displays. The envelope and oscillator views render PixelImages that
 * are cached as bitmaps and rebuilt when no bitmap exists or their atomic stale flag was raised.
 * The level, limiter and voice meters paint filled rectangles directly. Meters follow a
 * poll-then-draw order: refresh() reads engine state, keeps what it will draw and marks the view
 * dirty only when the picture would change, and draw() paints from those kept values. Non-finite
 * times, levels, phases and peaks read from engine blocks are replaced before use, so a broken
 * value does not reach the pixel arithmetic.
 */
#include "editor/displays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/numeric.h"
#include "editor/controls.h"
#include "engine/modulators/envelope.h"
#include "engine/synth_engine.h"
#include "gui/bitmap.h"
#include "gui/draw_context.h"
#include "oscillators/oscillator_shared.h"
#include "samplepool/sample_pool.h"

namespace {

// i modulo n in 0..n-1 for any i (n > 0).
int wrap(int i, int n) {
    // For example, wrap(-1, 64) gives 63 and wrap(65, 64) gives 1.
    const int r = i % n;
    return r < 0 ? r + n : r;
}

// A finite, non-negative time (a broken value counts as 0).
float usableTime(float t) {
    return std::isfinite(t) && t > 0.0f ? t : 0.0f;
}

// NaN and infinities count as 0; finite levels are limited to ±1000 so the vertical scale stays
// bounded.
float usableLevel(float l) {
    return std::isfinite(l) ? std::clamp(l, -1000.0f, 1000.0f) : 0.0f;
}

struct Stage {
    float time;
    float level;
    int shape;
};

// Maps the envelope parameters onto five stages, each with a duration, the level it reaches and
// its rounded curve shape.
void stagesOf(const EnvelopeParams& p, Stage s[AdsrDisplay::kStages]) {
    s[0] = {usableTime(p.attackTime), usableLevel(p.attackLevel), roundHalfUp(p.attackShape)};
    s[1] = {usableTime(p.decay1Time), usableLevel(p.decay1Level), roundHalfUp(p.decay1Shape)};
    s[2] = {usableTime(p.decay2Time), usableLevel(p.sustainLevel), roundHalfUp(p.decay2Shape)};
    s[3] = {usableTime(p.release1Time), usableLevel(p.releaseLevel), roundHalfUp(p.release1Shape)};
    // Release 2 always ends at 0.
    s[4] = {usableTime(p.release2Time), 0.0f, roundHalfUp(p.release2Shape)};
}

// Fixed at both ends: p = 0 gives 0, and p = 1 gives 0.515 / 1.03 + 0.555 / 1.11 = 0.5 + 0.5 = 1.
float bendShape2(float p) {
    return 0.515f * p * p / (p * p + 0.03f) + 0.555f * p / (p + 0.11f);
}

// Each shape maps 0 to 0 and 1 to 1, so a stage always starts at the previous level and ends at
// its own. Shape 1 warps p, then applies smoothstep. Shape 3 mirrors shape 2, and any other number
// is linear.
float bend(int shape, float p) {
    switch (shape) {
    case 1: p = 1.16f * p / (p + 0.16f); return 3.0f * p * p - 2.0f * p * p * p;
    case 2: return bendShape2(p);
    case 3: return 1.0f - bendShape2(1.0f - p);
    default: return p;
    }
}

void drawBitmapAt(CDrawContext* context, CBitmap* bitmap, const CRect& rect) {
    if (bitmap) bitmap->draw(context, rect);
}

// Fills r intersected with the view's area (its rectangle grown by one pixel to the left and top,
// the reach of the displays' fills).
void fillBounded(CDrawContext* context, const CRect& view, CRect r, const CColor& colour) {
    r.left = std::max(r.left, view.left - 1);
    r.top = std::max(r.top, view.top - 1);
    r.right = std::min(r.right, view.right);
    r.bottom = std::min(r.bottom, view.bottom);
    if (r.isEmpty()) return;
    context->setFillColor(colour);
    context->fillRect(r);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AdsrDisplay

AdsrDisplay::AdsrDisplay(const CRect& size, EnvelopeParams* params, const GlyphSet* glyphs)
    : CView(size), params_(params), glyphs_(glyphs) {}

AdsrDisplay::~AdsrDisplay() {
    if (cached_) cached_->forget();
}

// Each stage's width share is t / (t + 1), which squeezes long times. Ends are the running sums
// scaled to the width, and each end is at least one past the previous, so a zero-length stage
// still gets a column. Times 1, 1, 0, 1, 1 on 100 pixels give 25, 50, 51, 75, 100. All-zero times
// give 1..5. The last end can exceed width.
void AdsrDisplay::stageEnds(const EnvelopeParams& params, int width, int ends[kStages]) {
    Stage s[kStages];
    stagesOf(params, s);
    double shares[kStages];
    double sum = 0.0;
    for (int i = 0; i < kStages; ++i) {
        shares[i] = s[i].time / (s[i].time + 1.0);
        sum += shares[i];
    }
    double running = 0.0;
    int previous = 0;
    for (int i = 0; i < kStages; ++i) {
        running += shares[i];
        const int end = sum > 0.0 ? saturateToInt(width * running / sum) : 0;
        ends[i] = std::max(end, previous + 1);
        previous = ends[i];
    }
}

PixelImage AdsrDisplay::render(const EnvelopeParams& params, int width, int height, const GlyphSet* glyphs) {
    PixelImage image(width, height);
    if (image.empty()) return image;
    Stage s[kStages];
    stagesOf(params, s);
    int ends[kStages];
    stageEnds(params, width, ends);

    // The vertical scale always spans at least -0.1..0.1 and pads the extreme levels by 0.1.
    // Levels 0..1 give hi 1.1 and lo -0.1, so level 0 lands at (1 - 0.1 / 1.2) * height.
    float hi = 0.1f, lo = -0.1f;
    for (const Stage& stage : s) {
        hi = std::max(hi, stage.level + 0.1f);
        lo = std::min(lo, stage.level - 0.1f);
    }
    const float range = hi - lo;
    auto yOf = [&](float level) { return saturateToInt((1.0f - (level - lo) / range) * height); };
    const int y0 = saturateToInt((1.0f + lo / range) * height + 0.5f);

    float previousLevel = 0.0f;
    int previousY = yOf(0.0f);
    int start = 0;
    for (int i = 0; i < kStages; ++i) {
        const int end = ends[i];
        const float share = s[i].time / (s[i].time + 1.0f);
        // A stage with share above one third (time above 0.5) is darkened by 1 / (share + 1) and
        // labelled. Time 1 gives share 0.5, so green 255 becomes 170.
        const bool wide = share > 0.33333f;
        // Attack and both decays are light green (128, 255, 128); the two release stages are light
        // blue (128, 128, 255).
        int r = 128, g = 255, b = i < 3 ? 128 : 255;
        if (i >= 3) r = g = 128;
        if (wide) {
            const float k = 1.0f / (share + 1.0f);
            r = saturateToInt(r * k);
            g = saturateToInt(g * k);
            b = saturateToInt(b * k);
        }
        const uint32_t colour = makeArgb(255, r, g, b);
        const int middle = (start + end) / 2;
        int middleY = previousY;
        for (int x = start; x < end; ++x) {
            image.set(x, y0, 0xff404040u);
            // p runs from 1 / (stage width) up to exactly 1, so the stage's last column reaches
            // its target level.
            const float p =
                bend(s[i].shape, static_cast<float>(x + 1 - start) / static_cast<float>(end - start));
            const float level = previousLevel + (s[i].level - previousLevel) * p;
            const int y = yOf(level);
            // Columns past the picture's width are skipped. The run fills every row between the
            // previous height and the new one, plus one row above, so steep edges stay unbroken.
            if (x < width)
                for (int row = std::min(previousY, y) - 1; row < std::max(previousY, y); ++row)
                    image.set(x, row, colour);
            if (x == middle) middleY = y;
            previousY = y;
        }
        // The time label is centred on the stage's middle column, drawn near the curve but never
        // above row 10, on a box in half the stage colour.
        if (wide && glyphs && !glyphs->empty()) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", static_cast<double>(s[i].time));
            const int w = measureText(text, *glyphs);
            const int y = std::max(middleY, 10);
            image.fill(middle - w / 2 - 1, y - 6, middle + w - w / 2 + 1, y + 1,
                       makeArgb(255, r / 2, g / 2, b / 2));
            image.drawText(middle - w / 2, y - 5, text, *glyphs, false);
        }
        previousLevel = s[i].level;
        start = end;
    }
    return image;
}

void AdsrDisplay::draw(CDrawContext* context) {
    // exchange both reads and clears the stale flag, so a change flagged before this point is
    // picked up by exactly one rebuild.
    if (params_ && (!cached_ || stale_.exchange(false, std::memory_order_acq_rel))) {
        stale_.store(false, std::memory_order_release);
        cached_ = makeBitmap(getFrame(), render(*params_, getWidth(), getHeight(), glyphs_), cached_);
    }
    drawBitmapAt(context, cached_, size_);
    setDirty(false);
}

// ---------------------------------------------------------------------------------------------
// WaveDisplay

WaveDisplay::WaveDisplay(const CRect& size, OscillatorShared* block, int position)
    : CView(size), block_(block), position_(position) {}

WaveDisplay::~WaveDisplay() {
    if (cached_) cached_->forget();
}

bool WaveDisplay::shows(const OscillatorShared& block) {
    // Only an oscillator that is on and of type 0 (at most 0.5) gets a wave picture.
    return block.on > 0.5f && block.type <= 0.5f;
}

// Draws an antialiased polyline through one column. Each row within two pixels of the three
// heights is lit by its distance to the segments from the left neighbour and to the right
// neighbour: under 0.25 adds 222 to every channel, and the brightness fades to nothing at 1.25. A
// distance of 0.75 adds about 111.
void WaveDisplay::plotColumn(PixelImage& image, int x, float before, float at, float after) {
    const float top = std::min({before, at, after}) - 2.0f;
    const float bottom = std::max({before, at, after}) + 2.0f;
    auto distance = [](float px, float py, float ax, float ay, float bx, float by) {
        const float dx = bx - ax, dy = by - ay;
        const float length2 = dx * dx + dy * dy;
        float t = length2 > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float cx = ax + t * dx - px, cy = ay + t * dy - py;
        return std::sqrt(cx * cx + cy * cy);
    };
    const float fx = static_cast<float>(x);
    const int firstRow = std::max(saturateToInt(std::ceil(top)), 0);
    const int lastRow = std::min(saturateToInt(std::floor(bottom)), image.height() - 1);
    if (x < 0 || x >= image.width()) return;
    for (int row = firstRow; row <= lastRow; ++row) {
        const float fy = static_cast<float>(row);
        const float d =
            std::min(distance(fx, fy, fx - 1.0f, before, fx, at), distance(fx, fy, fx, at, fx + 1.0f, after));
        int add;
        if (d < 0.25f)
            add = 222;
        else if (d < 1.25f)
            add = saturateToInt((1.0f - (d - 0.25f)) * 255.0f) * 222 / 255;
        else
            continue;
        const uint32_t c = image.at(x, row);
        image.set(x, row, makeArgb(255, redOf(c) + add, greenOf(c) + add, blueOf(c) + add));
    }
}

PixelImage WaveDisplay::render(OscillatorShared& block, int position, int width, int height) {
    PixelImage image(width, height);
    if (image.empty()) return image;
    // A one-row grey line marks the zero level at mid-height.
    image.fill(0, height / 2, width, height / 2 + 1, 0xff404040u);

    // Position -1 selects the view that follows the morph. It also draws one red and one blue line
    // per super voice (at most 64) on rows 1 + 2i and 2 + 2i. These lines wrap horizontally and
    // skip rows below the picture.
    if (position == -1) {
        const int n = std::clamp(roundHalfUp(block.superCount), 0, 64);
        const float superPhase = std::isfinite(block.superPhase) ? block.superPhase : 0.0f;
        const float superFree = std::isfinite(block.superFree) ? block.superFree : 0.0f;
        const float free = std::isfinite(block.freePhase) ? block.freePhase : 0.0f;
        auto line = [&](int row, int from, int to, uint32_t colour) {
            if (row < 0 || row >= height || to < from) return;
            if (to - from >= width) from = 0, to = width - 1;
            for (int c = from; c <= to; ++c) image.set(wrap(c, width), row, colour);
        };
        for (int i = 0; i < n; ++i) {
            const int x = saturateToInt(static_cast<double>(i) * superPhase / n * width);
            const int e = saturateToInt(width * static_cast<double>(superFree) + x + 1);
            line(1 + 2 * i, 2 * x - e, e, 0xffff4d4du);
            const int d = saturateToInt(width * static_cast<double>(free));
            line(2 + 2 * i, x - d, x + d, 0xff4d4dffu);
        }
    }

    const float morph = std::isfinite(block.shapeMorph) ? block.shapeMorph : 0.0f;
    // A fixed position picks its table directly; the morph view takes morph * 63. Both are clamped
    // to 0..63.
    const int m = std::clamp(position >= 0 ? position : saturateToInt(morph * 63.0f), 0, 63);
    const float* table = block.morphTable.displayTable(block, m);
    if (!table) return image;
    // The start phase becomes a table offset in points: 0.25 gives 16.
    const int r = roundHalfUp((std::isfinite(block.startPhase) ? block.startPhase : 0.0f) * 64.0f);
    const float half = static_cast<float>(height / 2);
    auto yAt = [&](int index) {
        const float sample = table[wrap(index, 64)];
        const float y = std::isfinite(sample) ? half - sample * half : half;
        // Heights stay inside 1..height - 2, so even a full-scale sample leaves the border rows
        // clear.
        return std::clamp(y, 1.0f, static_cast<float>(height - 2));
    };
    for (int x = 0; x < width; ++x) {
        // Integer divisions truncate towards zero, so the first column's left neighbour is index -1 + r
        // for narrow pictures; the modulo keeps every index inside the 64-point table.
        const int a = (64 * x - 64) / width + r % 64;
        // The 64 table points are spread over the width; at width 128 each point covers two
        // columns.
        const int b = (64 * x) / width + r % 64;
        const int c = (64 * x + 64) / width + r % 64;
        plotColumn(image, x, yAt(a), yAt(b), yAt(c));
    }
    return image;
}

void WaveDisplay::draw(CDrawContext* context) {
    if (block_ && shows(*block_)) {
        if (!cached_ || stale_.exchange(false, std::memory_order_acq_rel)) {
            stale_.store(false, std::memory_order_release);
            cached_ = makeBitmap(getFrame(), render(*block_, position_, getWidth(), getHeight()), cached_);
        }
        drawBitmapAt(context, cached_, size_);
    }
    setDirty(false);
}

// ---------------------------------------------------------------------------------------------
// VUDisplay

VUDisplay::VUDisplay(const CRect& size, SynthEngine* engine) : CView(size), engine_(engine) {}

VUDisplay::~VUDisplay() = default;

bool VUDisplay::refresh() {
    if (!engine_) return false;
    // Scales the peak by the master volume and bends it as 1.1v / (v + 0.1): v = 0.1 gives 0.55,
    // and v = 1 gives 1.0, the point where draw turns the bar red. NaN or negative values count as
    // 0, and +infinity reads as just under 1.1.
    auto bent = [&](float peak) {
        float v = peak * engine_->masterVolume;
        if (!std::isfinite(v) || v < 0.0f) v = std::isnan(v) || v < 0.0f ? 0.0f : 1e30f;
        return 1.1f * v / (v + 0.1f);
    };
    const float l = bent(engine_->peakL);
    const float r = bent(engine_->peakR);
    if (l == left_ && r == right_) return false;
    // Changes smaller than 0.01 are ignored while either channel is above zero. A fall to exactly
    // zero on both always gets through, so the meter reaches its blue empty state.
    if ((l > 0.0f || r > 0.0f) && std::fabs(l - left_) < 0.01f && std::fabs(r - right_) < 0.01f) return false;
    left_ = l;
    right_ = r;
    setDirty();
    return true;
}

// The upper half shows the left channel and the lower half the right. The filled part is green, or
// red once the value reaches 1. The rest is black, or blue when the value is exactly 0.
void VUDisplay::draw(CDrawContext* context) {
    const CRect& s = size_;
    const int middle = (s.top + s.bottom) / 2;
    auto bar = [&](float value, int top, int bottom) {
        if (value >= 1.0f) value = 1.0f;
        const int x = s.left + saturateToInt((s.right - s.left) * static_cast<double>(value));
        fillBounded(context, s, CRect(s.left, top, x, bottom), value >= 1.0f ? kRedCColor : kGreenCColor);
        fillBounded(context, s, CRect(std::max(x, static_cast<int>(s.left)), top, s.right, bottom),
                    value == 0.0f ? kBlueCColor : kBlackCColor);
    };
    bar(left_, s.top, middle);
    bar(right_, middle + 1, s.bottom);
    setDirty(false);
}

// ---------------------------------------------------------------------------------------------
// LimDisplay

LimDisplay::LimDisplay(const CRect& size, SynthEngine* engine) : CView(size), engine_(engine) {}

LimDisplay::~LimDisplay() = default;

float LimDisplay::currentValue(const SynthEngine& engine) {
    const LimiterParams& p = engine.limiterParams;
    // An inactive limiter reports 1.0, which draw shows as an all-black bar.
    if (!(p.on > 0.5f)) return 1.0f;
    // The gain is scaled by the threshold and by a factor that depends on the limiter type.
    const float v = engine.limiter.displayGain() * p.threshold * (p.type <= 0.5f ? 1.3333334f : 2.0f);
    return std::isfinite(v) ? v : 0.0f;
}

bool LimDisplay::refresh() {
    if (!engine_) return false;
    const float v = currentValue(*engine_);
    // Redraws only when the value moved by at least 0.01.
    if (!(std::fabs(v - value_) >= 0.01f)) return false;
    value_ = v;
    setDirty();
    return true;
}

void LimDisplay::draw(CDrawContext* context) {
    const CRect& s = size_;
    // Red grows from the left as the value falls: 1.0 leaves only the one-pixel margin red, and 0
    // fills the bar red.
    const int x = s.right - saturateToInt((s.right - s.left) * static_cast<double>(value_));
    fillBounded(context, s, CRect(x - 1, s.top - 1, s.right, s.bottom), kBlackCColor);
    fillBounded(context, s, CRect(s.left - 1, s.top - 1, x, s.bottom), kRedCColor);
    setDirty(false);
}

// ---------------------------------------------------------------------------------------------
// VoiceDisplay

// The sample pool's parsing progress of the map in hand, -1 when none is being parsed.
float editorSampleMapLoadProgress() {
    return getSampleMapLoadProgress();
}

VoiceDisplay::VoiceDisplay(const CRect& size, SynthEngine* engine, ProgressSource progress)
    : CView(size), engine_(engine), progress_(progress) {}

VoiceDisplay::~VoiceDisplay() = default;

bool VoiceDisplay::refresh() {
    if (!engine_) return false;
    // A change in load progress has priority; otherwise any voice whose state differs from the
    // last drawn one triggers a redraw.
    const float p = progress_ ? progress_() : -1.0f;
    if (p != progressSeen_) {
        progressSeen_ = p;
        setDirty();
        return true;
    }
    for (int i = 0; i < voiceCount; ++i)
        if (engine_->voices[i].state != drawn_[i]) {
            setDirty();
            return true;
        }
    return false;
}

void VoiceDisplay::draw(CDrawContext* context) {
    const CRect& s = size_;
    progressShown_ = progressSeen_;
    // Any progress other than -1 means a sample map is loading. The view then shows a magenta bar
    // filled in cyan by the fraction, and it hides the voices.
    if (progressShown_ > -0.5f) {
        fillBounded(context, s, CRect(s.left - 1, s.top - 1, s.right, s.bottom), CColor(255, 0, 255));
        const float f = std::clamp(std::isfinite(progressShown_) ? progressShown_ : 0.0f, 0.0f, 1.0f);
        const int x = s.left - 1 + saturateToInt((s.right - s.left + 1) * static_cast<double>(f));
        fillBounded(context, s, CRect(s.left - 1, s.top - 1, x, s.bottom), CColor(0, 255, 255));
        setDirty(false);
        return;
    }
    if (engine_) {
        // Snapshots the states that are about to be drawn, so refresh compares against exactly
        // this picture.
        for (int i = 0; i < voiceCount; ++i) drawn_[i] = engine_->voices[i].state;
        // Only voices below the high-water mark get a cell; the area to their right is left
        // unpainted.
        const int high = std::clamp(static_cast<int>(engine_->voiceHighWater), 0, voiceCount);
        const double g = (s.right - s.left + 1) / static_cast<double>(voiceCount);
        for (int i = 0; i < high; ++i) {
            const double from = i * g + s.left - 1;
            // States outside the four known ones are drawn yellow.
            CColor colour(255, 255, 0);
            switch (drawn_[i]) {
            case Voice::stateFree: colour = kBlueCColor; break;
            case Voice::stateOn: colour = kGreenCColor; break;
            case Voice::stateReleased: colour = CColor(0, 128, 0); break;
            case Voice::stateKilled: colour = kRedCColor; break;
            default: break;
            }
            // Cell i covers [from, from + g): the cells meet without gaps.
            fillBounded(context, s, CRect(saturateToInt(from), s.top - 1, saturateToInt(from + g), s.bottom),
                        colour);
        }
    }
    setDirty(false);
}
