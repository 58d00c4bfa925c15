// Waveshapers: the settings block (three in the patch) and the per-voice running state.
//
// Stand-in: the shaper passes audio through until its module lands; the signatures are final.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;
class Voice;

struct ShaperParams {
    std::atomic<uint8_t> tabChanged{0}; // change byte of "S%dO", read by the panel-tab check
};

class Shaper {
public:
    // Declares the parameters of shaper index (0..2) with its label ("1".."3").
    static void declareParameters(ShaperParams& p, int index, const char* label, ParameterRegistry& registry);

    void start(const ShaperParams& p, Voice& voice, bool retrigger);
    // Processes frames interleaved pairs in place; mod[k] is the drive row, mod[16 + k] the gain row.
    void render(float* stereo, const float* mod, int frames);

    const ShaperParams* params = nullptr;
    Voice* voice = nullptr;
};
