// One of the four per-voice oscillators: the running state of one oscillator in one voice (note, key
// gain, render state, unison phases and spreads, and the state of each kind), driven by the settings of
// its oscillator block.
//
// The voice starts it with noteOn and renders it once per segment of at most 512 frames: render gates by
// the block's switch and key range, then dispatches by kind into the stage buffer, writing it when the
// oscillator is the first of its stage (written false) and adding to it otherwise.
//
// Threads: audio thread only (note start and render). The block's floats are read as they are.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/maths.h"
#include "oscillators/analog.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/rompler.h"
#include "oscillators/string_model.h"

// The eight destination rows of one oscillator, consecutive from the pointer render receives: row r
// starts at mod + r * oscModRowValues, and value k of a row holds for frames 32k..32k+31 of the segment.
enum OscillatorModRow : int {
    oscModAmp = 0,      // added to "O%dAmp" after scaling by 0.01
    oscModPan = 1,      // added to "O%dPan" after scaling by 0.01
    oscModHarm = 2,     // WaveShaper harmonics, semitones
    oscModMorph = 3,    // morph position, full scale 127
    oscModPitch = 4,    // the played key in semitones plus pitch modulation
    oscModSpread = 5,   // unison spread, cents
    oscModWide = 6,     // unison width, full scale 127
    oscModUnstable = 7, // drift range, 64 = 12 semitones
};
constexpr int oscModRowValues = 16;
constexpr int oscModRows = 8;

// The frames of one control step: parameter-driven values are taken once per step, gains ramp per frame.
constexpr int oscControlFrames = 32;
// Unison copies at most.
constexpr int oscMaxCopies = 16;

// x limited to lo..hi in the branch-free form the renders use: (|x - lo| + lo + hi - |x - hi|) / 2.
// The small control helpers are defined in this header so that they are inlined into the renders: out of
// line, a 32-bit build returns each float through the x87 stack.
inline float oscLimit(float x, float lo, float hi) {
    return (std::fabs(x - lo) + lo + hi - std::fabs(x - hi)) * 0.5f;
}

class Oscillator {
public:
    // Render states.
    static constexpr int tableRestarted = 0; // the next control step takes its targets at once
    static constexpr int tableRunning = 1;
    static constexpr int tableCrossfade = 2; // WaveShaper crossfade between two tables

    // Construction sets the string state (initStringState), advancing this thread's random sequence.
    Oscillator() { initStringState(*this); }

    // Note start: binds the block and the note and computes the amplitude key-track gain. With retrigger
    // (every start but a legato one) it also restarts the render state, sets the unison copies' phases,
    // detune and pan factors and drifts, drawing random numbers in a fixed order: one for the start
    // phase, one per copy for the copy's free offset, one per copy for the detune jitter and one per
    // copy outside the middle for the pan jitter (both only with two or more copies), sixteen for the
    // drifts. It draws them whether or not the oscillator is switched on.
    void noteOn(OscillatorShared& block, bool retrigger, int note, float velocity);
    // Allocates the storage the block's current kind needs (the string lines), when missing. Called by
    // the thread that sets parameters, never the audio thread.
    void ensureKindStorage(const OscillatorShared& block);
    // Whether the block's current kind needs storage this oscillator does not have yet. Lock-free.
    bool lacksKindStorage(const OscillatorShared& block) const;
    // The key-track ramp of the current note between the block's amplitude key-track keys: 0 at or
    // below the low key, 1 at or above the high key, linear between (without the key-track amount).
    float keyTrackGain() const;
    // Renders into the interleaved stereo stage buffer: nothing when the block is off (below 0.5) or the
    // note lies outside lo < note <= hi (the block's keys rounded); otherwise the first oscillator of a
    // stage (written false) writes the buffer and sets written, later ones add. mod points at the
    // oscillator's eight destination rows; frames is at most 512.
    void render(float sampleRate, const float* mod, float* stereo, int frames, bool& written);
    // The kind dispatch in its two forms: renderAdd adds to stereo, renderWrite overwrites frames frames
    // of it. A change of kind since the last call restarts the render state.
    void renderAdd(float sampleRate, const float* mod, float* stereo, int frames);
    void renderWrite(float sampleRate, const float* mod, float* stereo, int frames);

    // The kinds' renders, in the adding and the writing form.
    void renderWaveShaperAdd(float sampleRate, OscillatorShared& block, const float* mod, float* stereo,
                             int frames);
    void renderWaveShaperWrite(float sampleRate, OscillatorShared& block, const float* mod, float* stereo,
                               int frames);
    void renderNoiseAdd(float sampleRate, const OscillatorShared& block, const float* mod, float* stereo,
                        int frames);
    void renderNoiseWrite(float sampleRate, const OscillatorShared& block, const float* mod, float* stereo,
                          int frames);
    void renderStringAdd(float sampleRate, const OscillatorShared& block, const float* mod, float* stereo,
                         int frames);
    void renderStringWrite(float sampleRate, const OscillatorShared& block, const float* mod, float* stereo,
                           int frames);

    // Control values shared by the kinds, for control step k of a call (value k of each row):
    // The pitch in semitones above MIDI note 0 without the kind's drift:
    // octaves * 12 + PITCH + semitones + detune * 0.01.
    static float controlPitch(const OscillatorShared& block, const float* mod, int k) {
        return block.octaves * 12.0f + mod[oscModPitch * oscModRowValues + k] + block.semitones +
               block.detune * 0.01f;
    }
    // The frequency in Hz of a pitch in semitones above MIDI note 0 (8.175799 Hz).
    static float pitchToFrequency(float semitones) { return 8.175799f * maths::pow(1.0594631f, semitones); }
    // The amplitude (AMP * 0.01 + amplitude) * keyGain.
    float controlAmplitude(const OscillatorShared& block, const float* mod, int k) const {
        return (mod[oscModAmp * oscModRowValues + k] * 0.01f + block.amplitude) * keyGain;
    }
    // The pan position PAN * 0.01 + pan, limited to 0..1.
    static float controlPan(const OscillatorShared& block, const float* mod, int k) {
        return oscLimit(mod[oscModPan * oscModRowValues + k] * 0.01f + block.pan, 0.0f, 1.0f);
    }
    // The pan law: left (2 - |1 - b|)(1 - b)a, right (2 - |b|)b a; 0.75a each at the centre.
    static void panGains(float b, float a, float& left, float& right) {
        left = (2.0f - std::fabs(1.0f - b)) * (1.0f - b) * a;
        right = (2.0f - std::fabs(b)) * b * a;
    }
    // One step of a drift walk toward a random target within +-m semitones, m = UNSTABLE * 12/64 +
    // unstable: d += (r * m - m - d) * unstableSpeed with r uniform in 0..2 (one random draw).
    static void stepDrift(float& d, const OscillatorShared& block, const float* mod, int k);

    // Fields, in this order.
    int note = 0;         // MIDI note of the voice
    float keyGain = 1.0f; // amplitude key-track gain of the note, 1 + amount * ramp
    int tableState = tableRunning;
    int currentKind = -1; // kind rendered last
    float fadeAmount = 0.0f;
    float fadeStep = 1.0f / 1024.0f;
    int currentLevel = 0;
    int currentPosition = 0;
    int targetLevel = 0;
    int targetPosition = 0;
    // The WaveShaper's current table was not built yet when it became current: it plays as silence,
    // and the table fades in once it is there.
    bool tableWaiting = false;
    float gainLeft[oscMaxCopies] = {}; // current output gains of each copy
    float gainRight[oscMaxCopies] = {};
    uint32_t phase[oscMaxCopies] = {};     // phase of each copy, 2^32 = one period
    uint32_t increment[oscMaxCopies] = {}; // phase step per sample of each copy
    int unisonCount = 1;                   // copies in use, 1..16
    float drift[oscMaxCopies] = {};        // per-copy random pitch offset, semitones
    float detuneFactor[oscMaxCopies] = {}; // per-copy factor of the unison spread, about -1..1
    float panFactor[oscMaxCopies] = {};    // per-copy factor of the unison width: about -1, 0 or +1
    float noiseValue[2] = {};              // the Noise kind's two held values
    AnalogState analog;                    // the Analog kind's step queue, integrator, phase and gains
    // The StringModel kind's state: two delay lines (line 0 left, line 1 right) with their delays and
    // pick-up positions (16 fraction bits), the loop filters and the current output gains.
    StringLineStorage stringLines; // allocated when the block selects the kind (ensureKindStorage)
    uint32_t stringWriteIndex = 0; // counts samples; the position written is its value masked
    uint32_t stringPeriod[2] = {}; // delay of each line in samples
    uint32_t stringPickup[2] = {}; // pick-up delay of each line in samples
    float stringSign[2] = {};      // detune direction of each line: +1 and -1, set at note start
    float stringLoop[2] = {};      // loop low-pass state of each line
    float stringGainLeft = 0.0f;
    float stringGainRight = 0.0f;
    RomplerVoice rompler;               // the sample player's region players
    OscillatorShared* shared = nullptr; // the block of this oscillator; null until the first note

private:
    template <bool Add> void renderKind(float sampleRate, const float* mod, float* stereo, int frames);
    template <bool Add>
    void renderAnalog(float sampleRate, const OscillatorShared& block, const float* mod, float* stereo,
                      int frames);
};
