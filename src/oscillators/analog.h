// The analog-style oscillator: a pulse of variable width (PWM) or a double saw whose two teeth have
// variable lengths (DBLSAW), both built from band-limited steps.
//
// Every edge of the waveform queues a windowed-sinc impulse read from a process-wide table; a leaky
// integrator turns the running sum of those impulses into steps. The double saw also integrates a
// constant falling slope. The oscillator plays a single copy (no unison).
//
// The kernels are free functions over the oscillator's `AnalogState` and the values they read from the
// oscillator block and the per-voice oscillator (`AnalogControls`), so the per-voice oscillator only
// has to gather those values and call the form it needs.
#pragma once

#include <cstdint>

// Band-limited step table: 48 rows (fractional edge positions) of 24 taps each.
constexpr int analogStepRows = 48;
constexpr int analogStepTaps = 24;
// Steps the queue holds at most; a further edge evicts the oldest one.
constexpr int analogMaxSteps = 64;
// Runs a single call renders at most (runs end at edges, control steps and step expiries).
constexpr int analogMaxRuns = 999;
// The smallest phase increment the oscillator plays: the edge arithmetic divides by it (and by it
// over 4096), so slower fundamentals (about 0.042 Hz at 44.1 kHz) play at this rate instead.
constexpr uint32_t analogMinIncrement = 4096;
// The largest phase increment: both segments of a period must stay longer than one increment, which
// needs 2 * increment below 2^32 - 2. Reached only at sample rates up to 36 kHz, where the 18 kHz cap
// of the fundamental lies at or above half the sample rate.
constexpr uint32_t analogMaxIncrement = 0x7FFFFFFEu;

// The process-wide step table (row j holds taps k at [j * 24 + k]). Built once, on the first call from
// any thread; later calls only read it, without a lock.
const float* analogStepTable();
// Builds the step table if it is not built yet (the first note of the oscillator calls it).
void buildStepTable();

// The running state of one Analog oscillator, kept inside the per-voice oscillator.
struct AnalogState {
    const float* stepRow[analogMaxSteps] = {}; // next tap of each queued step, inside its table row
    int tapsLeft[analogMaxSteps] = {};         // taps each step still has to add (24 when queued)
    float stepAmplitude[analogMaxSteps] = {};  // height of each step
    int stepCount = 0;                         // steps queued, oldest first
    float integrator = 0.0f;                   // the leaky integrator; times the gains it is the output
    int spare = 0;                             // unused by the kernels; cleared at note start
    uint32_t phase = 0;                        // phase since the last edge, 2^32 = one period
    uint32_t nextEdge = 0x80000000u;           // phase distance of the coming edge from the last one
    float gainLeft = 0.0f;                     // current output gains
    float gainRight = 0.0f;
    uint8_t polarity = 1; // 1: the coming edge keeps its height and segment; 0: it negates both

    // Note start: empties the step queue and clears the integrator and the spare word. Phase, edge
    // distance, polarity and gains carry over (the first control step restarts the edge sequence).
    void startNote();
    // Queues the step of the coming edge when it falls within the next sample (increment e, height h,
    // following segment d). Returns whether a step was queued. With 64 steps queued the oldest is
    // evicted first, whether or not a step follows.
    bool pushEdge(uint32_t e, float h, uint32_t d);
    // Removes finished steps from the front of the queue, keeping the order of the rest.
    void dropFinishedSteps();
};

// What one call of a kernel reads besides the destination rows: the engine's sample rate, the
// oscillator block's parameter values and the per-voice oscillator's amplitude key-track gain.
struct AnalogControls {
    float sampleRate = 44100.0f;
    float morph = 0.0f;           // "O%dA-M": pulse width or split of the two teeth, 0..1
    float amplitude = 0.25f;      // "O%dAmp"
    float pan = 0.5f;             // "O%dPan"
    float octaves = 0.0f;         // "O%dOcs"
    float semitones = 0.0f;       // "O%dSemi"
    float detune = 0.0f;          // "O%dDet", cents
    float unstable = 4.0f;        // "O%dUS"
    float unstableSpeed = 0.001f; // "O%dUSS"
    float keyGain = 1.0f;         // the oscillator's amplitude key-track gain
};

// The four kernels. state is the oscillator's `AnalogState`; tableState is the oscillator's render
// state (0 restarts the edge sequence at the first control step and becomes 1); drift is the
// oscillator's drift of copy 0, which the kernels walk once per control step (one `rand` draw each).
// mod points at the oscillator's eight destination rows (AMP, PAN, HARM, MORPH, PITCH, SPREAD, WIDE,
// UNSTABLE; 16 values each, value k for frames 32k..32k+31); PITCH carries the played key in
// semitones. stereo is interleaved, frames at most 512. The Write forms store into stereo, the Add
// forms add to it. Return the frames rendered: fewer than frames only when the call ran out of runs,
// and then the Write forms have zeroed the rest while the Add forms leave it as it was.
int renderAnalogPwmWrite(AnalogState& state, const AnalogControls& controls, int& tableState, float& drift,
                         const float* mod, float* stereo, int frames);
int renderAnalogPwmAdd(AnalogState& state, const AnalogControls& controls, int& tableState, float& drift,
                       const float* mod, float* stereo, int frames);
int renderAnalogDoubleSawWrite(AnalogState& state, const AnalogControls& controls, int& tableState,
                               float& drift, const float* mod, float* stereo, int frames);
int renderAnalogDoubleSawAdd(AnalogState& state, const AnalogControls& controls, int& tableState,
                             float& drift, const float* mod, float* stereo, int frames);
