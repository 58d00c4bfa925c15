// Step sequencers: the settings block and the running state.
//
// A sequencer steps through up to 16 values at a period or a tempo division, between a loop begin
// and a loop end, with a lag that glides from one value to the next. It runs at the control rate.
// The step index sits in the top 5 bits of a 32-bit position (2^27 per step); the position is kept
// inside steps 0..15 whatever the loop bounds are.
#pragma once

#include <cstdint>

class ParameterRegistry;
class SynthEngine;

// The settings of one sequencer: one in the patch (number 0), one in the engine (number 100).
struct StepSequencerParams {
    static constexpr int stepCount = 16;

    StepSequencerParams();

    float steps[stepCount];  // "SQ%d0".."SQ%dF": -1..1, a sine before declaration
    float resetValue = 1.0f; // "SQ%dRV" (global sequencer only): a restart jumps to the step's value
    float keyStep = 0.0f;    // "SQ%dKS": each restart begins on the next step
    mutable int32_t keyStepCounter = 0; // the step the next key-step restart begins on (audio thread)
    float timeOrTempo = 0.0f;           // "SQ%dTT": 0 period in seconds, 1 tempo division
    float rate = 0.0f;                  // "AQ%dRAT": tempo-division index 0..14
    float period = 0.0f;                // "SQ%dP": seconds per step (and the lag's time unit)
    float lag = 0.0f;                   // "SQ%dLAG": 0..2
    float loopBegin = 0.0f;             // "SQ%dLB": 0..15
    float loopEnd = 16.0f;              // "SQ%dLE": 0..15 once declared
};

class StepSequencer {
public:
    static constexpr int stepShift = 27; // position >> 27 is the step

    // Declares the parameters and panel nodes of sequencer number with the text label ("1" or "G1").
    static void declareParameters(StepSequencerParams& p, int number, const char* label,
                                  ParameterRegistry& registry, SynthEngine& engine);

    void restart(const StepSequencerParams& p, SynthEngine& engine);
    // Writes (frames + 31) / 32 control values; over the call the sequencer advances by frames / 32
    // control steps.
    void render(float* out, int frames);

    const StepSequencerParams* params = nullptr;
    SynthEngine* engine = nullptr;
    uint32_t position = 0; // step index in the top 5 bits
    int32_t increment = 0; // position advance per control step
    float value = 0.0f;    // the smoothed output
};
