// One sample of the pool: the file's audio as floats, upsampled by 2 and kept with an octave pyramid,
// so that the sample player can play far above the recorded pitch by reading a coarser level.
//
// Level 0 holds 64 silent guard frames, the 2n upsampled frames of a file of n frames, and 64 guard
// frames; level k (1..8) holds 64 + m_k + 64 frames with m_1 = n and each further m half the one
// before (integer halving), band-limited for its rate; level 9 is sized the same way and stays silent.
// A frame is one float (mono) or an interleaved left/right pair (stereo). Loop points are in level-0
// frames (-1 none).
//
// All filtering is one half-band lowpass: two chains of first-order allpass sections (in the square of
// the delay), run backward and forward so their phase shifts cancel.
//
// Threads: loaded once on the sample pool's loader thread, then only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int sampleLevelCount = 10;
constexpr int sampleGuardFrames = 64;

struct SampleData {
    std::string path; // the sample file's full logical path
    std::vector<float> levels[sampleLevelCount];
    float sampleRate = 44100.0f; // the file's rate, not level 0's
    bool stereo = false;
    int32_t loopStart = -1; // level-0 frames, -1 none
    int32_t loopEnd = -1;

    // Reads the file named by path and fills everything; the overrides are level-0 frames, negative when
    // absent. A file that cannot be read, has no frames or more than two channels, or whose read comes
    // short, leaves the levels empty.
    void load(int32_t loopStartOverride, int32_t loopEndOverride);

    // Sound frames of level 0 (0 when empty).
    int64_t soundFrames() const;
};

// Half-band lowpass in place over count values spaced stride floats apart: backward, forward, backward,
// forward passes, and one more backward pass when extraPass is set.
void halfBandFilter(float* p, int64_t count, int stride, bool extraPass);
// Builds levels 1..9 from level 0.
void buildOctaveMipmaps(std::vector<float> (&levels)[sampleLevelCount], bool stereo);
