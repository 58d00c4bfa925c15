// A small stand-in for the per-voice oscillator around the Analog kernels: its state, the block values
// the kernels read and the eight destination rows of one segment.
#pragma once

#include <algorithm>
#include <vector>

#include "oscillators/analog.h"

struct AnalogNote {
    enum Row { AMP = 0, PAN = 1, HARM = 2, MORPH = 3, PITCH = 4, SPREAD = 5, WIDE = 6, UNSTABLE = 7 };

    AnalogState state;
    AnalogControls controls;
    int tableState = 0;
    float drift = 0.0f;
    float mod[8 * 16] = {};
    bool doubleSaw = false;

    // A steady note: no drift, full amplitude, panned hard left (left gain = amplitude).
    AnalogNote(bool saw, float key, float morph, float sampleRate = 44100.0f) : doubleSaw(saw) {
        controls.sampleRate = sampleRate;
        controls.morph = morph;
        controls.amplitude = 1.0f;
        controls.pan = 0.0f;
        controls.unstable = 0.0f;
        setRow(PITCH, key);
    }

    void setRow(Row row, float value) { std::fill(mod + 16 * row, mod + 16 * row + 16, value); }

    int write(float* stereo, int frames) {
        return doubleSaw ? renderAnalogDoubleSawWrite(state, controls, tableState, drift, mod, stereo, frames)
                         : renderAnalogPwmWrite(state, controls, tableState, drift, mod, stereo, frames);
    }
    int add(float* stereo, int frames) {
        return doubleSaw ? renderAnalogDoubleSawAdd(state, controls, tableState, drift, mod, stereo, frames)
                         : renderAnalogPwmAdd(state, controls, tableState, drift, mod, stereo, frames);
    }

    // The left channel of a render in blocks of `block` frames through the writing form.
    std::vector<float> renderLeft(int frames, int block = 512) {
        std::vector<float> stereo(2 * static_cast<size_t>(block));
        std::vector<float> left;
        left.reserve(static_cast<size_t>(frames));
        while (static_cast<int>(left.size()) < frames) {
            const int n = std::min(block, frames - static_cast<int>(left.size()));
            write(stereo.data(), n);
            for (int i = 0; i < n; ++i) left.push_back(stereo[2 * static_cast<size_t>(i)]);
        }
        return left;
    }
};
