// The chorus effect: its parameter block (held by the engine) and the effect object.
//
// One modulated tap per channel reads a stereo delay line; the line is fed with the band between the
// chorus's low-pass and high-pass cutoffs (inverted) plus the tap's own feedback, and the taps are
// mixed into the signal, optionally swapped between the channels.
#pragma once

#include <cstdint>

#include "os/simd.h"

class ParameterRegistry;
class SynthEngine;

struct ChorusParams {
    float on = 0.0f;       // "ChFOn"
    float flip = 0.0f;     // "ChFFlp": swap the two taps between the channels
    float delay1 = 0.0f;   // "ChFDl": tap delay at the bottom of the sweep, ms
    float delay2 = 0.0f;   // "ChFD2": tap delay at the top of the sweep, ms
    float highPass = 0.0f; // "ChFHP", Hz
    float lowPass = 0.0f;  // "ChFLP", Hz
    float period = 0.0f;   // "ChFP": sweep period, s
    float wide = 0.0f;     // "ChFW": right channel's sweep offset, degrees
    float feedback = 0.0f; // "ChFFb"
    float mix = 0.0f;      // "ChFM": wet share
};

// The values of one process call that the sample loop reads, worked out from the parameters.
struct ChorusRun {
    float kLP, kHP; // low-pass and high-pass coefficients
    float t, v;     // tap delay at the bottom of the sweep and the sweep's span, samples
    float feedback, mix;
    bool flip;
};

class Chorus {
public:
    static constexpr int lineFrames = 65536;
    // Frames whose sweep is computed before their sample loop: a whole call, so that the sines run in one
    // vector call (after which a 32-bit build restores the vector state, os::WideVectorExit).
    static constexpr int chunkFrames = 512;

    // Sets the block's initial values and declares the effect's parameters and panel nodes.
    static void declareParameters(ChorusParams& p, ParameterRegistry& registry);

    // Binds the effect to the engine and its parameter block and clears its running state; the line
    // itself is cleared by the next process call that runs while the chorus is on.
    void reset(SynthEngine& engine, ChorusParams& p);
    // Whether process works on the signal with the current settings: an effect that is off passes it
    // through untouched and keeps its state as it is.
    bool active() const { return params->on >= 0.5f; }
    // In place on frames interleaved pairs (frames <= 512).
    void process(float* stereo, int frames);

    // The sample loops of the instruction-set paths over a chunk of at most chunkFrames, given the
    // chunk's sweep sines; each leaves the same state and output as the portable one, bit for bit.
    // loopFor gives the widest loop this build and processor run at or below path.
    using Loop = void (*)(Chorus& chorus, const ChorusRun& run, const float* sineL, const float* sineR,
                          float* stereo, int count);
    static void portableLoop(Chorus& chorus, const ChorusRun& run, const float* sineL, const float* sineR,
                             float* stereo, int count);
    static Loop loopFor(os::SimdPath path);
    // The sweep's sines in vector lanes: maths::sin of x[0..count) into out (which may be x), bit for bit,
    // for a leading run of the values, whose length it answers; the caller computes the rest one by one.
    // sinesFor gives the path's function, or null where the sines run one by one.
    using Sines = int (*)(const float* x, float* out, int count);
    static Sines sinesFor(os::SimdPath path);

    SynthEngine* engine = nullptr;
    ChorusParams* params = nullptr;
    float line[2 * lineFrames] = {}; // stereo frames, left then right
    float lowPassL = 0.0f, lowPassR = 0.0f;
    float highPassL = 0.0f, highPassR = 0.0f; // the second low pass (lp of lp)
    float tapL = 0.0f, tapR = 0.0f;           // last tap outputs, the feedback sources
    float phase = 0.0f;                       // sweep phase, radians
    uint16_t writeIndex = 0;
    uint8_t clearLine = 1;
    os::SimdPath path = os::simdPath(); // the path whose loop process runs
};
