// Envelope generators: the settings block shared by the voices and the per-voice running state.
//
// An envelope runs at the control rate (one value per 32 frames) through attack, decay 1, decay 2,
// sustain, release 1 and release 2. Each moving segment goes from the level where the previous one
// ended to its own target along one of four curve shapes; the segment lengths (in control steps) and
// the targets are fixed at note start from the times, levels and velocity sensitivities, while the
// shapes are read at every render. Envelope 0 of a voice is its amplitude envelope.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;
class SynthEngine;

// The settings of one envelope number, shared by the 24 voices (eight in the patch). The values
// below are the ones before declaration; a time of 0 becomes the parameter's lowest time when the
// parameter is built.
struct EnvelopeParams {
    float attackShape = 0.0f;     // "EG%dAS": 0 "/", 1 "S", 2 "E", 3 "L"
    float decay1Shape = 0.0f;     // "EG%dDS1"
    float decay2Shape = 0.0f;     // "EG%dDS2"
    float release1Shape = 0.0f;   // "EG%dRS1"
    float release2Shape = 0.0f;   // "EG%dRS2"
    float attackTime = 0.0f;      // "EG%dAT", seconds
    float decay1Time = 0.0f;      // "EG%dDT1"
    float decay2Time = 0.0f;      // "EG%dDT2"
    float release1Time = 0.0f;    // "EG%dRT1"
    float release2Time = 0.0f;    // "EG%dRT2"
    float attackLevel = 1.0f;     // "EG%dAL": target of the attack
    float decay1Level = 0.8f;     // "EG%dDL1": target of decay 1
    float sustainLevel = 0.7f;    // "EG%dS": target of decay 2, held while the note is on
    float releaseLevel = 0.01f;   // "EG%dRL": target of release 1 (release 2 always ends at 0)
    float attackVelocity = 0.13f; // "EG%dAVS": 0..1, velocity shortens the attack
    float decayVelocity = 0.0f;   // "EG%dDVS": -3..3, velocity lengthens (or shortens) decay 1
    float levelVelocity = 0.5f;   // "EG%dLVS": 0..1, velocity scales every level
    // Change byte of the fourteen shape, time and level parameters; the envelope display takes it.
    std::atomic<uint8_t> changed{0};
};

class Envelope {
public:
    // Stages; segment s (0..4: attack, decay 1, decay 2, release 1, release 2) belongs to stages 0, 1,
    // 2, 4 and 5.
    static constexpr int32_t stageAttack = 0;
    static constexpr int32_t stageDecay1 = 1;
    static constexpr int32_t stageDecay2 = 2;
    static constexpr int32_t stageSustain = 3;
    static constexpr int32_t stageRelease1 = 4;
    static constexpr int32_t stageRelease2 = 5;
    static constexpr int32_t stageEnded = 6;
    // Length of the fade of a fast release, in control steps (1024 frames).
    static constexpr int32_t fastReleaseSteps = 32;
    // Attack times below this many seconds give no attack: the level starts at the attack target.
    static constexpr float minimumAttackTime = 0.002f;

    Envelope() = default;

    // Declares the parameters and panel nodes of envelope number (0..7) with the text label ("1".."8").
    // The caller wraps them in a row of its own.
    static void declareParameters(EnvelopeParams& p, int number, const char* label,
                                  ParameterRegistry& registry);

    // The curve of shape index (0 "/", 1 "S", 2 "E", 3 "L"; any other index is the straight line) at
    // t in 0..1; every shape runs from 0 at t = 0 to 1 at t = 1.
    static float shapeValue(int shape, float t);

    // Starts the envelope with velocity 0..1 (key is not used). With retrigger the attack starts
    // from 0; without (legato), from the envelope's present level, taken by advancing it one step.
    void noteOn(float key, float velocity, const EnvelopeParams& p, SynthEngine& engine, bool retrigger);
    // Enters release 1 from the present level (advancing the envelope one step to take it).
    void release();
    // As release, but enters release 2 with a length of 32 control steps: a fade to 0, then the end.
    void fastRelease();
    // Writes (frames + 31) / 32 control values (none for frames <= 0) and advances the envelope.
    void render(float* out, int frames);
    bool ended() const { return stage == stageEnded; }

    float levels[5] = {};        // targets of attack, decay 1, decay 2, release 1, release 2
    int32_t lengths[5] = {};     // the same segments' lengths in control steps
    int32_t stage = stageAttack; // 0..6, see the constants above
    int32_t counter = 1;         // step within the segment, from 1
    float level = 0.0f;          // level at which the current segment started
    const EnvelopeParams* params = nullptr;

private:
    // The shape index of segment s, read from the parameters now (0 while unbound).
    int segmentShape(int s) const;
};
