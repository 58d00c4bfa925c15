// The WaveShaper kernels: one band-limited morph table played by up to 16 detuned, panned unison copies.
//
// Every 32 frames (a control step) each copy walks its pitch drift and takes a new phase increment,
// the oscillator picks the band limit (from the last copy's frequency) and the morph position, and each
// copy takes new pan gains; increments and gains then ramp linearly across the step. A change of table
// is crossfaded; while a crossfade runs no new table is chosen. The cutoff is the Harmonics pitch, at
// most 21 kHz and at most half the sample rate, so a fundamental above it falls silent instead of
// aliasing.
//
// The per-frame loops and the per-copy control arithmetic exist in three builds: portable scalar loops,
// SSE2 loops with four lanes (wherever SSE2 is part of the target: x86-64, 32-bit x86 built for SSE2)
// and AVX2 loops with eight lanes (x86 built with GCC or Clang, run only where the processor has AVX2).
// The process picks one at its first render (os::simdPath; BRUME_SIMD forces one). All compute each
// copy's state with the same operations, so phases, increments, gains and drifts agree exactly; the
// samples differ only in the order in which copies are summed (and in the rounding of a gain ramp where
// one copy is vectorised over frames), so outputs agree to float rounding.
//
// Threads: audio thread only. Table requests may build tables (and allocate their storage) on first use.
#pragma once

class Oscillator;
class OscillatorShared;

// The per-frame loops a kernel runs.
enum class WaveShaperLoops {
    portable, // scalar loops, one copy after another
    sse2,     // four lanes; the portable loops stand in where SSE2 is not available
    avx2,     // eight lanes; the SSE2 loops stand in where AVX2 is not available
};

// Whether this build and processor run the given loops (and not a stand-in).
bool waveShaperHasLoops(WaveShaperLoops loops);

// Whether this build has the SSE2 loops.
bool waveShaperHasSse2();
// The loops the oscillator uses: the process's instruction path (os::simdPath).
WaveShaperLoops waveShaperDefaultLoops();

// Renders frames frames of the oscillator's WaveShaper into the interleaved stereo buffer through the
// given loops: adding to it (add) or overwriting it. The kernel is chosen by the oscillator's unison
// count (2..16 copies; any other count plays one copy). mod points at the oscillator's eight
// destination rows. The oscillator's own renderWaveShaperAdd and renderWaveShaperWrite call this with
// the default loops; tests call it to compare both loop builds.
void renderWaveShaper(Oscillator& oscillator, float sampleRate, OscillatorShared& block, const float* mod,
                      float* stereo, int frames, bool add, WaveShaperLoops loops);
