// One voice: plays one note through its oscillators, filter slots, shapers and amplitude stage.
//
// Stand-in render: the voice keeps its state machine (start, release, kill, free once envelope 0 has
// ended) but adds nothing to the mix until the routings land; the signatures are final.
#pragma once

#include <cstdint>

#include "engine/filters/filter_slot.h"
#include "engine/modulators/envelope.h"
#include "engine/modulators/keyboard_glide.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/step_sequencer.h"
#include "engine/voice/shaper.h"
#include "oscillators/oscillator.h"

class ParameterRegistry;
class PatchValues;
class Voice;

// The amplitude stage at the end of a voice: "VA" times envelope 0, ramped per 32 frames.
class VoiceAmp {
public:
    // Declares "VA|Voice Amplitude" on level (the patch's voice amplitude) inside a column of its own.
    static void declareParameters(float& level, ParameterRegistry& registry);

    void start(const float* level, Voice* voice, bool retrigger);
    // Adds in (interleaved stereo) times the ramped gain to out.
    void render(float* out, const float* in, int frames);

    Voice* voice = nullptr;
    const float* level = nullptr;
    uint8_t restart = 1;
    float gain = 0.0f;
};

class Voice {
public:
    static constexpr int32_t stateFree = 0;
    static constexpr int32_t stateOn = 1;
    static constexpr int32_t stateReleased = 2;
    static constexpr int32_t stateKilled = 3;

    Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Starts note (key = note / 127) with the patch's settings; legato keeps the running states.
    void start(int note, float key, float velocity, PatchValues& patch, bool legato);
    // Releases the note (only from state on).
    void release();
    // A fast fade of envelope 0 (unless already killed); the voice becomes free once it has ended.
    void kill();
    // Renders one segment of frames (at most 512) and adds the voice's output to mix (interleaved
    // stereo); first is true for the first voice the engine renders in the segment.
    void render(float* mix, int frames, bool first);

    int32_t state = stateFree;
    int32_t age = 0;
    int32_t note = -1;
    PatchValues* patch = nullptr;
    Oscillator oscillators[4];
    FilterSlot filters[3];
    Shaper shapers[3];
    VoiceAmp amp;
    Envelope envelopes[8];
    Lfo lfos[4];
    StepSequencer sequencer;
    KeyboardGlide glide;
    float velocity = 0.0f;
    float keyGains[4] = {};
};
