// The Noise kind. Silent for now: the writing form stores zeros so that no stale samples pass, the
// adding form adds nothing.
#include <cstring>

#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"

namespace {
void clearStereo(float* stereo, int frames) {
    if (frames > 0) std::memset(stereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
}
} // namespace

void Oscillator::renderNoiseAdd(SynthEngine&, const OscillatorShared&, const float*, float*, int) {}

void Oscillator::renderNoiseWrite(SynthEngine&, const OscillatorShared&, const float*, float* stereo,
                                  int frames) {
    clearStereo(stereo, frames);
}
