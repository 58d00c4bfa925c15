// One of the four per-voice oscillators.
//
// Stand-in: renders silence until the oscillator kinds land; the signatures are final.
#pragma once

class OscillatorShared;
class SynthEngine;

class Oscillator {
public:
    void noteOn(OscillatorShared& block, bool retrigger, int note, float velocity);
    // The amplitude key-track gain of the current note.
    float keyTrackGain() const { return keyGain; }
    // Renders into the interleaved stereo stage buffer: the first oscillator of a stage (written false)
    // writes it and sets written, later ones add. mod points at the oscillator's eight destination rows.
    void render(SynthEngine& engine, const float* mod, float* stereo, int frames, bool& written);

    int note = 0;
    float keyGain = 1.0f;
    OscillatorShared* shared = nullptr;
};
