// The phaser effect: its parameter block (held by the engine) and the effect object.
//
// Four to twelve first-order all-pass stages per channel whose break frequencies sweep between two
// limits; the sweep speed follows the global modulation destination "PHS-SPD".
#pragma once

#include "os/simd.h"

class ParameterRegistry;
class SynthEngine;

struct PhaserParams {
    float on = 0.0f;       // "PhsOn"
    float stages = 0.0f;   // "PhsS": 4..12
    float freq1 = 0.0f;    // "PhsF": lower end of the sweep, Hz
    float freq2 = 0.0f;    // "PhsF2": upper end of the sweep, Hz
    float spread = 0.0f;   // "PhsSp": stage-to-stage frequency spread
    float period = 0.0f;   // "PhsP", s
    float wide = 0.0f;     // "PhsW": right channel's sweep offset, degrees
    float feedback = 0.0f; // "PhsFb"
    float mix = 0.0f;      // "PhsM"
};

// The values of one process call that the stage loop reads, worked out from the parameters.
struct PhaserRun {
    float spread;   // factor from one stage's sweep value to the next
    float feedback; // held within the loop's bounds
    float mix;
    int stages;
    bool closedLoop; // feedback is not 0: the stages keep their energy as their coefficients move
};

class Phaser {
public:
    static constexpr int maxStages = 12;

    // Sets the block's initial values and declares the effect's parameters and panel nodes.
    static void declareParameters(PhaserParams& p, ParameterRegistry& registry);

    // Binds the effect to the engine and its parameter block and clears its running state.
    void reset(SynthEngine& engine, PhaserParams& p);
    // Whether process works on the signal with the current settings: an effect that is off passes it
    // through untouched and keeps its state as it is.
    bool active() const { return params->on >= 0.5f; }
    // In place on frames interleaved pairs (frames <= 512); speed is the 16-value "PHS-SPD" row (one
    // value per 32 frames, full scale 127), may be null for no modulation.
    void process(float* stereo, const float* speed, int frames);

    struct Stage {
        float coefL = 0.0f, coefR = 0.0f;
        float stateL = 0.0f, stateR = 0.0f;
    };

    // The stage loops of the instruction-set paths over count frames, given the first stage's sweep
    // values of each frame (sweepL, sweepR); each leaves the same state and output as the portable one,
    // bit for bit. loopFor gives the widest loop this build runs at or below path.
    using Loop = void (*)(Phaser& phaser, const PhaserRun& run, const float* sweepL, const float* sweepR,
                          float* stereo, int count);
    static void portableLoop(Phaser& phaser, const PhaserRun& run, const float* sweepL, const float* sweepR,
                             float* stereo, int count);
    static Loop loopFor(os::SimdPath path);

    SynthEngine* engine = nullptr;
    PhaserParams* params = nullptr;
    Stage stage[maxStages];
    float feedbackL = 0.0f, feedbackR = 0.0f; // the last stage's outputs of the previous frame
    float position = 0.0f;                    // sweep position, -2..2
    os::SimdPath path = os::simdPath();       // the path whose loop process runs
};
