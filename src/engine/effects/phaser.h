// The phaser effect: its parameter block (held by the engine) and the effect object.
//
// Stand-in: the effect passes audio through unchanged until its module lands; the signatures are final.
#pragma once

class ParameterRegistry;
class SynthEngine;

struct PhaserParams {};

class Phaser {
public:
    // Sets the block's initial values and declares the effect's parameters and panel nodes.
    static void declareParameters(PhaserParams& p, ParameterRegistry& registry);

    // Binds the effect to the engine and its parameter block and clears its running state.
    void reset(SynthEngine& engine, PhaserParams& p);
    // In place on frames interleaved pairs (frames <= 512); speed is the 16-value "PHS-SPD" row.
    void process(float* stereo, const float* speed, int frames);

    SynthEngine* engine = nullptr;
    PhaserParams* params = nullptr;
};
