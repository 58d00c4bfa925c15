// The StringModel kind: two plucked strings, each a feedback delay line (line 0 plays left, line 1
// right), detuned against each other by the spread, coupled through their mean, low-pass filtered in
// the loop and heard through a pick-up tap that colours the sound like a comb.
//
// Per control step of 32 frames the loop filter, both delays and both pick-up positions are computed
// once; the delays and pick-ups glide to their new values over the step. The first step after a note
// start (or a change of kind) excites the strings: both lines are cleared and the stretch just behind
// the write position, one period long, is filled with a short decaying burst.
#include "oscillators/string_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "core/maths.h"
#include "os/random.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"

namespace {

// Excitations made so far by each form, over every oscillator of the process; a form's excitation is
// positive when its count is even, so successive plucks alternate in sign.
std::atomic<uint32_t> excitationsAdding{0};
std::atomic<uint32_t> excitationsWriting{0};

constexpr float fixedOne = 65536.0f; // one sample in the 16-bit fraction format
constexpr uint32_t fractionMask = 0xffffu;

// A non-negative sample count in 16-bit fixed point; NaN and negative values give 0, large ones
// saturate.
uint32_t toFixed(float samples) {
    if (!(samples > 0.0f)) return 0;
    if (samples >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(samples);
}

// A state that went tiny (denormal range) or non-finite restarts from 0.
float flushState(float s) {
    return std::isfinite(s) && std::fabs(s) > 1e-15f ? s : 0.0f;
}

// The delay tap of a line: 4-point third-order Lagrange interpolation, period (16 fraction bits)
// samples behind the write position w; x1 is the sample at the whole delay, x2 one further.
inline float delayTap(const float* line, uint32_t w, uint32_t period) {
    const uint32_t p = w - (period >> stringFractionBits);
    const float f = static_cast<float>(period & fractionMask) * (1.0f / fixedOne);
    const float x0 = line[(p + 1u) & stringLineMask];
    const float x1 = line[p & stringLineMask];
    const float x2 = line[(p - 1u) & stringLineMask];
    const float x3 = line[(p - 2u) & stringLineMask];
    return ((((x1 - x2) * 0.5f + (x3 - x0) * (1.0f / 6.0f)) * f + ((x2 + x0) * 0.5f - x1)) * f +
            (x2 - x0 * (1.0f / 3.0f) - x1 * 0.5f - x3 * (1.0f / 6.0f))) *
               f +
           x1;
}

// The pick-up tap of a line: linear interpolation, pickup (16 fraction bits) samples behind w.
inline float pickupTap(const float* line, uint32_t w, uint32_t pickup) {
    const uint32_t p = w - (pickup >> stringFractionBits);
    const float g = static_cast<float>(pickup & fractionMask) * (1.0f / fixedOne);
    const float q0 = line[p & stringLineMask];
    const float q1 = line[(p - 1u) & stringLineMask];
    return q0 + (q1 - q0) * g;
}

template <bool Add>
void renderString(Oscillator& o, float sampleRate, const OscillatorShared& block, const float* mod,
                  float* stereo, int frames) {
    if (frames <= 0) return;
    const float* harmRow = mod + oscModHarm * oscModRowValues;
    const float* morphRow = mod + oscModMorph * oscModRowValues;
    const float* spreadRow = mod + oscModSpread * oscModRowValues;
    float* line0 = o.stringLines.get();
    if (line0 == nullptr) {
        // No lines yet (the kind was selected a moment ago): silence, the state kept for the excitation.
        if (!Add) std::memset(stereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        return;
    }
    float* line1 = line0 + stringLineLength;

    for (int start = 0, step = 0; start < frames; start += oscControlFrames, ++step) {
        const int k = std::min(step, oscModRowValues - 1);
        const int count = std::min(oscControlFrames, frames - start);

        // Loop low-pass, from the harmonics row and the low-pass setting. A non-finite cutoff (from a
        // broken modulation row) leaves the loop open instead of filling the lines with NaN.
        const float cutoff = oscLimit((harmRow[k] / 127.0f + block.stringLowPass) * 22000.0f, 1.0f, 22000.0f);
        float coef = oscLimit(1.0f - maths::exp(-6.2831853f * cutoff / sampleRate), 0.0001f, 0.9999f);
        if (std::isnan(coef)) coef = 0.9999f;

        // Delay and pick-up of each line, line 0 detuned up by the spread and line 1 down.
        int32_t periodStep[2];
        int32_t pickupStep[2];
        for (int s = 0; s < 2; ++s) {
            Oscillator::stepDrift(o.drift[s], block, mod, k);
            const float pitch = Oscillator::controlPitch(block, mod, k) +
                                (block.stringSpread + spreadRow[k]) * o.stringSign[s] * 0.01f + o.drift[s];
            const float hz = Oscillator::pitchToFrequency(pitch);
            const uint32_t period =
                toFixed(oscLimit(sampleRate / oscLimit(hz, 1.0f, 21000.0f), 0.5f, 8192.0f) * fixedOne);
            const uint32_t pickup =
                toFixed(static_cast<float>(period) *
                        oscLimit(morphRow[k] / 127.0f + block.stringPickUp, 0.01f, 0.99f));
            if (o.tableState == Oscillator::tableRestarted) {
                o.stringPeriod[s] = period;
                o.stringPickup[s] = pickup;
                periodStep[s] = 0;
                pickupStep[s] = 0;
            } else {
                // Both glide to their new values within the step (signed, rounded toward zero).
                periodStep[s] = static_cast<int32_t>(period - o.stringPeriod[s]) / oscControlFrames;
                pickupStep[s] = static_cast<int32_t>(pickup - o.stringPickup[s]) / oscControlFrames;
            }
        }

        float left = 0.0f;
        float right = 0.0f;
        Oscillator::panGains(Oscillator::controlPan(block, mod, k), o.controlAmplitude(block, mod, k), left,
                             right);
        float gainStepLeft = 0.0f;
        float gainStepRight = 0.0f;
        if (o.tableState == Oscillator::tableRestarted) {
            // The excitation. The loop filters keep their state on purpose.
            o.tableState = Oscillator::tableRunning;
            o.stringWriteIndex = 0;
            std::memset(line0, 0, sizeof(float) * 2 * stringLineLength);
            std::atomic<uint32_t>& counter = Add ? excitationsAdding : excitationsWriting;
            const float sign = (counter.fetch_add(1, std::memory_order_relaxed) & 1u) ? -2.0f : 2.0f;
            for (int s = 0; s < 2; ++s) {
                // A smoothed rise under a decaying envelope, written into the period just behind the
                // write position, where the delay tap reads first.
                float* line = line0 + s * stringLineLength;
                const uint32_t n = o.stringPeriod[s] >> stringFractionBits;
                float y1 = 0.0f;
                float y2 = 0.0f;
                float a = sign;
                for (uint32_t j = 0; j < n; ++j) {
                    y1 += (2.0f - y1) * 0.3f;
                    y2 += (y1 - y2) * 0.25f;
                    line[(j - n) & stringLineMask] = a * y2;
                    a *= 0.9f;
                }
            }
            o.stringGainLeft = left;
            o.stringGainRight = right;
        } else {
            gainStepLeft = (left - o.stringGainLeft) / static_cast<float>(oscControlFrames);
            gainStepRight = (right - o.stringGainRight) / static_cast<float>(oscControlFrames);
        }

        const float crossTalk = block.stringCrossTalk;
        const float keep = 1.0f - crossTalk;
        const float feedback = 1.0f - block.stringDamp;
        float loop0 = flushState(o.stringLoop[0]);
        float loop1 = flushState(o.stringLoop[1]);
        float gainLeft = o.stringGainLeft;
        float gainRight = o.stringGainRight;
        uint32_t period0 = o.stringPeriod[0];
        uint32_t period1 = o.stringPeriod[1];
        uint32_t pickup0 = o.stringPickup[0];
        uint32_t pickup1 = o.stringPickup[1];
        uint32_t w = o.stringWriteIndex;
        float* out = stereo + 2 * start;

        for (int i = 0; i < count; ++i, ++w) {
            gainLeft += gainStepLeft;
            gainRight += gainStepRight;
            period0 += static_cast<uint32_t>(periodStep[0]);
            pickup0 += static_cast<uint32_t>(pickupStep[0]);
            period1 += static_cast<uint32_t>(periodStep[1]);
            pickup1 += static_cast<uint32_t>(pickupStep[1]);
            const float y0 = delayTap(line0, w, period0);
            const float heard0 = y0 - pickupTap(line0, w, pickup0);
            const float y1 = delayTap(line1, w, period1);
            const float heard1 = y1 - pickupTap(line1, w, pickup1);

            // Coupling through the mean of both strings, then the loop low-pass and the damping.
            const float mean = (y0 + y1) * 0.5f;
            loop0 += (keep * y0 + crossTalk * mean - loop0) * coef;
            loop1 += (keep * y1 + crossTalk * mean - loop1) * coef;
            line0[w & stringLineMask] = feedback * loop0;
            line1[w & stringLineMask] = feedback * loop1;

            if constexpr (Add) {
                out[2 * i] += heard0 * gainLeft;
                out[2 * i + 1] += heard1 * gainRight;
            } else {
                out[2 * i] = heard0 * gainLeft;
                out[2 * i + 1] = heard1 * gainRight;
            }
        }
        o.stringLoop[0] = loop0;
        o.stringLoop[1] = loop1;
        o.stringGainLeft = gainLeft;
        o.stringGainRight = gainRight;
        o.stringPeriod[0] = period0;
        o.stringPeriod[1] = period1;
        o.stringPickup[0] = pickup0;
        o.stringPickup[1] = pickup1;
        o.stringWriteIndex = w;
    }
}

} // namespace

StringLineStorage::~StringLineStorage() {
    delete[] lines.load(std::memory_order_relaxed);
}

StringLineStorage::StringLineStorage(const StringLineStorage& other) {
    *this = other;
}

StringLineStorage& StringLineStorage::operator=(const StringLineStorage& other) {
    if (this == &other) return *this;
    float* copy = nullptr;
    if (const float* source = other.get()) {
        copy = new float[2 * stringLineLength];
        std::memcpy(copy, source, sizeof(float) * 2 * stringLineLength);
    }
    delete[] lines.exchange(copy, std::memory_order_acq_rel);
    return *this;
}

bool StringLineStorage::allocate() {
    if (get() != nullptr) return true;
    float* fresh = new (std::nothrow) float[2 * stringLineLength]();
    if (fresh == nullptr) return false;
    // Two parameter threads (host and editor) may race here: the first to publish wins.
    float* expected = nullptr;
    if (!lines.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete[] fresh;
    return true;
}

void initStringState(Oscillator& o) {
    os::randSkip(stringConstructionDraws);
    o.stringWriteIndex = 0;
    o.stringPeriod[0] = o.stringPickup[0] = 256u << stringFractionBits;
    o.stringPeriod[1] = o.stringPickup[1] = 257u << stringFractionBits;
    o.stringLoop[0] = o.stringLoop[1] = 0.0f;
    o.stringGainLeft = 0.0f;
    o.stringGainRight = 0.0f;
}

uint32_t stringExcitationCount(bool adding) {
    return (adding ? excitationsAdding : excitationsWriting).load(std::memory_order_relaxed);
}

void Oscillator::renderStringAdd(float sampleRate, const OscillatorShared& block, const float* mod,
                                 float* stereo, int frames) {
    renderString<true>(*this, sampleRate, block, mod, stereo, frames);
}

void Oscillator::renderStringWrite(float sampleRate, const OscillatorShared& block, const float* mod,
                                   float* stereo, int frames) {
    renderString<false>(*this, sampleRate, block, mod, stereo, frames);
}
