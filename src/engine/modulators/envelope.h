// Envelope generators: the settings block and the running state.
//
// Stand-in: the envelope holds level 1 while the note is on and ends at once on release, until its
// module lands; the signatures are final.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;
class SynthEngine;

// The settings of one envelope number, shared by the 24 voices (eight in the patch).
struct EnvelopeParams {
    std::atomic<uint8_t> changed{0}; // change byte of the shape, time and level parameters
};

class Envelope {
public:
    static constexpr int stageEnded = 6;

    // Declares the parameters and panel nodes of envelope number with the text label ("1".."8").
    static void declareParameters(EnvelopeParams& p, int number, const char* label,
                                  ParameterRegistry& registry);

    void noteOn(float key, float velocity, const EnvelopeParams& p, SynthEngine& engine, bool retrigger);
    void release();
    void fastRelease();
    // Writes (frames + 31) / 32 control values.
    void render(float* out, int frames);
    bool ended() const { return stage == stageEnded; }

    int32_t stage = stageEnded;
    float level = 0.0f;
    const EnvelopeParams* params = nullptr;
};
