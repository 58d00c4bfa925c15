// The views that show the engine's state: an envelope's shape, an oscillator's single-cycle wave,
// the output level, the limiter's gain and the 24 voices (or the progress of a sample map being
// loaded).
//
// They read engine memory directly on the editor thread, without locks: every read is one float or
// integer, and a torn or stale value only shows until the next refresh. The level, limiter and voice
// displays are polled by the editor's idle (refresh marks them dirty only when what they show
// moved); the envelope and wave displays render a picture of their own size when they are marked
// stale and otherwise draw the cached one.
#pragma once

#include <atomic>
#include <cstdint>

#include "editor/pixel_image.h"
#include "gui/view.h"

class CBitmap;
class OscillatorShared;
class SynthEngine;
struct EnvelopeParams;

// One envelope's five stages (attack, decay 1, decay 2, release 1, release 2), each taking a share
// t / (t + 1) of the width for its time t.
class AdsrDisplay : public CView {
public:
    static constexpr int kStages = 5;

    AdsrDisplay(const CRect& size, EnvelopeParams* params, const GlyphSet* glyphs);
    ~AdsrDisplay() override;

    void draw(CDrawContext* context) override;
    // The picture is rebuilt at the next draw.
    void markStale() { stale_.store(true, std::memory_order_release); }

    // The x where each stage ends in a picture of width w: trunc(w x running share / sum of shares),
    // at least one pixel after the previous end (a sum of 0 counts every end as 0 before that rule).
    static void stageEnds(const EnvelopeParams& params, int width, int ends[kStages]);
    // The picture of w x h pixels (0 = transparent where nothing is drawn). Without glyphs no time
    // labels are written.
    static PixelImage render(const EnvelopeParams& params, int width, int height, const GlyphSet* glyphs);

private:
    EnvelopeParams* params_;
    const GlyphSet* glyphs_;
    CBitmap* cached_ = nullptr;
    std::atomic<bool> stale_{true};
};

// One oscillator's single-cycle wave at a fixed morph position (0 or 63) or at the oscillator's
// current shape morph (-1, which also shows the unison copies' phase marks).
class WaveDisplay : public CView {
public:
    WaveDisplay(const CRect& size, OscillatorShared* block, int position);
    ~WaveDisplay() override;

    void draw(CDrawContext* context) override;
    // The picture is rebuilt at the next draw; answers whether it was current until now.
    bool markStale() { return !stale_.exchange(true, std::memory_order_acq_rel); }
    OscillatorShared* block() const { return block_; }

    // Whether anything is shown: the oscillator is on and of the wave-shaper kind.
    static bool shows(const OscillatorShared& block);
    // The picture of w x h pixels (editor thread: builds the morph display table when needed).
    static PixelImage render(OscillatorShared& block, int position, int width, int height);
    // Draws column x of the glowing line through (x - 1, before), (x, at) and (x + 1, after),
    // adding to what lies beneath.
    static void plotColumn(PixelImage& image, int x, float before, float at, float after);

private:
    OscillatorShared* block_;
    int position_;
    CBitmap* cached_ = nullptr;
    std::atomic<bool> stale_{true};
};

// The output level of both channels (peak followers x master volume, bent by v -> 1.1 v / (v + 0.1)).
class VUDisplay : public CView {
public:
    VUDisplay(const CRect& size, SynthEngine* engine);
    ~VUDisplay() override;

    // Takes the engine's levels; marks the view dirty when they moved by 0.01 or more (or to or from
    // 0). Answers whether it did.
    bool refresh();
    void draw(CDrawContext* context) override;
    float shownLeft() const { return left_; }
    float shownRight() const { return right_; }

private:
    SynthEngine* engine_;
    float left_ = 0.0f;
    float right_ = 0.0f;
};

// The limiter's gain against its threshold: 1 while the limiter is off.
class LimDisplay : public CView {
public:
    LimDisplay(const CRect& size, SynthEngine* engine);
    ~LimDisplay() override;

    bool refresh();
    void draw(CDrawContext* context) override;
    float shownValue() const { return value_; }
    // The value refresh computes from the engine now.
    static float currentValue(const SynthEngine& engine);

private:
    SynthEngine* engine_;
    float value_ = 0.0f;
};

// The 24 voices as cells coloured by state, or while a sample map loads, a progress bar.
class VoiceDisplay : public CView {
public:
    // The sample-map load progress: 0..1 while a map loads, -1 otherwise.
    using ProgressSource = float (*)();

    VoiceDisplay(const CRect& size, SynthEngine* engine, ProgressSource progress);
    ~VoiceDisplay() override;

    bool refresh();
    void draw(CDrawContext* context) override;
    float progressSeen() const { return progressSeen_; }

private:
    SynthEngine* engine_;
    ProgressSource progress_;
    int32_t drawn_[24] = {};
    float progressSeen_ = -1.0f;
    float progressShown_ = -1.0f;
};

// The progress source the editor gives its voice display. Until the sample pool publishes its
// map-loading progress it always answers -1 (no map loading).
float editorSampleMapLoadProgress();
