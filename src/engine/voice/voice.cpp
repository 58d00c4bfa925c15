#include "engine/voice/voice.h"

#include <cstdint>

#include "engine/patch_values.h"
#include "engine/synth_engine.h"

void VoiceAmp::declareParameters(float& level, ParameterRegistry&) {
    level = 0.25f;
}

void VoiceAmp::start(const float* lvl, Voice* v, bool retrigger) {
    level = lvl;
    voice = v;
    if (retrigger) {
        restart = 1;
        gain = 0.0f;
    }
}

void VoiceAmp::render(float*, const float*, int) {}

void Voice::start(int n, float key, float vel, PatchValues& p, bool legato) {
    patch = &p;
    state = stateOn;
    age = 0;
    note = n;
    const bool retrigger = !legato;
    for (int k = 0; k < 4; ++k) oscillators[k].noteOn(p.oscillators[k], retrigger, n, vel);
    for (FilterSlot& f : filters) f.start(retrigger);
    for (int k = 0; k < 3; ++k) shapers[k].start(p.shapers[k], *this, retrigger);
    amp.start(&p.voiceAmplitude, this, retrigger);
    for (int k = 0; k < 8; ++k) envelopes[k].noteOn(key, vel, p.envelopes[k], *p.engine, retrigger);
    for (int k = 0; k < 4; ++k) lfos[k].restart(p.lfos[k], *p.engine);
    sequencer.restart(p.sequencer, *p.engine);
    glide.noteOn(key, vel, p.keyboard, *this, legato);
    velocity = vel;
    for (int k = 0; k < 4; ++k) keyGains[k] = oscillators[k].keyTrackGain();
}

void Voice::release() {
    if (state != stateOn) return;
    state = stateReleased;
    age = 0;
    for (Envelope& e : envelopes) e.release();
    for (Lfo& l : lfos) l.release();
}

void Voice::kill() {
    if (state == stateKilled) return;
    state = stateKilled;
    age = 0;
    envelopes[0].fastRelease();
}

void Voice::render(float*, int frames, bool) {
    if (patch && patch->matrixDirty.load(std::memory_order_relaxed)) patch->compileModMatrix();
    // Saturates: a note held for more than 2^31 frames keeps its age at the largest count.
    age = frames > INT32_MAX - age ? INT32_MAX : age + frames;
    if (state != stateOn && envelopes[0].ended()) state = stateFree;
}
