// Step sequencers: the settings block and the running state.
//
// Stand-in: the sequencer outputs 0 until its module lands; the signatures are final.
#pragma once

#include <cstdint>

class ParameterRegistry;
class SynthEngine;

// The settings of one sequencer: one in the patch (number 0), one in the engine (number 100).
struct StepSequencerParams {
    float keyStep = 0.0f; // "SQ%dKS"
};

class StepSequencer {
public:
    // Declares the parameters and panel nodes of sequencer number with the text label ("1" or "G1").
    static void declareParameters(StepSequencerParams& p, int number, const char* label,
                                  ParameterRegistry& registry, SynthEngine& engine);

    void restart(const StepSequencerParams& p, SynthEngine& engine);
    // Writes (frames + 31) / 32 control values.
    void render(float* out, int frames);

    const StepSequencerParams* params = nullptr;
    SynthEngine* engine = nullptr;
    float value = 0.0f;
};
