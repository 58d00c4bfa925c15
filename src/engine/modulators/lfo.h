// Low-frequency oscillators: the settings block and the running state.
//
// An LFO runs at the control rate (one value per 32 frames). It reads one of 18 forms from a
// 4096-point table by the top 12 bits of a 32-bit phase, cycles with a period in seconds or with a
// tempo division, can start at a phase locked to the host's song position, and is scaled by its own
// envelope: a hold (output 0), an attack towards 1 and, for voice LFOs, a release towards a target.
// A speed row of the modulation matrix can make it up to 16 times faster or slower per control step.
#pragma once

#include <cstdint>

class ParameterRegistry;
class SynthEngine;

// The settings of one LFO: four in the patch (voice LFOs 0..3), four in the engine (global LFOs
// 100..103), followed by the table of the current form.
struct LfoParams {
    static constexpr int tableSize = 4096;
    static constexpr int formCount = 18;

    uint8_t globalLfo = 0;               // 1 for the global LFOs (numbers 100 and above)
    float form = 0.0f;                   // "LF%dF": 0..17
    float phase = 0.0f;                  // "LF%dPH": start phase, a fraction of a cycle
    float phaseFree = 0.0f;              // "LF%dPHF": random start phase; a global LFO runs free
    float phaseTrig = 0.0f;              // "LF%dPHT": a global LFO restarts with every note on
    float timeOrTempo = 0.0f;            // "LF%dTT": 0 period in seconds, 1 tempo division
    float hostSync = 1.0f;               // "LF%dHS": tempo mode starts at the host's song position
    float rate = 0.0f;                   // "LF%dRAT": tempo-division index 0..19
    float period = 0.1666666f;           // "LF%dPRD": seconds per cycle
    float holdTime = 0.0f;               // "LF%dHT": seconds of silence after a restart
    float attackTime = 0.125f;           // "LF%dAT": seconds
    float releaseTime = 1.5f;            // "LF%dRT": seconds
    float releaseTarget = 0.0f;          // "LF%dRO": level reached by the release
    mutable int32_t tableForm = -1;      // form the table was last built for; -1 never
    mutable float table[tableSize] = {}; // one cycle of the current form

    // Fills the table for form (0..17); any other form leaves it as it is. The random forms draw a
    // fresh value for every entry.
    void buildFormTable(int form) const;
};

class Lfo {
public:
    // Envelope stages.
    static constexpr int32_t stageHold = 0;
    static constexpr int32_t stageAttack = 1;
    static constexpr int32_t stageRelease = 2;

    // Declares the parameters and panel nodes of LFO number with the text label ("1".."4", "G1".."G4").
    static void declareParameters(LfoParams& p, int number, const char* label, ParameterRegistry& registry,
                                  SynthEngine& engine);

    // Binds the settings and the engine and starts the LFO: start phase, random index, envelope.
    void restart(const LfoParams& p, SynthEngine& engine);
    // Enters the release stage (voice LFOs only).
    void release() { stage = stageRelease; }
    // Writes (frames + 31) / 32 control values; speed is null or the 16-value speed destination row.
    // Over the call the LFO advances by frames / 32 control steps.
    void render(float* out, const float* speed, int frames);

    const LfoParams* params = nullptr;
    SynthEngine* engine = nullptr;
    uint32_t phase = 0xFFFFFFFFu; // 2^32 is one cycle; all bits set: never started
    uint32_t increment = 0;       // phase advance per control step
    uint32_t randomIndex = 0;     // position in the random table (random forms)
    float level = 0.0f;           // envelope level scaling the output
    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    int32_t holdSteps = 0;
    int32_t stage = stageHold;
    int32_t elapsedSteps = 0; // control steps since the restart (saturating)
};
