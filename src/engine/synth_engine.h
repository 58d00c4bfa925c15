// The synthesis engine of one plug-in instance.
//
// This is the engine's first form: it owns the parameter registry (holding only the hidden "GLC"
// so far) and renders silence. The voices, the patch value store and the effects join it later.
#pragma once

#include <cstdint>

class ParameterRegistry;

class SynthEngine {
public:
    SynthEngine();
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Renders frames samples into the host's buffers; accumulate adds instead of replacing.
    void render(float* left, float* right, int frames, bool accumulate);
    // One MIDI short message at the current position of the render.
    void midiEvent(uint8_t status, uint8_t data1, uint8_t data2);
    void setSampleRate(float rate);

    float glc = 0.0f;
    float sampleRate = 44100.0f;
    float tempo = 120.0f;      // host tempo in beats per minute
    float songPosition = 0.0f; // host position in quarter notes, modulo 128
    ParameterRegistry* registry = nullptr;
};
