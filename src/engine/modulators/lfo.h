// Low-frequency oscillators: the settings block and the running state.
//
// Stand-in: the LFO runs flat (every value 0) until its module lands; the signatures are final.
#pragma once

#include <cstdint>

class ParameterRegistry;
class SynthEngine;

// The settings of one LFO: four in the patch (voice LFOs 0..3), four in the engine (global LFOs 100..103).
struct LfoParams {
    uint8_t globalLfo = 0;  // 1 for the global LFOs (numbers 100 and above)
    float phaseFree = 0.0f; // "LF%dPHF": a global LFO marked phase-free runs while no voice sounds
    float phaseTrig = 0.0f; // "LF%dPHT": a global LFO restarts with every note on, not only the first
};

class Lfo {
public:
    // Declares the parameters and panel nodes of LFO number with the text label ("1".."4", "G1".."G4").
    static void declareParameters(LfoParams& p, int number, const char* label, ParameterRegistry& registry,
                                  SynthEngine& engine);

    // Binds the settings and the engine and starts the LFO.
    void restart(const LfoParams& p, SynthEngine& engine);
    // Enters the release stage (voice LFOs only).
    void release();
    // Writes (frames + 31) / 32 control values; speed is null or the 16-value speed destination row.
    void render(float* out, const float* speed, int frames);

    const LfoParams* params = nullptr;
    SynthEngine* engine = nullptr;
    uint32_t phase = 0xFFFFFFFFu; // all bits set: never started
};
