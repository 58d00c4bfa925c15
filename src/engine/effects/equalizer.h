// The equalizer effect: its parameter block (held by the engine) and the effect object.
//
// A low shelf, a peaking band and a high shelf in series, each switched on by itself. The bands'
// coefficients are computed in double: at an amp of +-36 a band's gain reaches 2^24.
#pragma once

class ParameterRegistry;
class SynthEngine;

struct EqualizerBandParams {
    float on = 0.0f;
    float freq = 0.0f; // Hz
    float amp = 0.0f;  // band gain A^2 with A = 2^(amp / 3)
    float q = 0.0f;    // bandwidth in octaves
};

struct EqualizerParams {
    EqualizerBandParams lowShelf;  // "EqLS*"
    EqualizerBandParams peaking;   // "EqPeq*"
    EqualizerBandParams highShelf; // "EqHS*"
};

// One biquad in transposed direct form II, normalised so that a0 = 1, with a state pair per channel.
struct EqBand {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2] = {}, z2[2] = {};
};

class Equalizer {
public:
    enum BandKind { lowShelfBand = 0, peakingBand = 1, highShelfBand = 2 };

    // Sets the block's initial values and declares the effect's parameters (no panel nodes).
    static void declareParameters(EqualizerParams& p, ParameterRegistry& registry);

    // Binds the effect to the engine and its parameter block and clears every band.
    void reset(SynthEngine& engine, EqualizerParams& p);
    // Whether process works on the signal with the current settings: an effect that is off passes it
    // through untouched and keeps its state as it is.
    bool active() const {
        return params->lowShelf.on >= 0.5f || params->peaking.on >= 0.5f || params->highShelf.on >= 0.5f;
    }
    // In place on frames interleaved pairs (frames <= 512).
    void process(float* stereo, int frames);

    // Sets a band's coefficients for its settings at sampleRate.
    static void design(EqBand& band, int kind, double freq, double amp, double q, double sampleRate);

    EqualizerParams* params = nullptr;
    SynthEngine* engine = nullptr;
    EqBand bands[3];
};
