#include "oscillators/oscillator.h"

#include <cstring>

void Oscillator::noteOn(OscillatorShared& block, bool, int n, float) {
    shared = &block;
    note = n;
}

void Oscillator::render(SynthEngine&, const float*, float* stereo, int frames, bool& written) {
    if (written || frames <= 0) return;
    std::memset(stereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    written = true;
}
