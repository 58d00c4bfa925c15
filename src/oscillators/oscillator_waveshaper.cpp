// The WaveShaper kind: the kernels that play the block's morph tables with up to 16 unison copies.
//
// One kernel per copy count (1..16) and form (adding or writing), each with its copy loops unrolled.
// A call runs in control steps of 32 frames, the first at the call's first frame: the step computes new
// increments, gains and (outside a crossfade) the table to play, then renders its frames either steady
// (one table) or as a crossfade (two tables read at the same phases, mixed by a smoothstep of the fade
// amount). Copy values live in a padded, aligned working set during the call, so the SSE2 loops can run
// four copies per vector (lanes beyond the copy count carry zero gains and add exact zeros); those
// loops read each point with its successor as one pair from copies of the tables that repeat the first
// point after the last. A single copy runs the scalar loops, which need no table copies.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/numeric.h"
#include "engine/synth_engine.h"
#include "os/random.h"
#include "oscillators/morph_table.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/waveshaper_kernel.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define BRUME_WAVESHAPER_SSE2 1
#include <emmintrin.h>
#else
#define BRUME_WAVESHAPER_SSE2 0
#endif

namespace {

// A table holds one period of 512 points; the top 9 bits of a phase index it, the low 23 bits are the
// fraction between two points.
constexpr uint32_t tableMask = MorphTable::audioSize - 1;
constexpr int indexShift = 23;
constexpr uint32_t fractionMask = 0x7FFFFF;
constexpr float fractionScale = 1.0f / 8388608.0f; // 2^-23

// The band limit never lies above 21 kHz, nor above half the sample rate.
constexpr float maxCutoffHz = 21000.0f;
// Fundamentals below this many cycles per frame play level 0, as do those at or above the cutoff.
constexpr float minFrequency = 1.0f / 8388608.0f; // 2^-23
// A crossfade ends once its amount passes this.
constexpr float fadeEnd = 0.9999f;
// Fade steps: a change of band limit, a change of morph position only, the same indices (a table
// rebuilt elsewhere).
constexpr float fadeStepLevel = 1.0f / 128.0f;
constexpr float fadeStepPosition = 1.0f / 48.0f;
constexpr float fadeStepSame = 0.001f;

// The running values of the copies during one call, padded to 16 lanes. Lanes from the copy count on
// hold zeros, so they read table point 0 and add 0 * value.
struct alignas(16) Copies {
    uint32_t phase[oscMaxCopies];
    uint32_t increment[oscMaxCopies];
    int32_t incrementStep[oscMaxCopies];
    float gainLeft[oscMaxCopies];
    float gainRight[oscMaxCopies];
    float stepLeft[oscMaxCopies];
    float stepRight[oscMaxCopies];
};

template <int N> void loadCopies(const Oscillator& o, Copies& c) {
    for (int i = 0; i < oscMaxCopies; ++i) {
        const bool used = i < N;
        c.phase[i] = used ? o.phase[i] : 0u;
        c.increment[i] = used ? o.increment[i] : 0u;
        c.incrementStep[i] = 0;
        c.gainLeft[i] = used ? o.gainLeft[i] : 0.0f;
        c.gainRight[i] = used ? o.gainRight[i] : 0.0f;
        c.stepLeft[i] = 0.0f;
        c.stepRight[i] = 0.0f;
    }
}

template <int N> void storeCopies(const Copies& c, Oscillator& o) {
    for (int i = 0; i < N; ++i) {
        o.phase[i] = c.phase[i];
        o.increment[i] = c.increment[i];
        o.gainLeft[i] = c.gainLeft[i];
        o.gainRight[i] = c.gainRight[i];
    }
}

// The phase step of a frequency in cycles per frame: f * 2^32 truncated to 64 bits and kept modulo 2^32
// (a frequency at or above the sample rate wraps). NaN gives 0; values beyond 64 bits saturate.
uint32_t phaseIncrement(float cyclesPerFrame) {
    const float units = cyclesPerFrame * 4294967296.0f;
    if (!(units == units)) return 0u;
    if (units >= 9223372036854775808.0f) return 0xFFFFFFFFu;
    if (units <= -9223372036854775808.0f) return 0u;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(units)));
}

// The highest harmonic of f below the cutoff (both in cycles per frame), 0..255: level L satisfies
// L f < cutoff <= (L + 1) f up to a tolerance of 1e-4. A fundamental below 2^-23, at or above the
// cutoff, or undefined gives 0 (silence). The result is limited after the conversion, so no value of
// f or the cutoff can index outside the tables.
int bandLimitLevel(float f, float cutoff) {
    float headroom = 0.0f;
    if (f >= minFrequency && f < cutoff) headroom = std::min((cutoff - f) / f, 255.0f);
    const int level = saturateToInt(headroom + 1024.9999f) - 1024;
    return std::clamp(level, 0, MorphTable::levelCount - 1);
}

// x limited to 0..1 in the renders' branch-free form (|x| + 1 - |x - 1|) / 2 (as oscLimit(x, 0, 1)).
inline float limitUnit(float x) {
    return (std::fabs(x) + 1.0f - std::fabs(x - 1.0f)) * 0.5f;
}

// The morph position 0..63 of a position value 0..1 (limited before and after the conversion).
int morphPosition(float morph) {
    const int position = saturateToInt(63.0f * limitUnit(morph));
    return std::clamp(position, 0, MorphTable::positionCount - 1);
}

// Frames a crossfade may render before its end is checked: up to the frame whose amount first passes
// the end (at least one, at most 1024).
int fadeRunLength(float amount, float step) {
    const float runs = std::floor((1.0f - amount) / step);
    if (!(runs >= 0.0f)) return 1;
    if (runs >= 1023.0f) return 1024;
    return static_cast<int>(runs) + 1;
}

// The crossfade's smoothstep weight of the target table.
inline float fadeWeight(float x) {
    return (3.0f - 2.0f * x) * x * x;
}

// The scalar loops: the straightforward form, copy after copy. Also the reference for the SSE2 loops.
struct PortableLoops {
    static constexpr bool pairs = false;

    // One copy's interpolated read at its phase, then its phase and increment steps.
    static inline float read(Copies& c, int i, const float* table) {
        const uint32_t p = c.phase[i];
        const uint32_t j = p >> indexShift;
        const float fraction = static_cast<float>(static_cast<int32_t>(p & fractionMask)) * fractionScale;
        const float a = table[j];
        return a + (table[(j + 1) & tableMask] - a) * fraction;
    }
    static inline void advance(Copies& c, int i) {
        c.phase[i] += c.increment[i];
        c.increment[i] += static_cast<uint32_t>(c.incrementStep[i]);
    }

    template <int N, bool Add> static void steady(Copies& c, const float* table, float* out, int frames) {
        for (int f = 0; f < frames; ++f) {
            float left = 0.0f;
            float right = 0.0f;
            for (int i = 0; i < N; ++i) {
                c.gainLeft[i] += c.stepLeft[i];
                c.gainRight[i] += c.stepRight[i];
                const float v = read(c, i, table);
                advance(c, i);
                left += v * c.gainLeft[i];
                right += v * c.gainRight[i];
            }
            if constexpr (Add) {
                out[2 * f] += left;
                out[2 * f + 1] += right;
            } else {
                out[2 * f] = left;
                out[2 * f + 1] = right;
            }
        }
    }

    template <int N, bool Add>
    static void fade(Copies& c, const float* from, const float* to, float* out, int frames, float& amount,
                     float step) {
        for (int f = 0; f < frames; ++f) {
            float fromLeft = 0.0f, fromRight = 0.0f, toLeft = 0.0f, toRight = 0.0f;
            for (int i = 0; i < N; ++i) {
                c.gainLeft[i] += c.stepLeft[i];
                c.gainRight[i] += c.stepRight[i];
                const float a = read(c, i, from);
                const float b = read(c, i, to);
                advance(c, i);
                fromLeft += a * c.gainLeft[i];
                fromRight += a * c.gainRight[i];
                toLeft += b * c.gainLeft[i];
                toRight += b * c.gainRight[i];
            }
            const float s = fadeWeight(amount);
            const float left = fromLeft + (toLeft - fromLeft) * s;
            const float right = fromRight + (toRight - fromRight) * s;
            amount += step;
            if constexpr (Add) {
                out[2 * f] += left;
                out[2 * f + 1] += right;
            } else {
                out[2 * f] = left;
                out[2 * f + 1] = right;
            }
        }
    }
};

#if BRUME_WAVESHAPER_SSE2

// The SSE2 loops: four copies per vector, each lane computing exactly what the scalar loops compute for
// its copy. A run (at most one control step) is rendered one group of four copies at a time, so a
// group's values stay in registers; its products are summed lane-wise into per-frame accumulators in
// group order, and each frame's lanes are summed last.
struct Sse2Loops {
    // The loops read point pairs: the tables they get hold the first point again after the last.
    static constexpr bool pairs = true;

    // The 9-bit table indices of four phases sit in the low halves of the 32-bit lanes; each index
    // loads its point and the next one as one pair.
    static inline __m128 read(__m128i phase, __m128 fraction, const float* table) {
        const __m128i j = _mm_srli_epi32(phase, indexShift);
        const __m128 p0 = loadPair(table + _mm_extract_epi16(j, 0));
        const __m128 p1 = loadPair(table + _mm_extract_epi16(j, 2));
        const __m128 p2 = loadPair(table + _mm_extract_epi16(j, 4));
        const __m128 p3 = loadPair(table + _mm_extract_epi16(j, 6));
        const __m128 low = _mm_unpacklo_ps(p0, p1);  // a0 a1 b0 b1
        const __m128 high = _mm_unpacklo_ps(p2, p3); // a2 a3 b2 b3
        const __m128 a = _mm_movelh_ps(low, high);
        const __m128 b = _mm_movehl_ps(high, low);
        return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fraction));
    }
    static inline __m128 loadPair(const float* p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static inline __m128 fraction(__m128i phase) {
        return _mm_mul_ps(
            _mm_cvtepi32_ps(_mm_and_si128(phase, _mm_set1_epi32(static_cast<int>(fractionMask)))),
            _mm_set1_ps(fractionScale));
    }

    // Lanes 0 and 1 of the result: the sums of all four lanes of left and of right.
    static inline __m128 sumPair(__m128 left, __m128 right) {
        const __m128 t = _mm_add_ps(_mm_unpacklo_ps(left, right), _mm_unpackhi_ps(left, right));
        return _mm_add_ps(t, _mm_movehl_ps(t, t));
    }

    // Stores (or adds) lanes 0 and 1 into the frame's two outputs.
    template <bool Add> static inline void storePair(float* out, __m128 pair) {
        if constexpr (Add) pair = _mm_add_ps(pair, loadPair(out));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(pair));
    }

    // The values of one group of four copies.
    struct Group {
        __m128i phase, increment, incrementStep;
        __m128 gainLeft, gainRight, stepLeft, stepRight;

        Group(const Copies& c, int g)
            : phase(_mm_load_si128(reinterpret_cast<const __m128i*>(c.phase + 4 * g))),
              increment(_mm_load_si128(reinterpret_cast<const __m128i*>(c.increment + 4 * g))),
              incrementStep(_mm_load_si128(reinterpret_cast<const __m128i*>(c.incrementStep + 4 * g))),
              gainLeft(_mm_load_ps(c.gainLeft + 4 * g)), gainRight(_mm_load_ps(c.gainRight + 4 * g)),
              stepLeft(_mm_load_ps(c.stepLeft + 4 * g)), stepRight(_mm_load_ps(c.stepRight + 4 * g)) {}
        void store(Copies& c, int g) const {
            _mm_store_si128(reinterpret_cast<__m128i*>(c.phase + 4 * g), phase);
            _mm_store_si128(reinterpret_cast<__m128i*>(c.increment + 4 * g), increment);
            _mm_store_ps(c.gainLeft + 4 * g, gainLeft);
            _mm_store_ps(c.gainRight + 4 * g, gainRight);
        }
        inline void rampGains() {
            gainLeft = _mm_add_ps(gainLeft, stepLeft);
            gainRight = _mm_add_ps(gainRight, stepRight);
        }
        inline void advance() {
            phase = _mm_add_epi32(phase, increment);
            increment = _mm_add_epi32(increment, incrementStep);
        }
    };

    template <int N, bool Add> static void steady(Copies& c, const float* table, float* out, int frames) {
        constexpr int V = (N + 3) / 4;
        __m128 left[oscControlFrames];
        __m128 right[oscControlFrames];
        for (int first = 0; first < frames; first += oscControlFrames) {
            const int count = std::min(oscControlFrames, frames - first);
            for (int g = 0; g < V; ++g) {
                Group s(c, g);
                for (int f = 0; f < count; ++f) {
                    s.rampGains();
                    const __m128 v = read(s.phase, fraction(s.phase), table);
                    s.advance();
                    const __m128 l = _mm_mul_ps(v, s.gainLeft);
                    const __m128 r = _mm_mul_ps(v, s.gainRight);
                    left[f] = g == 0 ? l : _mm_add_ps(left[f], l);
                    right[f] = g == 0 ? r : _mm_add_ps(right[f], r);
                }
                s.store(c, g);
            }
            for (int f = 0; f < count; ++f) storePair<Add>(out + 2 * (first + f), sumPair(left[f], right[f]));
        }
    }

    template <int N, bool Add>
    static void fade(Copies& c, const float* from, const float* to, float* out, int frames, float& amount,
                     float step) {
        constexpr int V = (N + 3) / 4;
        __m128 fromLeft[oscControlFrames], fromRight[oscControlFrames];
        __m128 toLeft[oscControlFrames], toRight[oscControlFrames];
        for (int first = 0; first < frames; first += oscControlFrames) {
            const int count = std::min(oscControlFrames, frames - first);
            for (int g = 0; g < V; ++g) {
                Group s(c, g);
                for (int f = 0; f < count; ++f) {
                    s.rampGains();
                    const __m128 fraction = Sse2Loops::fraction(s.phase);
                    const __m128 a = read(s.phase, fraction, from);
                    const __m128 b = read(s.phase, fraction, to);
                    s.advance();
                    const __m128 al = _mm_mul_ps(a, s.gainLeft), ar = _mm_mul_ps(a, s.gainRight);
                    const __m128 bl = _mm_mul_ps(b, s.gainLeft), br = _mm_mul_ps(b, s.gainRight);
                    fromLeft[f] = g == 0 ? al : _mm_add_ps(fromLeft[f], al);
                    fromRight[f] = g == 0 ? ar : _mm_add_ps(fromRight[f], ar);
                    toLeft[f] = g == 0 ? bl : _mm_add_ps(toLeft[f], bl);
                    toRight[f] = g == 0 ? br : _mm_add_ps(toRight[f], br);
                }
                s.store(c, g);
            }
            for (int f = 0; f < count; ++f) {
                const __m128 fromPair = sumPair(fromLeft[f], fromRight[f]);
                const __m128 toPair = sumPair(toLeft[f], toRight[f]);
                const __m128 weight = _mm_set1_ps(fadeWeight(amount));
                amount += step;
                storePair<Add>(out + 2 * (first + f),
                               _mm_add_ps(fromPair, _mm_mul_ps(_mm_sub_ps(toPair, fromPair), weight)));
            }
        }
    }
};

#else

// Without SSE2 the vector request runs the portable loops.
using Sse2Loops = PortableLoops;

#endif

// Copies of the tables in play with their first point repeated after the last, for loops that read
// point pairs. Two slots suffice: a call plays at most two tables at once (the current one and a
// crossfade target), and a new target is only chosen while one table plays. A call starts empty, so
// tables rebuilt in place between calls are copied afresh.
class PairTables {
public:
    // The padded copy of table, copied into the slot that does not hold keep when not held already.
    const float* get(const float* table, const float* keep) {
        for (Slot& slot : slots) {
            if (slot.source == table) return slot.points;
        }
        Slot& slot = slots[0].source == keep && keep != nullptr ? slots[1] : slots[0];
        std::memcpy(slot.points, table, sizeof(float) * MorphTable::audioSize);
        slot.points[MorphTable::audioSize] = table[0];
        slot.source = table;
        return slot.points;
    }

private:
    struct Slot {
        alignas(16) float points[MorphTable::audioSize + 4];
        const float* source = nullptr;
    };
    Slot slots[2];
};

// The kernel for N copies in the adding or writing form, with the given per-frame loops.
template <int N, bool Add, class Loops>
void waveShaperKernel(Oscillator& o, SynthEngine& engine, OscillatorShared& block, const float* mod,
                      float* out, int frames) {
    if (frames <= 0) return;
    if (o.tableState < Oscillator::tableRestarted || o.tableState > Oscillator::tableCrossfade) {
        o.tableState = Oscillator::tableRestarted;
    }

    // The current and target tables. A restarted oscillator replaces both at its first control step
    // before any frame reads them, so it fetches none here (which would build, and allocate storage
    // for, tables it never plays).
    MorphTable& tables = block.morphTable;
    tables.consumeShapeChange(block);
    const bool restarted = o.tableState == Oscillator::tableRestarted;
    const float* current = restarted ? nullptr : tables.levelTable(block, o.currentPosition, o.currentLevel);
    const float* target = restarted ? nullptr : tables.levelTable(block, o.targetPosition, o.targetLevel);
    // What the loops read: the tables themselves, or their padded copies for loops that read pairs.
    PairTables pairTables;
    auto readable = [&pairTables](const float* table, const float* keep) {
        if constexpr (Loops::pairs)
            return pairTables.get(table, keep);
        else
            return table;
    };
    const float* currentRead = restarted ? nullptr : readable(current, nullptr);
    const float* targetRead = restarted ? nullptr : readable(target, current);

    Copies c;
    loadCopies<N>(o, c);
    const float sampleRate = engine.sampleRate;
    const float cutoffCapHz = std::min(maxCutoffHz, sampleRate * 0.5f);

    int done = 0;
    for (int step = 0; done < frames; ++step) {
        // Control step: value k of every destination row (the rows hold 16 values: one per 32 frames of
        // a segment of at most 512).
        const int k = step < oscModRowValues - 1 ? step : oscModRowValues - 1;

        // Each copy's drift walk (one random draw per copy, in copy order) and its new increment.
        uint32_t newIncrement[N];
        float lastFrequency = 0.0f;
        const float pitch = Oscillator::controlPitch(block, mod, k);
        const float spread = 0.01f * (block.superSpread + mod[oscModSpread * oscModRowValues + k]);
        // The drift walk of Oscillator::stepDrift: toward a random target within +-range semitones.
        const float range = mod[oscModUnstable * oscModRowValues + k] * 12.0f / 64.0f + block.unstable;
        const float speed = block.unstableSpeed;
        for (int i = 0; i < N; ++i) {
            const float r = static_cast<float>(os::rand()) * (2.0f / static_cast<float>(os::RAND_MAXIMUM));
            o.drift[i] += (r * range - range - o.drift[i]) * speed;
            const float f =
                Oscillator::pitchToFrequency(pitch + spread * o.detuneFactor[i] + o.drift[i]) / sampleRate;
            newIncrement[i] = phaseIncrement(f);
            lastFrequency = f;
        }

        // The table: one band limit for all copies, from the last copy's frequency. A running crossfade
        // keeps its target.
        if (o.tableState != Oscillator::tableCrossfade) {
            const float harmonicsHz =
                Oscillator::pitchToFrequency(block.harmonics + mod[oscModHarm * oscModRowValues + k]);
            const float cutoff = std::min(harmonicsHz, cutoffCapHz) / sampleRate;
            o.targetLevel = bandLimitLevel(lastFrequency, cutoff);
            o.targetPosition =
                morphPosition(mod[oscModMorph * oscModRowValues + k] / 127.0f + block.shapeMorph);
            target = tables.levelTable(block, o.targetPosition, o.targetLevel);
            targetRead = readable(target, current);
        }

        // Each copy's gains: its pan moved by the width times its pan factor.
        float newLeft[N];
        float newRight[N];
        const float amplitude = o.controlAmplitude(block, mod, k);
        const float panCentre = mod[oscModPan * oscModRowValues + k] * 0.01f + block.pan;
        const float width = mod[oscModWide * oscModRowValues + k] / 127.0f + block.superWide;
        for (int i = 0; i < N; ++i) {
            const float pan = limitUnit(panCentre + width * o.panFactor[i]);
            newLeft[i] = (1.0f - pan) * (2.0f - std::fabs(1.0f - pan)) * amplitude;
            newRight[i] = pan * (2.0f - std::fabs(pan)) * amplitude;
        }

        // A restarted oscillator takes its values and its table at once; otherwise they ramp across the
        // step.
        if (o.tableState == Oscillator::tableRestarted) {
            o.tableState = Oscillator::tableRunning;
            for (int i = 0; i < N; ++i) {
                c.increment[i] = newIncrement[i];
                c.gainLeft[i] = newLeft[i];
                c.gainRight[i] = newRight[i];
            }
            o.currentLevel = o.targetLevel;
            o.currentPosition = o.targetPosition;
            current = target;
            currentRead = targetRead;
        }
        for (int i = 0; i < N; ++i) {
            c.incrementStep[i] = static_cast<int32_t>(newIncrement[i] - c.increment[i]) / oscControlFrames;
            c.stepLeft[i] = (newLeft[i] - c.gainLeft[i]) * 0.03125f;
            c.stepRight[i] = (newRight[i] - c.gainRight[i]) * 0.03125f;
        }

        // A new table starts a crossfade: short for a new band limit, longer for a new position only.
        if (o.tableState == Oscillator::tableRunning && target != current) {
            if (o.targetLevel != o.currentLevel)
                o.fadeStep = fadeStepLevel;
            else if (o.targetPosition != o.currentPosition)
                o.fadeStep = fadeStepPosition;
            else
                o.fadeStep = fadeStepSame;
            o.fadeAmount = o.fadeStep;
            o.tableState = Oscillator::tableCrossfade;
        }

        const int end = std::min(done + oscControlFrames, frames);
        while (done < end) {
            if (o.tableState == Oscillator::tableCrossfade) {
                const int run = std::min(end - done, fadeRunLength(o.fadeAmount, o.fadeStep));
                Loops::template fade<N, Add>(c, currentRead, targetRead, out + 2 * done, run, o.fadeAmount,
                                             o.fadeStep);
                done += run;
                if (o.fadeAmount > fadeEnd) {
                    o.currentLevel = o.targetLevel;
                    o.currentPosition = o.targetPosition;
                    current = target;
                    currentRead = targetRead;
                    o.tableState = Oscillator::tableRunning;
                }
            } else {
                Loops::template steady<N, Add>(c, currentRead, out + 2 * done, end - done);
                done = end;
            }
        }
    }
    storeCopies<N>(c, o);
}

using Kernel = void (*)(Oscillator&, SynthEngine&, OscillatorShared&, const float*, float*, int);

// The 16 kernels of one form and loop build, indexed by copy count - 1.
// Copy counts below this run the scalar loops even where the vector loops were asked for: with fewer
// copies than lanes the vector loops waste their lanes and copy the tables for nothing.
constexpr int minVectorCopies = 2;
template <int N, class Loops>
using LoopsFor = std::conditional_t<(N < minVectorCopies), PortableLoops, Loops>;

template <bool Add, class Loops, int... I>
constexpr std::array<Kernel, sizeof...(I)> makeKernels(std::integer_sequence<int, I...>) {
    return {&waveShaperKernel<I + 1, Add, LoopsFor<I + 1, Loops>>...};
}

template <bool Add, class Loops>
void dispatch(Oscillator& o, SynthEngine& engine, OscillatorShared& block, const float* mod, float* out,
              int frames) {
    static constexpr std::array<Kernel, oscMaxCopies> kernels =
        makeKernels<Add, Loops>(std::make_integer_sequence<int, oscMaxCopies>());
    const int copies = o.unisonCount >= 2 && o.unisonCount <= oscMaxCopies ? o.unisonCount : 1;
    kernels[static_cast<size_t>(copies - 1)](o, engine, block, mod, out, frames);
}

} // namespace

bool waveShaperHasSse2() {
    return BRUME_WAVESHAPER_SSE2 != 0;
}

WaveShaperLoops waveShaperDefaultLoops() {
    return waveShaperHasSse2() ? WaveShaperLoops::sse2 : WaveShaperLoops::portable;
}

void renderWaveShaper(Oscillator& oscillator, SynthEngine& engine, OscillatorShared& block, const float* mod,
                      float* stereo, int frames, bool add, WaveShaperLoops loops) {
    if (loops == WaveShaperLoops::sse2) {
        if (add)
            dispatch<true, Sse2Loops>(oscillator, engine, block, mod, stereo, frames);
        else
            dispatch<false, Sse2Loops>(oscillator, engine, block, mod, stereo, frames);
    } else {
        if (add)
            dispatch<true, PortableLoops>(oscillator, engine, block, mod, stereo, frames);
        else
            dispatch<false, PortableLoops>(oscillator, engine, block, mod, stereo, frames);
    }
}

void Oscillator::renderWaveShaperAdd(SynthEngine& engine, OscillatorShared& block, const float* mod,
                                     float* stereo, int frames) {
    renderWaveShaper(*this, engine, block, mod, stereo, frames, true, waveShaperDefaultLoops());
}

void Oscillator::renderWaveShaperWrite(SynthEngine& engine, OscillatorShared& block, const float* mod,
                                       float* stereo, int frames) {
    renderWaveShaper(*this, engine, block, mod, stereo, frames, false, waveShaperDefaultLoops());
}
