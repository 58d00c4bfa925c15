// The limiter effect: its parameter block (held by the engine) and the effect object.
//
// A gain computer per channel with a peak or an averaging detector, a decaying hold and a soft clip.
// The left channel's gain is published once per process call for the editor's limiter display.
#pragma once

#include <atomic>

#include "core/numeric.h"

class ParameterRegistry;
class SynthEngine;

struct LimiterParams {
    float on = 0.0f;        // "LimOn"
    float type = 0.0f;      // "LimTp": 0 "PEAK SEP", 1 "RMS SEP"
    float attack = 0.0f;    // "LimA", ms: half-life of the gain's move towards its target
    float release = 0.0f;   // "LimR", s: half-life of the hold's decay
    float threshold = 0.0f; // "LimT": the lowest level the detector assumes
    float mix = 0.0f;       // "LimM"
    float gain = 0.0f;      // "LimG"
};

class Limiter {
public:
    // Sets the block's initial values and declares the effect's parameters and panel nodes.
    static void declareParameters(LimiterParams& p, ParameterRegistry& registry);

    // Binds the effect to the engine and its parameter block and clears its running state.
    void reset(SynthEngine& engine, LimiterParams& p);
    // Whether process works on the signal with the current settings: an effect that is off passes it
    // through untouched and keeps its state as it is.
    bool active() const {
        const int type = roundHalfUp(params->type);
        return params->on >= 0.5f && (type == 0 || type == 1);
    }
    // In place on frames interleaved pairs (frames <= 512).
    void process(float* stereo, int frames);

    // The left channel's gain as last published by the audio thread (any thread may read it).
    float displayGain() const { return publishedGain.load(std::memory_order_relaxed); }

    struct Channel {
        float average = 0.0f; // "RMS SEP" only
        float hold = 0.0f;
        float gain = 1.0f;
    };
    Channel left, right;
    LimiterParams* params = nullptr;
    SynthEngine* engine = nullptr;
    std::atomic<float> publishedGain{1.0f};
};
