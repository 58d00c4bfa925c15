// The Noise kind: sample-and-hold noise whose hold clock runs 32768 times faster than the oscillator's
// pitch, so that at any ordinary pitch every sample draws a new value (white noise) and only strongly
// negative transpositions hold values over several samples (stepped noise).
//
// Mono noise plays one sequence on both channels through the pan gains; stereo noise runs a second
// clock, detuned by its own drift, with its own held value for the right channel.
//
// The steps in which every sample draws run through a loop build of the process's instruction path
// (noise_loops.h); all builds compute the same values.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "os/random.h"
#include "os/simd.h"
#include "oscillators/noise_loops.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"

namespace {

// A new held value is drawn each time a clock crosses a multiple of 2^17.
constexpr int holdShift = 17;
// The clocks never step faster than 18 kHz worth of phase.
constexpr float maxClockHz = 18000.0f;

static_assert(noiseRunFrames == oscControlFrames, "a loop runs one control step");

// A uniform value in -0.5..0.5 from the calling thread's sequence (through a run of its draws).
inline float drawValue(os::RandRun& draws) {
    return noiseDrawnValue(draws.next());
}

// Whether a clock with this step crosses a hold boundary at every sample, wherever it stands: its
// step moves the phase by at least one hold span and never wraps round to less than one.
inline bool crossesEverySample(uint32_t increment) {
    return increment >= (1u << holdShift) && increment <= 0u - (1u << holdShift);
}

// The phase step per sample of a clock at the given cycles per sample, modulo 2^32 (NaN and negative
// rates give 0, rates beyond the range saturate).
uint32_t clockIncrement(float cyclesPerSample) {
    const double units = static_cast<double>(cyclesPerSample) * 4294967296.0;
    return units > 0.0 ? wrapToUint32(units) : 0u;
}

// Advances a hold clock by one sample and draws a new value when it crosses a hold boundary.
inline void stepClock(uint32_t& phase, uint32_t increment, float& value, os::RandRun& draws) {
    const uint32_t before = phase;
    phase += increment;
    if ((before ^ phase) >> holdShift) value = drawValue(draws);
}

// One frame of the held values through the gains: the right channel plays its own value in stereo and
// the left one's in mono. Adds to the frame or overwrites it.
template <bool Add, bool Stereo>
inline void writeFrame(float* frame, float gainLeft, float gainRight, float valueLeft, float valueRight) {
    const float outLeft = gainLeft * valueLeft;
    const float outRight = gainRight * (Stereo ? valueRight : valueLeft);
    if constexpr (Add) {
        frame[0] += outLeft;
        frame[1] += outRight;
    } else {
        frame[0] = outLeft;
        frame[1] = outRight;
    }
}

// A step's samples where a clock may hold its value: each sample's clocks step, and a clock that
// crosses a hold boundary draws (left first), through a run of the thread's draws.
template <bool Add, bool Stereo>
void renderNoiseRun(float* out, int count, float stepLeft, float stepRight, uint32_t incrementLeft,
                    uint32_t incrementRight, float& gainLeft, float& gainRight, uint32_t& phaseLeft,
                    uint32_t& phaseRight, float& valueLeft, float& valueRight) {
    os::RandRun draws; // the samples' draws, in order, after the step's drift draws
    for (int i = 0; i < count; ++i) {
        gainLeft += stepLeft;
        gainRight += stepRight;
        stepClock(phaseLeft, incrementLeft, valueLeft, draws);
        if constexpr (Stereo) stepClock(phaseRight, incrementRight, valueRight, draws);
        writeFrame<Add, Stereo>(out + 2 * i, gainLeft, gainRight, valueLeft, valueRight);
    }
}

// The portable build of the loop where every sample draws: frame after frame, the straightforward form
// and the reference of the vector builds.
template <bool Add, bool Stereo>
void portableDraws(float* out, int count, uint32_t run, float& gainLeft, float& gainRight, float stepLeft,
                   float stepRight) {
    constexpr int perSample = Stereo ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        gainLeft += stepLeft;
        gainRight += stepRight;
        const float valueLeft = noiseDrawnValue(os::randJumpValue(run, perSample * i + 1));
        const float valueRight = Stereo ? noiseDrawnValue(os::randJumpValue(run, 2 * i + 2)) : valueLeft;
        writeFrame<Add, Stereo>(out + 2 * i, gainLeft, gainRight, valueLeft, valueRight);
    }
}

const NoiseLoopSet portableLoops = {{{&portableDraws<false, false>, &portableDraws<true, false>},
                                     {&portableDraws<false, true>, &portableDraws<true, true>}}};

template <bool Add, bool Stereo>
void renderNoiseKernel(Oscillator& o, float sampleRate, const OscillatorShared& block, const float* mod,
                       float* stereo, int frames, const NoiseLoopSet& loops) {
    const float cap = maxClockHz / sampleRate;
    float stepLeft = 0.0f;
    float stepRight = 0.0f;
    for (int start = 0, step = 0; start < frames; start += oscControlFrames, ++step) {
        const int k = std::min(step, oscModRowValues - 1);
        const int count = std::min(oscControlFrames, frames - start);

        // Both drifts walk in mono mode too, left first.
        Oscillator::stepDrift(o.drift[0], block, mod, k);
        Oscillator::stepDrift(o.drift[1], block, mod, k);
        const float pitch = Oscillator::controlPitch(block, mod, k);
        float left = 0.0f;
        float right = 0.0f;
        Oscillator::panGains(Oscillator::controlPan(block, mod, k), o.controlAmplitude(block, mod, k), left,
                             right);
        const uint32_t incrementLeft =
            clockIncrement(std::min(Oscillator::pitchToFrequency(pitch + o.drift[0]) / sampleRate, cap));
        const uint32_t incrementRight =
            clockIncrement(std::min(Oscillator::pitchToFrequency(pitch + o.drift[1]) / sampleRate, cap));

        if (o.tableState == Oscillator::tableRestarted) {
            o.gainLeft[0] = left;
            o.gainRight[0] = right;
            stepLeft = 0.0f;
            stepRight = 0.0f;
            o.tableState = Oscillator::tableRunning;
        } else {
            stepLeft = (left - o.gainLeft[0]) / static_cast<float>(oscControlFrames);
            stepRight = (right - o.gainRight[0]) / static_cast<float>(oscControlFrames);
        }

        float gainLeft = o.gainLeft[0];
        float gainRight = o.gainRight[0];
        uint32_t phaseLeft = o.phase[0];
        uint32_t phaseRight = o.phase[1];
        float valueLeft = o.noiseValue[0];
        float valueRight = o.noiseValue[1];
        float* out = stereo + 2 * start;
        if (crossesEverySample(incrementLeft) && (!Stereo || crossesEverySample(incrementRight))) {
            // Every sample draws (in stereo left, then right): the values come straight from the run's
            // place in the thread's sequence, with no chain from one draw to the next, through the
            // process's loops (noise_loops.h). The clocks' phases only move on (modulo 2^32), and the
            // values held afterwards are the last frame's.
            constexpr int perSample = Stereo ? 2 : 1;
            const uint32_t run = os::randTake(perSample * count);
            loops.draws[Stereo][Add](out, count, run, gainLeft, gainRight, stepLeft, stepRight);
            const uint32_t samples = static_cast<uint32_t>(count);
            phaseLeft += samples * incrementLeft;
            valueLeft = noiseDrawnValue(os::randJumpValue(run, perSample * (count - 1) + 1));
            if constexpr (Stereo) {
                phaseRight += samples * incrementRight;
                valueRight = noiseDrawnValue(os::randJumpValue(run, 2 * count));
            }
        } else {
            renderNoiseRun<Add, Stereo>(out, count, stepLeft, stepRight, incrementLeft, incrementRight,
                                        gainLeft, gainRight, phaseLeft, phaseRight, valueLeft, valueRight);
        }
        o.gainLeft[0] = gainLeft;
        o.gainRight[0] = gainRight;
        o.phase[0] = phaseLeft;
        o.phase[1] = phaseRight;
        o.noiseValue[0] = valueLeft;
        o.noiseValue[1] = valueRight;
    }
}

} // namespace

const NoiseLoopSet& noisePortableLoops() {
    return portableLoops;
}

const NoiseLoopSet& noiseDefaultLoops() {
    static const NoiseLoopSet* const loops = [] {
        const os::SimdPath path = os::shortLoopPath(); // a call draws one control step
        const NoiseLoopSet* set = path == os::SimdPath::avx2 ? noiseAvx2Loops() : nullptr;
        if (set == nullptr && path != os::SimdPath::portable) set = noiseSse2Loops();
        return set != nullptr ? set : &portableLoops;
    }();
    return *loops;
}

void renderNoise(Oscillator& oscillator, float sampleRate, const OscillatorShared& block, const float* mod,
                 float* stereo, int frames, bool add, const NoiseLoopSet& loops) {
    if (frames <= 0) return;
    const bool stereoNoise = block.noiseStereo > 0.5f;
    if (add) {
        if (stereoNoise)
            renderNoiseKernel<true, true>(oscillator, sampleRate, block, mod, stereo, frames, loops);
        else
            renderNoiseKernel<true, false>(oscillator, sampleRate, block, mod, stereo, frames, loops);
    } else {
        if (stereoNoise)
            renderNoiseKernel<false, true>(oscillator, sampleRate, block, mod, stereo, frames, loops);
        else
            renderNoiseKernel<false, false>(oscillator, sampleRate, block, mod, stereo, frames, loops);
    }
}

void Oscillator::renderNoiseAdd(float sampleRate, const OscillatorShared& block, const float* mod,
                                float* stereo, int frames) {
    renderNoise(*this, sampleRate, block, mod, stereo, frames, true, noiseDefaultLoops());
}

void Oscillator::renderNoiseWrite(float sampleRate, const OscillatorShared& block, const float* mod,
                                  float* stereo, int frames) {
    renderNoise(*this, sampleRate, block, mod, stereo, frames, false, noiseDefaultLoops());
}
