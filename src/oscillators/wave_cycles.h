// The single-cycle waves the WaveShaper plays: one process-wide set shared by every plug-in instance.
//
// The set holds the eight built-in cycles, computed from formulas (numbers 0..7, always in place),
// followed by the user's cycles: mono WAV files below the data folder's "cycles" subfolder, resampled to
// one period of 4096 points and named after their relative path without the extension. The cycle names
// are the options of "O%dForm", so a saved program finds its cycle by name.
//
// The first oscillator block constructed in the process builds the set, every later block counts
// itself as a holder, the last block destroyed frees it. Building and freeing run under one
// process-wide lock, so instances may be built and destroyed on several threads at once. While any
// block lives the set never changes, so the audio and editor threads read it without locking.
//
// A user file is taken when it is a usable mono sample file (WAV) of 1..65536 frames whose data reads
// whole; anything else is skipped without a message.
#pragma once

#include <string>
#include <vector>

// The samples in one cycle: exactly one period.
constexpr int waveCycleLength = 4096;
// The built-in cycles, numbers 0..7.
constexpr int builtInWaveCycleCount = 8;
// The largest user file accepted, in frames.
constexpr int maxWaveCycleFileFrames = 65536;

struct WaveCycle {
    // One period; sample k of a built-in cycle stands for phase (k + 0.5) / 4096. Peak magnitude 0.5.
    float samples[waveCycleLength] = {};
    // The option text shown and stored for this cycle.
    std::string name;
};

// The process-wide set, null while no oscillator block exists. The position in the vector is the cycle
// number.
const std::vector<WaveCycle>* waveCycleSet();
// The number of live holders (oscillator blocks).
int waveCycleRefCount();

// The cycle selected by a form value: the value rounded half away from zero, limited to the set's
// numbers (a NaN selects cycle 0). Null while no set exists.
const WaveCycle* waveCycleForForm(float form);

// The options of "O%dForm": every cycle's name in set order, joined by '|'; the eight built-in names
// when no set exists.
std::string waveCycleOptionText();
// The number of cycles offered by waveCycleOptionText.
int waveCycleOptionCount();

// A step of the oscillator block's constructor: builds the set when none exists, else counts one more
// holder.
void acquireWaveCycles();
// The first step of the oscillator block's destructor: counts one holder less; the last one frees the
// set.
void releaseWaveCycles();

// Fills set with the eight built-in cycles, then appends the user cycles. When anything throws, the set
// is emptied and freed before the exception passes on.
void buildWaveCycleSet(std::vector<WaveCycle>& set);
// Lists the user cycle files ("*.wav" below "cycles") and appends a cycle for each that can be read.
void loadUserWaveCycles(std::vector<WaveCycle>& set);
// Loads one user file (fullPath; relativePath below the cycles folder) through the reusable buffer of
// maxWaveCycleFileFrames floats and appends at most one cycle. Answers whether a cycle was appended.
bool loadUserWaveCycle(std::vector<WaveCycle>& set, const std::string& fullPath,
                       const std::string& relativePath, std::vector<float>& buffer);
// Appends the cycle made from frames (1..maxWaveCycleFileFrames) mono samples: levelled to a peak of
// 0.5 (peaks below 0.01 count as 0.01), resampled to one period by linear interpolation that wraps,
// non-finite samples read as 0, named after relativePath without its last four characters (the whole
// path when that would leave nothing). Answers false, appending nothing, for a frame count out of
// range.
bool appendUserWaveCycle(std::vector<WaveCycle>& set, const std::string& relativePath, const float* samples,
                         int frames);
// The name of the user cycle read from relativePath.
std::string userWaveCycleName(const std::string& relativePath);
