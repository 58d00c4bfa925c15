#include "oscillators/analog.h"

#include "core/maths.h"
#include "os/random.h"

#include <algorithm>
#include <cmath>

namespace {

// Row j holds, at tap k, a Hann-windowed sinc low-passed at 0.8 of the Nyquist frequency and sampled at
// k + j/48 - 12: the impulse of an edge that lies (47 - j)/48 of a sample into the frame where its first
// tap is added. Each row sums to about 1.25.
struct StepTable {
    float taps[analogStepRows * analogStepTaps];

    StepTable() {
        const double pi = 3.14159265358979323846;
        const int points = analogStepRows * analogStepTaps;
        for (int n = 0; n < points; ++n) {
            const double x = (n / 48.0 - 12.0) * 0.8 * pi;
            const double sinc = std::fabs(x) <= 1.1920928955078125e-07 ? 1.0 : maths::sin(x) / x;
            const double window = 0.5 - 0.5 * maths::cos(2.0 * pi * n / points + pi / points);
            taps[(n % analogStepRows) * analogStepTaps + n / analogStepRows] =
                static_cast<float>(window * sinc);
        }
    }
};

// Truncates a non-negative value to 32 bits; NaN and negative values give 0, large ones saturate.
uint32_t saturateToU32(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(x);
}

// x limited to 0..1 in the form the renders use throughout.
float limitUnit(float x) {
    return (std::fabs(x) + 1.0f - std::fabs(x - 1.0f)) * 0.5f;
}

constexpr double phaseUnits = 4294967296.0; // 2^32: one period

// The running values of a run of frames, and the steps it adds (count, heights, next taps).
struct RunState {
    float y, gainLeft, gainRight;
};
struct RunSteps {
    int count;
    const float* amplitude;
    const float* const* row;
};

// The frames of one run: the leaky integrator (with the double saw's slope) plus every queued step's
// taps, through the ramped gains. Count is the number of steps, or -1 for any number (steps.count).
// The steps' heights and tap pointers are read into locals once: out may point anywhere, so they would
// otherwise be read again after every store.
template <bool DoubleSaw, bool Adding, int Count>
void runFrames(float* out, uint32_t run, float slope, float stepLeft, float stepRight, const RunSteps& steps,
               RunState& r) {
    constexpr int most = Count >= 0 ? (Count > 0 ? Count : 1) : analogMaxSteps;
    const int count = Count >= 0 ? Count : steps.count;
    float amplitude[most];
    const float* row[most];
    for (int j = 0; j < count; ++j) {
        amplitude[j] = steps.amplitude[j];
        row[j] = steps.row[j];
    }
    float y = r.y, gainLeft = r.gainLeft, gainRight = r.gainRight;
    for (uint32_t i = 0; i < run; ++i) {
        gainLeft += stepLeft;
        gainRight += stepRight;
        y *= 0.999f;
        if constexpr (DoubleSaw) y += slope;
        for (int j = 0; j < count; ++j) y += amplitude[j] * row[j][i];
        if constexpr (Adding) {
            out[2 * i] += gainLeft * y;
            out[2 * i + 1] += gainRight * y;
        } else {
            out[2 * i] = gainLeft * y;
            out[2 * i + 1] = gainRight * y;
        }
    }
    r = {y, gainLeft, gainRight};
}

template <bool DoubleSaw, bool Adding>
int renderAnalog(AnalogState& s, const AnalogControls& c, int& tableState, float& drift, const float* mod,
                 float* stereo, int frames) {
    if (frames <= 0) return 0;
    const float* ampRow = mod;
    const float* panRow = mod + 16;
    const float* morphRow = mod + 48;
    const float* pitchRow = mod + 64;
    const float* unstableRow = mod + 112;

    uint32_t e = analogMinIncrement; // phase increment per frame
    uint32_t d = 0x80000000u;        // segment that follows the next edge of the upper level
    float slope = 0.0f;              // the double saw's constant fall per frame
    float stepLeft = 0.0f;
    float stepRight = 0.0f;

    int done = 0;
    int runs = 0;
    int controlLeft = 0;
    int controlIndex = 0;
    while (done < frames) {
        if (controlLeft == 0) {
            // Control step: one value of each row, at the call's first frame and every 32 frames after.
            const int k = controlIndex < 15 ? controlIndex : 15;
            ++controlIndex;
            controlLeft = 32;

            const float u = unstableRow[k] * 12.0f / 64.0f + c.unstable;
            drift += (static_cast<float>(os::rand()) * u * (2.0f / 32767.0f) - u - drift) * c.unstableSpeed;

            const float pitch = 12.0f * c.octaves + pitchRow[k] + c.semitones + 0.01f * c.detune + drift;
            const float hz = std::min(maths::pow(1.0594631f, pitch) * 8.175799f, 18000.0f);
            float f = hz / c.sampleRate; // cycles per frame
            const double units = static_cast<double>(f) * phaseUnits;
            // The edge arithmetic divides by e, so a very slow (or undefined) pitch plays at the
            // smallest increment; a pitch at or above half the sample rate (possible below 36 kHz)
            // plays just under it, so that both segments of a period stay longer than one frame.
            if (!(units >= analogMinIncrement)) {
                e = analogMinIncrement;
                f = static_cast<float>(e / phaseUnits);
            } else if (units >= analogMaxIncrement) {
                e = analogMaxIncrement;
                f = static_cast<float>(e / phaseUnits);
            } else {
                e = static_cast<uint32_t>(units);
            }
            slope = -2.49f * f;

            // Width: both segments, d and 2^32 - d, stay longer than one increment.
            const float w = limitUnit(morphRow[k] / 127.0f + c.morph);
            const uint32_t bracket = 0xFFFFFFFDu - 2u * e; // 2^32 - 3 - 2e
            d = e + 1u + std::min(saturateToU32(w * static_cast<float>(bracket)), bracket);

            const float p = limitUnit(panRow[k] * 0.01f + c.pan);
            const float a = (ampRow[k] * 0.01f + c.amplitude) * c.keyGain;
            const float left = (1.0f - p) * (2.0f - std::fabs(1.0f - p)) * a;
            const float right = p * (2.0f - std::fabs(p)) * a;

            if (tableState == 0) {
                // Restart the edge sequence: the first edge lies half a frame into this frame.
                buildStepTable();
                tableState = 1;
                s.polarity = 1;
                s.nextEdge = d;
                s.phase = d - e / 2u;
                const float height = 1.0f - static_cast<float>(d / phaseUnits);
                if (s.pushEdge(e, height, d) && DoubleSaw) {
                    s.stepAmplitude[s.stepCount - 1] = std::fabs(s.stepAmplitude[s.stepCount - 1]);
                }
                s.gainLeft = left;
                s.gainRight = right;
                stepLeft = 0.0f;
                stepRight = 0.0f;
            } else {
                stepLeft = (left - s.gainLeft) / 32.0f;
                stepRight = (right - s.gainRight) / 32.0f;
            }
        }
        if (runs == analogMaxRuns) break;
        ++runs;

        // A run ends at the control step, the end of the call, the coming edge or the oldest step's end,
        // so the frame loop never tests for any of them.
        uint32_t run = static_cast<uint32_t>(std::min(controlLeft, frames - done));
        const uint32_t m = (s.nextEdge - s.phase) / e; // whole frames before the edge
        if (m < run) run = m;
        if (s.stepCount > 0 && static_cast<uint32_t>(s.tapsLeft[0]) < run) {
            run = static_cast<uint32_t>(s.tapsLeft[0]);
        }

        RunState r{s.integrator, s.gainLeft, s.gainRight};
        const RunSteps steps{s.stepCount, s.stepAmplitude, s.stepRow};
        float* out = stereo + 2 * done;
        // The common step counts get loops of their own, which keep the steps in registers.
        switch (steps.count) {
        case 0: runFrames<DoubleSaw, Adding, 0>(out, run, slope, stepLeft, stepRight, steps, r); break;
        case 1: runFrames<DoubleSaw, Adding, 1>(out, run, slope, stepLeft, stepRight, steps, r); break;
        case 2: runFrames<DoubleSaw, Adding, 2>(out, run, slope, stepLeft, stepRight, steps, r); break;
        default: runFrames<DoubleSaw, Adding, -1>(out, run, slope, stepLeft, stepRight, steps, r); break;
        }
        s.integrator = r.y;
        s.gainLeft = r.gainLeft;
        s.gainRight = r.gainRight;
        for (int j = 0; j < steps.count; ++j) {
            s.stepRow[j] += run;
            s.tapsLeft[j] -= static_cast<int>(run);
        }
        s.phase += run * e;
        s.dropFinishedSteps();
        if (run == m && s.pushEdge(e, 1.0f, d) && DoubleSaw) {
            s.stepAmplitude[s.stepCount - 1] = std::fabs(s.stepAmplitude[s.stepCount - 1]);
        }
        done += static_cast<int>(run);
        controlLeft -= static_cast<int>(run);
    }
    if constexpr (!Adding) {
        // Frames a call could not render are silent, never left over from an earlier block.
        std::fill(stereo + 2 * done, stereo + 2 * frames, 0.0f);
    }
    return done;
}

} // namespace

const float* analogStepTable() {
    // A function-local static: built once by the first caller; later callers only check its guard.
    static const StepTable table;
    return table.taps;
}

void buildStepTable() {
    analogStepTable();
}

void AnalogState::startNote() {
    stepCount = 0;
    integrator = 0.0f;
    spare = 0;
}

bool AnalogState::pushEdge(uint32_t e, float h, uint32_t d) {
    if (stepCount == analogMaxSteps) {
        // The queue is full: the oldest step ends before its time.
        tapsLeft[0] = 0;
        for (int j = 1; j < stepCount; ++j) {
            stepRow[j - 1] = stepRow[j];
            tapsLeft[j - 1] = tapsLeft[j];
            stepAmplitude[j - 1] = stepAmplitude[j];
        }
        --stepCount;
    }
    if (e < analogMinIncrement) e = analogMinIncrement;
    const uint32_t dist = nextEdge - phase;
    if (dist >= e) return false; // the edge is not within the next frame

    // The edge's position within the frame in 48ths; an edge in the last 4096 phase units before the
    // next frame would give 48 and takes the last row instead.
    const uint32_t q = std::min((dist / 4096u) * 48u / (e / 4096u), uint32_t{analogStepRows - 1});
    stepRow[stepCount] = analogStepTable() + (analogStepRows - 1 - q) * analogStepTaps;
    tapsLeft[stepCount] = analogStepTaps;

    phase -= nextEdge; // the phase now counts from this edge
    if (polarity == 1) {
        polarity = 0;
    } else {
        polarity = 1;
        h = -h;
        d = 0u - d; // 2^32 - d
    }
    stepAmplitude[stepCount] = h;
    ++stepCount;
    nextEdge = d;
    return true;
}

void AnalogState::dropFinishedSteps() {
    int finished = 0;
    while (finished < stepCount && tapsLeft[finished] <= 0) ++finished;
    if (finished == 0) return;
    for (int j = finished; j < stepCount; ++j) {
        stepRow[j - finished] = stepRow[j];
        tapsLeft[j - finished] = tapsLeft[j];
        stepAmplitude[j - finished] = stepAmplitude[j];
    }
    stepCount -= finished;
}

int renderAnalogPwmWrite(AnalogState& state, const AnalogControls& controls, int& tableState, float& drift,
                         const float* mod, float* stereo, int frames) {
    return renderAnalog<false, false>(state, controls, tableState, drift, mod, stereo, frames);
}

int renderAnalogPwmAdd(AnalogState& state, const AnalogControls& controls, int& tableState, float& drift,
                       const float* mod, float* stereo, int frames) {
    return renderAnalog<false, true>(state, controls, tableState, drift, mod, stereo, frames);
}

int renderAnalogDoubleSawWrite(AnalogState& state, const AnalogControls& controls, int& tableState,
                               float& drift, const float* mod, float* stereo, int frames) {
    return renderAnalog<true, false>(state, controls, tableState, drift, mod, stereo, frames);
}

int renderAnalogDoubleSawAdd(AnalogState& state, const AnalogControls& controls, int& tableState,
                             float& drift, const float* mod, float* stereo, int frames) {
    return renderAnalog<true, true>(state, controls, tableState, drift, mod, stereo, frames);
}
