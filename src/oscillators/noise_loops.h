// The Noise kind's per-sample loop for the control steps in which every sample draws (every ordinary
// pitch), in one build per instruction path: the portable scalar loop (oscillator_noise.cpp), SSE2 with
// four lanes (noise_sse2.cpp, wherever SSE2 is part of the target) and AVX2 with eight (noise_avx2.cpp,
// run only where the processor has it). The process picks one at its first render (os::simdPath;
// BRUME_SIMD forces one).
//
// Each sample's values are the same in every build: the gains ramp by the same serial sums, the draws
// are the same values of the thread's sequence (an integer computation, exact in any order), and each
// output value is the same product, stored or added to the same buffer value. So the builds agree bit
// for bit.
//
// Internal to the oscillators.
#pragma once

#include <cstdint>

#include "os/random.h"

class Oscillator;
class OscillatorShared;

// A control step has at most this many frames.
constexpr int noiseRunFrames = 32;

// A draw 0..RAND_MAXIMUM as a uniform value in -0.5..0.5.
inline float noiseDrawnValue(int draw) {
    return static_cast<float>(draw) * (2.0f / static_cast<float>(os::RAND_MAXIMUM)) * 0.5f - 0.5f;
}

// One control step's samples (count, 1..noiseRunFrames) in which every sample draws, written to (or
// added to) interleaved stereo out. Frame i's gains are gainLeft and gainRight after i + 1 additions of
// their steps; the loop leaves them after count. Its draws are the values of the run from state run
// (os::randTake): frame i plays value i + 1 on both channels in mono; in stereo the left channel plays
// value 2i + 1 and the right one value 2i + 2.
using NoiseDrawLoop = void (*)(float* out, int count, uint32_t run, float& gainLeft, float& gainRight,
                               float stepLeft, float stepRight);

struct NoiseLoopSet {
    NoiseDrawLoop draws[2][2]; // by [stereo][add]
};

// The builds; the SSE2 and AVX2 ones are null where this build or this processor has none.
const NoiseLoopSet& noisePortableLoops();
const NoiseLoopSet* noiseSse2Loops();
const NoiseLoopSet* noiseAvx2Loops();

// The loops of the process's instruction path for short loops (os::shortLoopPath), decided at the
// first call.
const NoiseLoopSet& noiseDefaultLoops();

// Renders frames frames of the oscillator's Noise into the interleaved stereo buffer through the given
// loops, adding to it (add) or overwriting it. The oscillator's own renderNoiseAdd and renderNoiseWrite
// call this with the default loops; tests call it to compare the builds.
void renderNoise(Oscillator& oscillator, float sampleRate, const OscillatorShared& block, const float* mod,
                 float* stereo, int frames, bool add, const NoiseLoopSet& loops);
