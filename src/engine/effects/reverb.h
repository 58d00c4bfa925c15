// The reverb effect: its parameter block (held by the engine) and the effect object.
//
// An eight-line feedback delay network: the band-limited input passes a stereo pre-delay and is
// injected into eight lines (seven of prime lengths, one slowly modulated), whose outputs are mixed
// by a scaled 8x8 Hadamard matrix, filtered per line and fed back; matrix outputs 4 and 5 form the
// wet stereo signal.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/simd.h"

class ParameterRegistry;
class SynthEngine;

struct ReverbParams {
    float on = 0.0f;                 // "RevOn"
    float preDelay = 0.0f;           // "RevPD", seconds
    float preLowPass = 0.0f;         // "RevPLP": input low-pass coefficient control, 0..1
    float preHighPass = 0.0f;        // "RevPHP": input high-pass coefficient control, 0..1
    float lowPass = 0.0f;            // "RevLP": loop low-pass coefficient control
    float highPass = 0.0f;           // "RevHP": loop high-pass coefficient control
    float dampen = 0.0f;             // "RevD"
    float wet = 0.0f;                // "Rev"
    float dry = 0.0f;                // "RevDry"
    std::atomic<uint8_t> changed{1}; // change byte of "RevOn": the reverb resets before its next process
    float modDepth = 0.0f;           // "RevMD": 0..5
};

// The values of one process call that the sample loop reads, worked out from the parameters.
struct ReverbRun {
    uint32_t preDelaySlots; // write position ahead of the read position in the ring, even
    float kPL, kPH, kL, kH; // pre low/high-pass and loop low/high-pass coefficients
    float K;                // feedback gain of the matrix outputs
    int modShift;           // right shift of the modulation oscillator's value
    uint32_t fracMask;      // bits below modShift
    float fracScale;        // 2^-modShift
    float wet, dry;
};

class Reverb {
public:
    static constexpr int ringLength = 65536; // pre-delay ring slots (left/right pairs)
    static constexpr int lineCount = 8;
    static constexpr int lineLength = 2048;

    // Sets the block's initial values, registers the aliases of older filter names and declares the
    // effect's parameters and panel nodes.
    static void declareParameters(ReverbParams& p, ParameterRegistry& registry);

    // Binds the effect to the engine and its parameter block and clears its running state; the ring
    // and the lines are cleared by the next process call that runs while the reverb is on.
    void reset(SynthEngine& engine, ReverbParams& p);
    // Whether process works on the signal with the current settings: an effect that is off passes it
    // through untouched and keeps its state as it is.
    bool active() const { return params->on >= 0.5f; }
    // In place on frames interleaved pairs (frames <= 512).
    void process(float* stereo, int frames);

    // The sample loops of the instruction-set paths; each leaves the same state and output as the
    // portable one, bit for bit. loopFor gives the widest loop this build and processor run at or
    // below path.
    using Loop = void (*)(Reverb& reverb, const ReverbRun& run, float* stereo, int frames);
    static void portableLoop(Reverb& reverb, const ReverbRun& run, float* stereo, int frames);
    static Loop loopFor(os::SimdPath path);

    float ring[ringLength] = {};
    uint32_t ringPos = 0; // pre-delay write position, even
    int32_t modC = 0, modS = 0;
    // The lines frame by frame: slot i of line k is lines[i][k], so one frame's eight writes are one
    // row.
    float lines[lineLength][lineCount] = {};
    float inLowPassL = 0.0f, inLowPassR = 0.0f;
    float inHighPassL = 0.0f, inHighPassR = 0.0f;
    int32_t offsets[lineCount] = {};
    float loopLowPass[lineCount] = {};
    float loopHighPass[lineCount] = {};
    uint32_t counter = 0; // running line counter; wraps
    ReverbParams* params = nullptr;
    SynthEngine* engine = nullptr;
    uint8_t clear = 1;
    os::SimdPath path = os::simdPath(); // the path whose loop process runs
};

// Conversions of the older programs' filter values (the bit pattern of a float) to today's.
uint32_t reverbAliasA(uint32_t stored);
uint32_t reverbAliasB(uint32_t stored);
uint32_t reverbAliasC(uint32_t stored);
