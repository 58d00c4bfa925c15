// The kinds that move the signal in time or multiply it: Osc (a sine at the slot's frequency that
// amplitude-, ring- or phase-modulates the signal), Delay (a comb of one period of the slot's
// frequency, plain or with feedback) and PMDelay (a delay whose length a raised cosine at the slot's
// frequency sweeps, read through a leaky integrator and a difference so that the sweep's Doppler shift
// keeps its level).
//
// Phases are unsigned 32-bit accumulators (2^32 = one cycle); delays are fixed-point with 18 fraction
// bits, held in 64 bits since the longest delay (16383 frames) does not fit 18 fraction bits in a
// signed 32-bit field.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/maths.h"
#include "engine/filters/filter_loops.h"
#include "engine/filters/filter_math.h"
#include "engine/filters/filter_slot.h"
#include "engine/filters/filter_tables.h"
#include "engine/filters/stereo_pair.h"
#include "engine/synth_engine.h"

using namespace filter_math;

namespace {

// Line indices wrap with & lineMask, which works as a modulo only when lineFrames is a power of
// two.
constexpr int lineMask = FilterSlot::lineFrames - 1;
// 2^18: a delay in frames times this is its fixed-point value, e.g. 1.5 frames gives 393216; the
// low 18 bits (& 0x3FFFF) then hold the fraction and >> 18 gives the whole frames.
constexpr double fraction18 = 262144.0;
constexpr float inverseFraction18 = 1.0f / 262144.0f;

// A computed value to a 64-bit integer, truncated; NaN gives 0 and the range saturates.
inline int64_t toInt64(double x) {
    // x == x is false only for NaN. ±9.2e18 lies just inside ±2^63 (about 9.223e18), so every
    // value that reaches the cast converts within the int64 range.
    if (!(x == x)) return 0;
    if (x >= 9.2e18) return INT64_MAX;
    if (x <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Normalised frequency of a pitch, kept within 2^-23..0.499 (NaN gives the floor).
inline float normalisedFrequency(float pitch, float sampleRate) {
    // 8.175799 Hz × 2^(pitch/12) over the rate: pitch 69 gives 440 Hz, which is about 0.00917 at
    // 48 kHz.
    const float r = maths::pow(1.0594631f, pitch) * 8.175799f / sampleRate;
    constexpr float floor = 1.0f / 8388608.0f;
    // A NaN r fails r > floor and so takes the 2^-23 floor; the 0.499 cap keeps the frequency
    // under half the rate.
    return r > floor ? std::min(r, 0.499f) : floor;
}

} // namespace

// ---- Osc -----------------------------------------------------------------------------------------

void FilterSlot::renderOscAm(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                             int frames) {
    // Amplitude and ring modulation share one loop and differ only in the table copied into the
    // buffer: amSine here, sine for RM.
    renderOscAmplitude<false>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderOscRm(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                             int frames) {
    renderOscAmplitude<true>(engine, p, modRows, stereo, frames);
}

// Returns the per-frame change that brings phaseIncrement to this step's target over 32 frames;
// the target is the normalised frequency times 2^32, e.g. 440 Hz at 48 kHz gives about 39370533.
// On the first block the table is copied into the slot's buffer and the increment starts at its
// target, so the ramp is 0. The division truncates toward zero, so a ramp may end up to 31 units
// short; the next step's difference takes that up.
int64_t FilterSlot::oscStep(SynthEngine& engine, const FilterParams& p, const float* modRows, int k,
                            const float* table) {
    const float pitch = smoothFrequency(p.osc.frequency) + modRows[rowFreq + k];
    const double r = normalisedFrequency(pitch, engine.sampleRate);
    // Truncated to 32 bits and then widened, so the target lies in 0..2^32 − 1 and its difference
    // with phaseIncrement is exact in 64 bits.
    const int64_t target = static_cast<int64_t>(static_cast<uint32_t>(toInt64(r * 4294967296.0)));
    if (firstBlock) {
        std::memcpy(buffer, table, sizeof(float) * filter_tables::sineSize);
        phaseIncrement = target;
    }
    return (target - phaseIncrement) / 32;
}

template <bool Ring>
void FilterSlot::renderOscAmplitude(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                    float* stereo, int frames) {
    const float* table = Ring ? filter_tables::sine() : filter_tables::amSine();
    // One pass per 32-frame control step; stepIndex caps the row index at 15, so frames past 16
    // steps reuse row 15.
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const float mix = p.osc.mix, gain = p.osc.gain, pan = p.osc.pan;
        const int64_t increment = oscStep(engine, p, modRows, k, table);
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, false);
        // Cleared only after oscStep and gainTargets, so this step's smoothFrequency still jumps
        // straight to its parameter and the table copy happens once.
        firstBlock = 0;

        // The loop runs on locals that are written back after the step; the stored gains and
        // increment are where the next step's ramps start.
        uint32_t ph = phase;
        int64_t inc = phaseIncrement;
        StereoPair dry(dryLeft, dryRight), wet(wetLeft, wetRight);
        const StereoPair dryStep(ramp.dryLeft, ramp.dryRight), wetStep(ramp.wetLeft, ramp.wetRight);
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            // The top 14 bits of the phase index the copied table (0..16383); both channels use
            // the same value.
            const StereoPair m(buffer[ph >> 18]);
            (StereoPair::load(x + 2 * i) * (dry + m * wet)).store(x + 2 * i);
            // The 64-bit increment is added as 32 bits, so the phase wraps modulo 2^32, one cycle
            // per wrap.
            ph += static_cast<uint32_t>(inc);
            inc += increment;
            dry += dryStep;
            wet += wetStep;
        }
        phase = ph;
        phaseIncrement = inc;
        dryLeft = dry.left();
        wetLeft = wet.left();
        dryRight = dry.right();
        wetRight = wet.right();
    }
}

// Here the signal moves the sine's read position instead of scaling it, and the output mixes the
// saturated input (dry) with the pushed sine (wet).
void FilterSlot::renderOscPm(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                             int frames) {
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const float mix = p.osc.mix, gain = p.osc.gain, pan = p.osc.pan;
        if (firstBlock) {
            // Set only on the first step: resetForKind zeroes coef, and with zero coefficients the
            // smoothers would never move.
            coef[0] = 0.25f;
            coef[1] = 0.33f;
            state[0] = state[1] = state[4] = state[5] = 0.0f;
        }
        const int64_t increment = oscStep(engine, p, modRows, k, filter_tables::sine());
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, false);
        firstBlock = 0;

        const float c0 = coef[0], c1 = coef[1];
        float l1 = state[0], l2 = state[1], r1 = state[4], r2 = state[5];
        uint32_t ph = phase;
        int64_t inc = phaseIncrement;
        float dl = dryLeft, wl = wetLeft, dr = dryRight, wr = wetRight;
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            // The input, saturated, is smoothed twice and pushes the phase by up to ±4 cycles: the push
            // is read from the mantissa of (s2 + 1) × 2^22 + 2^23 - 1, which is s2 × 2^34 modulo 2^32.
            const float xl = x[2 * i] / (std::fabs(x[2 * i]) + 1.0f);
            const float xr = x[2 * i + 1] / (std::fabs(x[2 * i + 1]) + 1.0f);
            // Two one-pole smoothers in series per channel: the first moves 0.25 of the way to its
            // input each frame, the second 0.33 of the way to the first.
            l1 += (xl - l1) * c0;
            r1 += (xr - r1) * c0;
            l2 += (l1 - l2) * c1;
            r2 += (r1 - r2) * c1;
            // For example, l2 = 0.125 gives 1.125 × 2^22 + 2^23 − 1 = 13107199, whose mantissa is
            // 0x47FFFF; shifted and wrapped to 32 bits that is 0x7FFFF000, about half a cycle, as
            // 0.125 × 2^34 predicts.
            const uint32_t pushL =
                (std::bit_cast<uint32_t>((l2 + 1.0f) * 4194304.0f + 8388607.0f) & 0x7FFFFFu) << 12;
            const uint32_t pushR =
                (std::bit_cast<uint32_t>((r2 + 1.0f) * 4194304.0f + 8388607.0f) & 0x7FFFFFu) << 12;
            // Each channel reads at its own pushed phase, so left and right can sit at different
            // positions while sharing ph.
            const float ml = buffer[(ph + pushL) >> 18];
            const float mr = buffer[(ph + pushR) >> 18];
            // Unlike AM and RM, the wet part is the sine itself rather than a product with the
            // input, and the dry part is the saturated input rather than the raw one.
            x[2 * i] = xl * dl + ml * wl;
            x[2 * i + 1] = xr * dr + mr * wr;
            ph += static_cast<uint32_t>(inc);
            inc += increment;
            dl += ramp.dryLeft;
            wl += ramp.wetLeft;
            dr += ramp.dryRight;
            wr += ramp.wetRight;
        }
        state[0] = l1;
        state[1] = l2;
        state[4] = r1;
        state[5] = r2;
        phase = ph;
        phaseIncrement = inc;
        dryLeft = dl;
        wetLeft = wl;
        dryRight = dr;
        wetRight = wr;
    }
}

// ---- Delay ---------------------------------------------------------------------------------------

void FilterSlot::renderDelay(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                             int frames) {
    renderDelayLine<false>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderDelayFeedback(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                     float* stereo, int frames) {
    renderDelayLine<true>(engine, p, modRows, stereo, frames);
}

// A comb: each step's delay is one period of the slot's pitch, ramped in 18-bit fixed point; with
// Feedback the delayed output is written back into the line.
template <bool Feedback>
void FilterSlot::renderDelayLine(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                 float* stereo, int frames) {
    const float fs = engine.sampleRate;
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const FilterDelayParams& dp = p.delay;
        const float frequency = dp.frequency, feedbackField = dp.feedback;
        const float mix = dp.mix, gain = dp.gain, pan = dp.pan;

        // Pitch is held within −24..132 semitones before the conversion to Hz.
        const float pitch =
            clampBranchFree(smoothFrequency(frequency) + modRows[rowFreq + k], -24.0f, 132.0f);
        // The period in frames: pitch 60 (about 261.6 Hz) at 48 kHz gives about 183.5 frames,
        // which is 48103424 in fixed point; the clamp holds it within 0.5..16383.
        const float period = clampBranchFree(fs / pitchToFrequency(pitch), 0.5f, 16383.0f);
        const int64_t target = toInt64(static_cast<double>(period) * fraction18);
        // The first step starts the length at its target (no ramp), writes from index 0 and clears
        // the line, so no earlier kind's data is read back.
        if (firstBlock) {
            writeIndex = 0;
            delayLength = target;
            std::fill(buffer, buffer + bufferFloats, 0.0f);
        }
        // Per-frame change that reaches the target over 32 frames, truncated toward zero.
        const int64_t increment = (target - delayLength) / 32;
        // The RES row adds 1/127 of its value; the 0.9999 ceiling keeps the loop gain below 1, so
        // the feedback decays.
        const float fb =
            Feedback ? clampBranchFree(feedbackField + modRows[rowRes + k] / 127.0f, 0.0f, 0.9999f) : 0.0f;
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, false);
        firstBlock = 0;

        int64_t length = delayLength;
        int32_t w = writeIndex;
        StereoPair dry(dryLeft, dryRight), wet(wetLeft, wetRight);
        const StereoPair dryStep(ramp.dryLeft, ramp.dryRight), wetStep(ramp.wetLeft, ramp.wetRight);
        const StereoPair feedback(fb);
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            // w moves down one index per frame, so index w + n holds the frame written n frames
            // ago; the whole frames of the length pick n.
            const int32_t at = static_cast<int32_t>((w + (length >> 18)) & lineMask);
            // The 18 fraction bits become t in 0..1 for linear interpolation toward the next,
            // one-frame-older entry: a length of 183.5 frames reads halfway between 183 and 184
            // frames back.
            const StereoPair t(static_cast<float>(length & 0x3FFFF) * inverseFraction18);
            const StereoPair a = StereoPair::load(buffer + 2 * at);
            const StereoPair y = a + (StereoPair::load(buffer + 2 * ((at + 1) & lineMask)) - a) * t;
            const StereoPair in = StereoPair::load(x + 2 * i);
            (Feedback ? y * feedback + in : in).store(buffer + 2 * w);
            (in * dry + y * wet).store(x + 2 * i);
            dry += dryStep;
            wet += wetStep;
            length += increment;
            w = (w - 1) & lineMask;
        }
        const float dl = dry.left(), dr = dry.right(), wl = wet.left(), wr = wet.right();
        delayLength = length;
        writeIndex = w;
        dryLeft = dl;
        wetLeft = wl;
        dryRight = dr;
        wetRight = wr;
    }
}

// ---- PMDelay -------------------------------------------------------------------------------------

void FilterSlot::renderPmDelay(SynthEngine& engine, const FilterParams& p, const float* modRows,
                               float* stereo, int frames) {
    // Each step works out the sweep depth and the window's phase increment for the pitch, hands
    // all running state to pmDelaySamples in a PmDelayRun, and takes it back afterwards.
    const float fs = engine.sampleRate;
    const float* hann = filter_tables::hannTable();
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const FilterPmDelayParams& pp = p.pmDelay;
        const float frequency = pp.frequency, magnitude = pp.magnitude;
        const float mix = pp.mix, gain = pp.gain, pan = pp.pan;

        // A lower floor than Delay's: pitch can go down to −48 semitones.
        const float pitch =
            clampBranchFree(smoothFrequency(frequency) + modRows[rowFreq + k], -48.0f, 132.0f);
        const float f = pitchToFrequency(pitch);
        // The magnitude counts 1/32 periods of f; the RES row adds to it unscaled.
        const float depth =
            clampBranchFree((modRows[rowRes + k] + magnitude) / 32.0f * fs / f, 0.5f, 16381.0f);
        const int64_t depthTarget = toInt64(static_cast<double>(depth) * fraction18);
        // The window advances f / fs of a cycle per frame, in 2^32 units truncated to 32 bits,
        // like Osc's increment.
        const int64_t phaseTarget =
            static_cast<int64_t>(static_cast<uint32_t>(toInt64(static_cast<double>(f / fs) * 4294967296.0)));
        // The first step zeroes the phase, the integrator and the differencing state, starts both
        // ramps at their targets, and clears the line.
        if (firstBlock) {
            phase = 0;
            filter_tables::buildHannTable();
            pmPrevious[0] = pmPrevious[1] = 0.0f;
            pmIntegrator[0] = pmIntegrator[1] = 0.0f;
            writeIndex = 0;
            delayLength = depthTarget;
            phaseIncrement = phaseTarget;
            std::fill(buffer, buffer + bufferFloats, 0.0f);
        }
        // Both ramps reach their targets over 32 frames, truncated toward zero.
        const int64_t depthIncrement = (depthTarget - delayLength) / 32;
        const int64_t phaseIncrementStep = (phaseTarget - phaseIncrement) / 32;
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, false);
        firstBlock = 0;

        PmDelayRun run{.hann = hann,
                       .line = buffer,
                       .x = stereo + 2 * begin,
                       .count = count,
                       .phase = phase,
                       .increment = static_cast<uint32_t>(phaseIncrement),
                       .incrementStep = static_cast<uint32_t>(phaseIncrementStep),
                       .length = delayLength,
                       .lengthStep = depthIncrement,
                       .previousDelay = pmPreviousDelay,
                       .writeIndex = writeIndex,
                       .previous = {pmPrevious[0], pmPrevious[1]},
                       .integrator = {pmIntegrator[0], pmIntegrator[1]},
                       .dry = {dryLeft, dryRight},
                       .wet = {wetLeft, wetRight},
                       .dryStep = {ramp.dryLeft, ramp.dryRight},
                       .wetStep = {ramp.wetLeft, ramp.wetRight}};
        // Both forms compute the same values; the 32-bit one runs when every delay of the step
        // stays within pmDelayFitsInt32's bound.
        if (pmDelayFitsInt32(run))
            pmDelaySamples<int32_t>(run);
        else
            pmDelaySamples<int64_t>(run);
        phase = run.phase;
        // pmDelaySamples never writes run.increment back, so the slot advances its own 64-bit copy
        // by the same step, count times; that equals the increment the step's last frame used.
        phaseIncrement += phaseIncrementStep * count; // the loop kept it modulo 2^32
        delayLength = run.length;
        pmPreviousDelay = run.previousDelay;
        writeIndex = run.writeIndex;
        pmPrevious[0] = run.previous[0];
        pmPrevious[1] = run.previous[1];
        pmIntegrator[0] = run.integrator[0];
        pmIntegrator[1] = run.integrator[1];
        dryLeft = run.dry[0];
        dryRight = run.dry[1];
        wetLeft = run.wet[0];
        wetRight = run.wet[1];
    }
}

// 2^29 in 18-bit fixed point is 2048 frames, so a step whose lengths and previous delay all stay
// under 2048 frames runs with 32-bit delays; end is the length after count frames.
bool pmDelayFitsInt32(const PmDelayRun& run) {
    // The lengths of a step are a ramp between its two ends. Within 2^29 of zero, the window (0..1) times a
    // length, plus 2^18, less the previous delay stays within 2^31.
    constexpr int64_t bound = int64_t{1} << 29;
    const int64_t end = run.length + run.lengthStep * run.count;
    return std::max({run.length, end, run.previousDelay}) < bound &&
           std::min({run.length, end, run.previousDelay}) > -bound;
}

// Per frame, the window value scales the length and one frame is added; the delay's change sets
// the Doppler gain; a four-point read at that delay is differenced; and the input's leaky integral
// is written at w.
template <typename Delay> void pmDelaySamples(PmDelayRun& run) {
    const float* const hann = run.hann;
    float* const buffer = run.line;
    float* const x = run.x;
    const int count = run.count;
    uint32_t ph = run.phase, inc = run.increment;
    const uint32_t incStep = run.incrementStep;
    Delay length = static_cast<Delay>(run.length), previousDelay = static_cast<Delay>(run.previousDelay);
    const Delay lengthStep = static_cast<Delay>(run.lengthStep);
    int32_t w = run.writeIndex;
    StereoPair previous(run.previous[0], run.previous[1]), integrator(run.integrator[0], run.integrator[1]);
    StereoPair dry(run.dry[0], run.dry[1]), wet(run.wet[0], run.wet[1]);
    const StereoPair dryStep(run.dryStep[0], run.dryStep[1]), wetStep(run.wetStep[0], run.wetStep[1]);
    const StereoPair leak(0.99999f);
    for (int i = 0; i < count; ++i) {
        // The top 12 bits of the phase select a window entry, and the low 20 bits interpolate
        // toward the next entry, whose index wraps with hannSize − 1.
        const uint32_t h0 = ph >> 20;
        const float ha = hann[h0], hb = hann[(h0 + 1) & (filter_tables::hannSize - 1)];
        const float h = ha + (hb - ha) * (static_cast<float>(ph & 0xFFFFFu) * (1.0f / 1048576.0f));
        // Window × length plus one frame (2^18), so the delay is never below one frame; e.g. a
        // window of 0.5 and a length of 952.5 frames give about 477.25 frames.
        const Delay delay = static_cast<Delay>(h * static_cast<float>(length)) + (Delay{1} << 18);
        // moved is the delay's change since the last frame, in 18-bit units; doppler = 1 /
        // (|moved| in frames + 1), so a delay moving half a frame per frame gives 1 / 1.5 ≈ 0.667.
        const Delay moved = delay - previousDelay;
        const float doppler =
            1.0f / (static_cast<float>(moved < 0 ? -moved : moved) * inverseFraction18 + 1.0f);
        previousDelay = delay;
        // As in Delay, index w + n is n frames back; lagrange takes four consecutive entries from
        // there with the fraction t.
        const int32_t b = static_cast<int32_t>((w + (delay >> 18)) & lineMask);
        const StereoPair t(static_cast<float>(delay & 0x3FFFF) * inverseFraction18);
        const StereoPair s =
            lagrange(StereoPair::load(buffer + 2 * b), StereoPair::load(buffer + 2 * ((b + 1) & lineMask)),
                     StereoPair::load(buffer + 2 * ((b + 2) & lineMask)),
                     StereoPair::load(buffer + 2 * ((b + 3) & lineMask)), t);
        // previous carries across steps through run, so a step's first frame is differenced
        // against the last read of the step before.
        const StereoPair diff = s - previous;
        previous = s;
        const StereoPair in = StereoPair::load(x + 2 * i);
        // A leak of 0.99999 per frame bounds the integral: a constant input c settles at c / (1 −
        // 0.99999) = 100000 × c instead of growing without end.
        integrator = integrator * leak + in;
        integrator.store(buffer + 2 * w);
        (diff * StereoPair(doppler) * wet + in * dry).store(x + 2 * i);
        dry += dryStep;
        wet += wetStep;
        // The increment steps before the phase advances, so a step's first frame moves by
        // increment + incrementStep and its last by increment + count × incrementStep.
        inc += incStep;
        length += lengthStep;
        w = (w - 1) & lineMask;
        ph += inc;
    }
    run.phase = ph;
    run.length = length;
    run.previousDelay = previousDelay;
    run.writeIndex = w;
    run.previous[0] = previous.left();
    run.previous[1] = previous.right();
    run.integrator[0] = integrator.left();
    run.integrator[1] = integrator.right();
    run.dry[0] = dry.left();
    run.dry[1] = dry.right();
    run.wet[0] = wet.left();
    run.wet[1] = wet.right();
}

// Explicit instantiations: filter_loops.h only declares the template, and it is defined here.
template void pmDelaySamples<int32_t>(PmDelayRun& run);
template void pmDelaySamples<int64_t>(PmDelayRun& run);
