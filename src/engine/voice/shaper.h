// Waveshapers: the settings block (three in the patch) and the per-voice running state.
//
// A shaper works in place on a voice's interleaved stereo buffer: it drives the signal into one of
// ten curves or effects, mixes the result with the dry signal and applies an output gain. Drive and
// gain take a modulation value per 32 frames and ramp linearly across those frames.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;
class Voice;

struct ShaperParams {
    static constexpr int shapeCount = 10;

    float on = 0.0f;                    // "S%dO"
    float shape = 0.0f;                 // "S%dS": 0 Soft .. 9 Rate
    float drive = 0.0f;                 // "S%dD": 0..1, a drive multiplier of 1..16
    float mix = 0.8f;                   // "S%dM": the wet share
    float gain = 1.0f;                  // "S%dG": -8..8, added to the modulated output gain
    std::atomic<uint8_t> tabChanged{0}; // change byte of "S%dO", read by the panel-tab check
};

class Shaper {
public:
    // Declares the parameters of shaper index (0..2) with its label ("1".."3").
    static void declareParameters(ShaperParams& p, int index, const char* label, ParameterRegistry& registry);

    // Binds the settings and the voice; a retriggered start also clears the running state.
    void start(const ShaperParams& p, Voice& voice, bool retrigger);
    // Processes frames interleaved pairs in place; mod[k] is the drive row, mod[16 + k] the gain row.
    // Leaves the buffer untouched while the shaper is off.
    void render(float* stereo, const float* mod, int frames);

    float driveMul = 0.0f; // current drive multiplier
    float outGain = 0.0f;  // current output gain
    float prevL = 0.0f;    // previous input sample (Rate)
    float prevR = 0.0f;
    float stateL = 0.0f; // held output (Rate) or tracked mean (Rct)
    float stateR = 0.0f;
    float rateAcc = 1.0f; // sample-clock accumulator (Rate)
    uint8_t first = 1;    // 1 until the first render after a (re)start
    Voice* voice = nullptr;
    const ShaperParams* params = nullptr;
};
