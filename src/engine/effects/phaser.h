// The phaser effect: its parameter block (held by the engine) and the effect object.
//
// Four to twelve first-order all-pass stages per channel whose break frequencies sweep between two
// limits; the sweep speed follows the global modulation destination "PHS-SPD".
#pragma once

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

    SynthEngine* engine = nullptr;
    PhaserParams* params = nullptr;
    Stage stage[maxStages];
    float feedbackL = 0.0f, feedbackR = 0.0f; // the last stage's outputs of the previous frame
    float position = 0.0f;                    // sweep position, -2..2

private:
    template <bool closedLoop> void run(float* stereo, const float* speed, int frames);
};
