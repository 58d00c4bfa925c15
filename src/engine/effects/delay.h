// The delay effect: its parameter block (held by the engine) and the effect object.
//
// Stand-in: the effect passes audio through unchanged until its module lands; the signatures are final.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;
class SynthEngine;

struct DelayParams {
    std::atomic<uint8_t> tabChanged{0}; // change byte of "DlyMKDk", read by the panel-tab check
};

class Delay {
public:
    // Sets the block's initial values and declares the effect's parameters and panel nodes.
    static void declareParameters(DelayParams& p, ParameterRegistry& registry, SynthEngine& engine);

    // Binds the effect to the engine and its parameter block and clears its running state.
    void reset(SynthEngine& engine, DelayParams& p);
    // In place on frames interleaved pairs (frames <= 512).
    void process(float* stereo, int frames);

    SynthEngine* engine = nullptr;
    DelayParams* params = nullptr;
};
