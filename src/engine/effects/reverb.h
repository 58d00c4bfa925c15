// The reverb effect: its parameter block (held by the engine) and the effect object.
//
// Stand-in: the effect passes audio through unchanged until its module lands; the signatures are final.
#pragma once

class ParameterRegistry;
class SynthEngine;

struct ReverbParams {};

class Reverb {
public:
    // Sets the block's initial values and declares the effect's parameters and panel nodes.
    static void declareParameters(ReverbParams& p, ParameterRegistry& registry);

    // Binds the effect to the engine and its parameter block and clears its running state.
    void reset(SynthEngine& engine, ReverbParams& p);
    // In place on frames interleaved pairs (frames <= 512).
    void process(float* stereo, int frames);

    SynthEngine* engine = nullptr;
    ReverbParams* params = nullptr;
};
