// The delay effect: its parameter block (held by the engine) and the effect object.
//
// Two delay lines with five routings ("SX|LX|RX|S|SS"), times in seconds or tempo divisions, a band
// pass in the feedback path and a wet level that glides, optionally ducking while keys are held.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;
class SynthEngine;

struct DelayParams {
    float on = 0.0f;                    // "DlyOn"
    float mode = 0.0f;                  // "DlyM": 0 SX, 1 LX, 2 RX, 3 S, 4 SS
    float timeOrTempo = 0.0f;           // "DlyTT": 0 times in seconds, 1 tempo divisions
    float syncLeft = 0.0f;              // "DlySRL": tempo-division index 0..14 of line A
    float syncRight = 0.0f;             // "DlySRR": tempo-division index 0..14 of line B
    float timeLeft = 0.0f;              // "DlyTL": seconds, line A
    float timeRight = 0.0f;             // "DlyTR": seconds, line B
    float feedback = 0.0f;              // "DlyFB"
    float lowPass = 0.0f;               // "DlyLP": 0..1 of 22000 Hz
    float highPass = 0.0f;              // "DlyHP": 0..1 of 3000 Hz
    float keyDucking = 0.0f;            // "DlyMKDk"
    float mix = 0.0f;                   // "DlyMx": wet level without ducking
    float mixKeyDown = 0.0f;            // "DlyMKD": wet level while a key is held
    float mixKeyUp = 0.0f;              // "DlyMKU": wet level while no key is held
    std::atomic<uint8_t> tabChanged{0}; // change byte of "DlyMKDk", read by the panel-tab check
};

class Delay {
public:
    static constexpr int lineLength = 65536;
    static constexpr int maxDelay = lineLength - 1;

    // Sets the block's initial values and declares the effect's parameters and panel nodes.
    static void declareParameters(DelayParams& p, ParameterRegistry& registry, SynthEngine& engine);

    // Binds the effect to the engine and its parameter block and clears its running state; the lines
    // are cleared by the next process call that runs while the delay is on.
    void reset(SynthEngine& engine, DelayParams& p);
    // Whether process works on the signal with the current settings: an effect that is off passes it
    // through untouched and keeps its state as it is.
    bool active() const { return params->on >= 0.5f; }
    // In place on frames interleaved pairs (frames <= 512).
    void process(float* stereo, int frames);

    // Delay length in samples of line A or B for the current settings, limited to 1..65535.
    int delayLength(bool lineB) const;

    float lineA[lineLength] = {};
    float lineB[lineLength] = {};
    float lowPassA = 0.0f, lowPassB = 0.0f;
    float highPassA = 0.0f, highPassB = 0.0f;
    int32_t writePos = 0; // shared by both lines
    float wet = 0.0f;     // current wet level, gliding towards its target
    SynthEngine* engine = nullptr;
    DelayParams* params = nullptr;
    uint8_t clearLines = 1;
};
