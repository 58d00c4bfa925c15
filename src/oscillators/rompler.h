// The sample player (oscillator kind 4): plays a multi-sample map from the sample pool.
//
// Each oscillator block chooses one map with "O%dR-S" (the paths of the "sfz" files below "samples",
// "<empty>" first) and holds it in the pool through its SampleMapBinding. At each note start with
// retrigger the per-voice RomplerVoice starts one RegionPlayer for every region whose key and velocity
// ranges hold the note (at most 32); each player reads its sample's octave level, resamples it at twice
// the output rate with a 4-point polynomial interpolator and decimates with a half-band filter.
//
// Threads: the binding is changed by the editor thread, the chunk thread and the audio thread. Its lock
// serialises them, but the audio thread never waits for it: at a note start it only tries the lock and,
// when busy, keeps the map it has and tries again at the next note start; a release at a note start
// (the kind changed away) that finds the lock busy leaves a request that the next holder honours. The
// handle is atomic, so the audio thread reads it without the lock. Players are audio-thread only. When
// the host renders offline (faster than real time, on a thread that is not real-time) a note start
// whose map is still loading carries the pool's work out until the map is ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "samplepool/sample_pool.h"

class OscillatorShared;
class ParameterRegistry;

// Players per oscillator and note.
constexpr int romplerMaxPlayers = 32;

class SampleMapBinding {
public:
    SampleMapBinding() = default;
    SampleMapBinding(const SampleMapBinding&) = delete;
    SampleMapBinding& operator=(const SampleMapBinding&) = delete;

    // Declares "O%dR-S" inside its named panel row; the options are "<empty>" and the maps found.
    void declareParameters(int n, const char* s, ParameterRegistry& registry);

    // Brings the held map in line with the parameter: releases the old map and requests the selected one
    // (nothing when the selection did not change). request waits for the lock (editor and chunk
    // threads); tryRequest gives up when another thread holds it and answers false (audio thread).
    void request();
    bool tryRequest();
    // Gives the map back (the next request asks the pool again). release waits for the lock (the block's
    // destruction); reset never waits (audio thread, at a note start after the kind changed away: a busy
    // lock leaves the work to its next holder).
    void release();
    void reset();

    // The option index of value: floor(value + 0.5); beyond the 511th map plain rounding.
    static int optionIndex(float value);

    float value = 0.0f;              // "O%dR-S": index into its option list (0 = "<empty>")
    std::atomic<uint8_t> changed{0}; // the parameter's change byte
    ParameterRegistry* registry = nullptr;
    int parameterIndex = -1;
    std::atomic<SampleMapHandle> handle{0}; // the map held; 0 none
    int selected = -1;                      // option index the handle belongs to; -1 none
    // The engine's flag that the host renders offline; null in a block without an engine.
    const std::atomic<bool>* offline = nullptr;

private:
    void requestLocked();
    void releaseLocked();

    std::mutex lock_;
    std::atomic<bool> releasePending_{false};
};

// The half-band decimator of a player: per channel two allpass paths (A: 0.079866424 then 0.54535365;
// B: 0.28382933 then 0.8344119) of two sections each, y = (x - y[n-2]) * c + x[n-2]. Every output comes
// from a pair of inputs: the first (push) and the second (output); y = (A(second) + B(first)) / 2.
//
// A section in the square of the delay treats the pushed and the output inputs as two separate
// sequences, so each section keeps one previous input and output per sequence. Path A's results for the
// pushed inputs and path B's for the second inputs are never used, and neither feeds anything that is:
// those halves are not computed, which leaves the outputs exactly as they would be.
struct HalfBandDecimator {
    struct Section {
        float x = 0, y = 0; // previous input and output of this section's sequence
        // (in - y) * c + x, arranged so that the recursion through y costs one product and one
        // difference: the only chain that cannot overlap with the next sample's work.
        float process(float in, float c) {
            const float out = (c * in + x) - c * y;
            x = in;
            y = out;
            return out;
        }
    };
    struct Channel {
        Section a0, a1; // path A over the second inputs of the pairs
        Section b0, b1; // path B over the first inputs
        float lastB = 0;
        void push(float in) { lastB = b1.process(b0.process(in, 0.28382933f), 0.8344119f); }
        float output(float in) {
            return (a1.process(a0.process(in, 0.079866424f), 0.54535365f) + lastB) * 0.5f;
        }
    };
    Channel left, right;

    void pushMono(float x) { left.push(x); }
    float outputMono(float x) { return left.output(x); }
    void pushStereo(float l, float r) {
        left.push(l);
        right.push(r);
    }
    void outputStereo(float l, float r, float& outLeft, float& outRight) {
        outLeft = left.output(l);
        outRight = right.output(r);
    }
};

struct RegionPlayer {
    int region = 0;      // index in the map's region list
    double position = 0; // level-0 frames (0 = first sound frame)
    uint8_t first = 0;   // 1 until the first control step
    float drift = 0;     // random pitch offset, semitones
    float gainLeft = 0, gainRight = 0;
    int level = -1; // octave level read, -1 before the first control step
    HalfBandDecimator decimator;

    void render(float sampleRate, OscillatorShared& block, const float* mod, float* stereo, int frames,
                float keyGain, const SampleRegion& region);
};

struct RomplerVoice {
    RegionPlayer players[romplerMaxPlayers];
    int playerCount = 0;

    // Note start with retrigger: starts a player for every region holding the note (isRompler false:
    // gives the block's map back instead).
    void pickRegions(OscillatorShared& block, int note, float velocity, bool isRompler);
    // Adds the players' output to stereo.
    void render(float sampleRate, OscillatorShared& block, const float* mod, float* stereo, int frames,
                float keyGain);
};

// Runs one channel of a decimator over n pairs of points (first and second of each pair interleaved)
// and writes the n outputs to y: the same results as push and output pair by pair, up to rounding.
void romplerDecimate(HalfBandDecimator::Channel& channel, const float* points, float* y, int n);

// The level thresholds: level l is read while the step is at most 4 * 2^l level-0 frames per sample.
constexpr float romplerLevelThreshold(int level) {
    return static_cast<float>(4 << level);
}
// The 4-point third-order interpolation for twice-oversampled data at position B of a level whose sound
// frames start at frames (channel c of channels interleaved), reading sound frames i+1..i+4.
float romplerInterpolate(const float* frames, int channels, int c, double position, int64_t lastIndex);
