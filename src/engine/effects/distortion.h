// The distortion effect: its parameter block (held by the engine) and the effect object.
//
// A crossover saturator: the band below the crossover frequency is driven through a tanh-like curve
// evaluated twice per sample (at the sample and at the midpoint towards the previous one), the band
// above passes unsaturated.
#pragma once

class ParameterRegistry;
class SynthEngine;

struct DistortionParams {
    float on = 0.0f;        // "DstOn"
    float crossFreq = 0.0f; // "DstXF", Hz
    float lfDrive = 0.0f;   // "DstLFD"
    float lfBoost = 0.0f;   // "DstLFB"
    float mix = 0.0f;       // "DstM"
    float gain = 0.0f;      // "DstG"
};

class Distortion {
public:
    // Sets the block's initial values and declares the effect's parameters and panel nodes.
    static void declareParameters(DistortionParams& p, ParameterRegistry& registry);

    // Binds the effect to the engine and its parameter block and clears its running state.
    void reset(SynthEngine& engine, DistortionParams& p);
    // Whether process works on the signal with the current settings: an effect that is off passes it
    // through untouched and keeps its state as it is.
    bool active() const { return params->on >= 0.5f; }
    // In place on frames interleaved pairs (frames <= 512).
    void process(float* stereo, int frames);

    // The saturation curve: tanh(v / 2) with e^|v| replaced by its cubic Taylor polynomial.
    static float curve(float v);

    // Per channel: low-pass stages 1 and 2 (in the full-band path stage 2 holds the previous input),
    // then the previous curve outputs s2 and s1.
    struct Channel {
        float lowPass1 = 0.0f, lowPass2 = 0.0f;
    };
    Channel left, right;
    float prevS2L = 0.0f, prevS1L = 0.0f, prevS2R = 0.0f, prevS1R = 0.0f;
    DistortionParams* params = nullptr;
    SynthEngine* engine = nullptr;
};
