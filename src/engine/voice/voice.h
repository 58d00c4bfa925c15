// One voice: plays one note through its oscillators, filter slots, shapers and amplitude stage.
//
// The signal path is one of three routings ("VC": SER, PAR, PAR2). The seven oscillator stages A..G lie
// between filter 0, shaper 0, filter 1, shaper 1, filter 2 and shaper 2; after each of these six steps
// the signal can be tapped into one of the eight effect send buffers (and optionally taken out of the
// voice path there). The amplitude stage at the end scales by "VA" times envelope 0 and adds the result
// to the engine's mix.
//
// All buffers (stage buffers, send buffers, modulation slots and rows) live in the patch and are shared
// by the 24 voices, which render one after another.
#pragma once

#include <cstdint>

#include "core/relaxed.h"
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

// The amplitude stage at the end of a voice: "VA" times envelope 0, ramped linearly over each run of
// 32 frames towards the next control value.
class VoiceAmp {
public:
    // Declares "VA|Voice Amplitude" on level (the patch's voice amplitude) inside a column of its own.
    static void declareParameters(float& level, ParameterRegistry& registry);

    // Binds level and voice; a retriggered start takes its first gain without a ramp, a legato start
    // ramps on from the present gain.
    void start(const float* level, Voice* voice, bool retrigger);
    // Adds in (interleaved stereo) times the ramped gain to out, reading the voice's "EG0" slot of the
    // segment (or envelope, the segment's values of that slot, where given).
    void render(float* out, const float* in, int frames, const float* envelope = nullptr);
    // render for count voices' stages (in[v], with envelopes[v]) into one out at once: each frame adds
    // the voices in their order, so out gets exactly what render voice after voice gives it.
    static void renderGroup(VoiceAmp* const* amps, const float* const* in, const float* const* envelopes,
                            int count, float* out, int frames);

    Voice* voice = nullptr;
    const float* level = nullptr;
    uint8_t restart = 1;
    float gain = 0.0f;

private:
    template <int N>
    static void renderGroup(VoiceAmp* const* amps, const float* const* in, const float* const* envelopes,
                            float* out, int frames);
};

class Voice {
public:
    static constexpr int32_t stateFree = 0;
    static constexpr int32_t stateOn = 1;
    static constexpr int32_t stateReleased = 2;
    static constexpr int32_t stateKilled = 3;
    // The note of a voice whose key was released while the sustain pedal is down: a value no note byte
    // has, so that no key and no script note (any signed byte) can release it before the pedal does.
    static constexpr int32_t parkedNote = -256;

    // The voice configurations, round("VC").
    static constexpr int configSerial = 0;
    static constexpr int configParallel = 1;
    static constexpr int configParallel2 = 2;

    // Renders the signal of one stage (0 A .. 6 G) into stereo (interleaved, frames frames) following
    // the oscillators' rule: write and set written when written is false, add otherwise.
    using StageSignalFn = void (*)(void* context, Voice& voice, int stage, float* stereo, int frames,
                                   bool& written);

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
    // stereo); first is true for the first voice the engine renders in the segment (only that voice
    // writes the global modulation rows). The engine has compiled the modulation matrix beforehand.
    void render(float* mix, int frames, bool first);

    // How many voices of this voice's patch may render at once through renderGroup (0 or 1: one at a
    // time). Grouping pays where a filter slot runs a Ladder or a Std kind and the filters' build has
    // group loops. It keeps every voice's results, and the order in which the voices draw from the
    // thread's random sequence and add into shared buffers, only where the path after stage A draws
    // nothing and adds each send only once: the serial routing, no oscillator in stages B..G, no String
    // filter, no send taking two taps, and no stage-signal hook.
    int groupSize() const;
    // Renders count voices (at most PatchValues::voiceGroupMost, of one patch, in the engine's order) as
    // render would one after another: their modulation and stage A in turn, then the rest of their paths
    // step by step across the group, each filter slot through FilterSlot::renderGroup. first is render's
    // flag for the first of them.
    static void renderGroup(Voice* const* voices, int count, float* mix, int frames, bool first);

    // The control values of modulation source 0..30 for this segment, computed on first use.
    float* modSourceBuffer(int source, int frames);

    Relaxed<int32_t> state = stateFree; // read by the editor's voice display while the audio thread writes it
    int32_t age = 0;                    // frames since start, release or kill; saturates
    int32_t note = parkedNote;          // parkedNote while a key release waits for the sustain pedal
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

    // When set, replaces the oscillators in every stage step: a diagnostic hook that lets a known signal
    // be followed through the routings.
    StageSignalFn stageSignal = nullptr;
    void* stageSignalContext = nullptr;

private:
    void renderModulation(int frames, bool first);
    // A matrix destination row, or null for none (a global row counts as none unless first).
    float* matrixRow(int32_t destination, bool first);
    // The oscillators of stage into buffer.
    void renderStage(int stage, float* buffer, int frames, bool& written);
    // Starts a branch at stage: a branch that no oscillator wrote starts from silence.
    void beginBranch(int stage, float* buffer, int frames, bool& written);
    void filterStep(int slot, float* buffer, int frames);
    void shaperStep(int slot, float* buffer, int frames);
    // The send tap after the step of stage 0..5 (A..F); envelope as for VoiceAmp::render.
    void sendTap(int stage, float* buffer, int frames, const float* envelope = nullptr);
    bool stageSends(int stage) const;
    void sendFrom(int stage, float* buffer, int frames, const float* envelope);
    void filterShaperPair(int slot, int firstStage, float* buffer, int frames, bool& written);
    void renderSerial(float* mix, int frames);
    void renderParallel(float* mix, int frames, bool thirdBranch);
};
