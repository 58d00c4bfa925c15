// The WaveShaper kind: the kernel that plays the block's morph tables with up to 16 unison copies.
//
// One kernel per form (adding or writing), for any copy count. A call runs in control steps of 32
// frames, the first at the call's first frame. The control values of all the call's steps (up to 16,
// one segment) are computed first, in one batch through the process's loop build (waveshaper_loops.h):
// each copy's drift walk, increment and gains, and each step's band limit. Then step after step the
// kernel picks (outside a crossfade) the table to play and renders the step's frames either steady (one
// table) or as a crossfade (two tables read at the same phases, mixed by a smoothstep of the fade
// amount). Copy values live in a padded, aligned working set during the call. The level tables carry
// their first point again after the last, so the loops read a point and its successor without
// wrapping.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/maths.h"
#include "core/numeric.h"
#include "os/random.h"
#include "os/simd.h"
#include "oscillators/morph_table.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/waveshaper_kernel.h"
#include "oscillators/waveshaper_loops.h"

namespace {

// A table holds one period of 512 points; the top 9 bits of a phase index it, the low 23 bits are the
// fraction between two points.
constexpr uint32_t tableMask = MorphTable::audioSize - 1;
constexpr int indexShift = 23;
constexpr uint32_t fractionMask = 0x7FFFFF;
constexpr float fractionScale = 1.0f / 8388608.0f; // 2^-23

// The band limit never lies above 21 kHz, nor above half the sample rate.
constexpr float maxCutoffHz = 21000.0f;
// A crossfade ends once its amount passes this.
constexpr float fadeEnd = 0.9999f;
// Fade steps: a change of band limit, a change of morph position only, the same indices (a table
// rebuilt elsewhere).
constexpr float fadeStepLevel = 1.0f / 128.0f;
constexpr float fadeStepPosition = 1.0f / 48.0f;
constexpr float fadeStepSame = 0.001f;

static_assert(waveShaperLevels == MorphTable::levelCount && waveShaperPositions == MorphTable::positionCount);

// x limited to 0..1 in the renders' branch-free form (|x| + 1 - |x - 1|) / 2 (as oscLimit(x, 0, 1)).
inline float limitUnit(float x) {
    return (std::fabs(x) + 1.0f - std::fabs(x - 1.0f)) * 0.5f;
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

// The scalar loops: the straightforward form, copy after copy. Also the reference for the vector loops.
struct PortableLoops {
    // One copy's interpolated read at its phase, then its phase and increment steps.
    static inline float read(const WaveShaperCopies& c, int i, const float* table) {
        const uint32_t p = c.phase[i];
        const uint32_t j = p >> indexShift;
        const float fraction = static_cast<float>(static_cast<int32_t>(p & fractionMask)) * fractionScale;
        const float a = table[j];
        return a + (table[(j + 1) & tableMask] - a) * fraction;
    }
    static inline void advance(WaveShaperCopies& c, int i) {
        c.phase[i] += c.increment[i];
        c.increment[i] += static_cast<uint32_t>(c.incrementStep[i]);
    }

    template <bool Add>
    static void steady(WaveShaperCopies& c, int n, const float* table, float* out, int frames) {
        for (int f = 0; f < frames; ++f) {
            float left = 0.0f;
            float right = 0.0f;
            for (int i = 0; i < n; ++i) {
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

    template <bool Add>
    static void fade(WaveShaperCopies& c, int n, const float* from, const float* to, float* out, int frames,
                     float& amount, float step) {
        for (int f = 0; f < frames; ++f) {
            float fromLeft = 0.0f, fromRight = 0.0f, toLeft = 0.0f, toRight = 0.0f;
            for (int i = 0; i < n; ++i) {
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

    // The loop set's functions: they run no wide vectors.
    static bool render(WaveShaperCopies& c, int n, const float* from, const float* to, float* out, int frames,
                       bool add, float& amount, float step) {
        if (to != nullptr) {
            if (add)
                fade<true>(c, n, from, to, out, frames, amount, step);
            else
                fade<false>(c, n, from, to, out, frames, amount, step);
        } else {
            if (add)
                steady<true>(c, n, from, out, frames);
            else
                steady<false>(c, n, from, out, frames);
        }
        return false;
    }

    // The control steps copy after copy, with the same operations as the vector builds.
    static bool control(WaveShaperControl& s, int n) {
        for (int k = 0; k < s.steps; ++k) {
            for (int i = 0; i < n; ++i) {
                const int at = k * n + i;
                const float r = static_cast<float>(os::randJumpValue(s.randStart, at + 1)) *
                                (2.0f / static_cast<float>(os::RAND_MAXIMUM));
                s.drift[i] += (r * s.range[k] - s.range[k] - s.drift[i]) * s.speed;
                const float p = s.pitch[k] + s.spread[k] * s.detune[i] + s.drift[i];
                const float f = 8.175799f * waveShaperSemitonePower(p, s.log2Base) / s.sampleRate;
                s.frequency[at] = f;
                // The phase step: f * 2^32 modulo 2^32 (a frequency at or above the sample rate wraps).
                s.increment[at] = wrapToUint32(f * 4294967296.0f);
                const float pan = limitUnit(s.panCentre[k] + s.width[k] * s.panFactor[i]);
                s.left[at] = (1.0f - pan) * (2.0f - std::fabs(1.0f - pan)) * s.amplitude[k];
                s.right[at] = pan * (2.0f - std::fabs(pan)) * s.amplitude[k];
            }
            s.harmonicsHz[k] = 8.175799f * waveShaperSemitonePower(s.harmonics[k], s.log2Base);
        }
        waveShaperStepTables(s, n);
        return false;
    }
};

const WaveShaperLoopSet portableLoops = {&PortableLoops::control, &PortableLoops::render};

// log2 of the semitone ratio as the exponentials use it: of the single-precision constant.
const double semitoneLog2 = maths::log2(static_cast<double>(1.0594631f));

// The kernel for n copies (1..16) in the adding or writing form, with the given loops.
template <bool Add>
void waveShaperKernel(Oscillator& o, float sampleRate, OscillatorShared& block, const float* mod, float* out,
                      int frames, int n, const WaveShaperLoopSet& loops) {
    if (frames <= 0) return;
    if (o.tableState < Oscillator::tableRestarted || o.tableState > Oscillator::tableCrossfade) {
        o.tableState = Oscillator::tableRestarted;
    }

    // The current and target tables. A restarted oscillator replaces both at its first control step
    // before any frame reads them, so it fetches none here (which would build, and allocate storage
    // for, tables it never plays). A table that is not built yet (null from the table's builder) plays
    // as silence: a missing target is not faded to (the oscillator keeps its current table, so no fade
    // starts) but asked for again at the next control step, and an oscillator that started without its
    // table keeps silence as its current table until the table comes, then fades it in like any new
    // table.
    MorphTable& tables = block.morphTable;
    const MorphTable::ReadScope reading(tables);
    tables.consumeShapeChange(block);
    const bool restarted = o.tableState == Oscillator::tableRestarted;
    const float* current = nullptr;
    const float* target = nullptr;
    // The indices target was fetched for: a control step choosing the same ones keeps the pointer (its
    // table stays built until the next call's shape check); -1 asks again.
    int targetFetchedLevel = -1;
    int targetFetchedPosition = -1;
    // AVX2 loops that ran 256-bit vectors (they answer so) leave them to this kernel: it leaves at its
    // end, and before a table fetch that may build a level (SSE code, slow after such vectors on a
    // 32-bit build).
    // A fetch that only looks up and asks the builder (a served table, the engine's case: a missing
    // level is asked for again at every control step) is too short to pay for leaving.
    bool wideUsed = false;
    const auto leaveWide = [&] {
        if (wideUsed) os::leaveWideVectors();
        wideUsed = false;
    };
    const bool fetchMayBuild = tables.fetchMayBuild();
    const auto fetchTarget = [&] {
        if (fetchMayBuild) leaveWide();
        target = tables.levelTable(block, o.targetPosition, o.targetLevel);
        targetFetchedLevel = o.targetLevel;
        targetFetchedPosition = o.targetPosition;
        if (target == nullptr) {
            // A running crossfade whose target went away (the tables were dropped) fades to silence.
            target = o.tableState == Oscillator::tableCrossfade ? MorphTable::silence() : current;
            targetFetchedLevel = -1;
        }
    };
    if (!restarted) {
        current = o.tableWaiting ? nullptr : tables.levelTable(block, o.currentPosition, o.currentLevel);
        if (current == nullptr) {
            current = MorphTable::silence();
            o.tableWaiting = true;
        }
        fetchTarget();
    }

    // The copies' values in lanes 0..15 (the lanes from n on keep the unused copies' last values; no
    // loop reads or sums them), zeros in the padding. Whole arrays are copied, so the moves compile to
    // a few vector loads and stores: a short call (one-frame segments between dense MIDI events) pays
    // little for them. The per-frame steps are set for the n copies by every control step.
    WaveShaperCopies c;
    WaveShaperControl s;
    for (int i = 0; i < oscMaxCopies; ++i) {
        c.phase[i] = o.phase[i];
        c.increment[i] = o.increment[i];
        c.gainLeft[i] = o.gainLeft[i];
        c.gainRight[i] = o.gainRight[i];
        s.drift[i] = o.drift[i];
        s.detune[i] = o.detuneFactor[i];
        s.panFactor[i] = o.panFactor[i];
    }
    for (int i = oscMaxCopies; i < WaveShaperCopies::lanes; ++i) {
        c.phase[i] = 0u;
        c.increment[i] = 0u;
        c.gainLeft[i] = 0.0f;
        c.gainRight[i] = 0.0f;
        s.drift[i] = 0.0f;
        s.detune[i] = 0.0f;
        s.panFactor[i] = 0.0f;
    }
    s.log2Base = semitoneLog2;
    s.sampleRate = sampleRate;
    s.speed = block.unstableSpeed;
    s.steps = 0;
    s.cutoffCapHz = std::min(maxCutoffHz, s.sampleRate * 0.5f);

    int done = 0;
    int batchStart = 0; // the first control step of the current batch
    for (int step = 0; done < frames; ++step) {
        // The control steps are computed in batches of up to 16 (one segment of 512 frames): the inputs
        // of each step are value k of every destination row (the rows hold 16 values: one per 32 frames
        // of a segment), then each copy's drift walk (one random draw per copy, in copy order, step
        // after step), its new increment and its gains (its pan moved by the width times its pan
        // factor), and the band limit's frequency.
        if (step == batchStart + s.steps) {
            batchStart = step;
            const int remaining = (frames - done + oscControlFrames - 1) / oscControlFrames;
            s.steps = std::min(remaining, static_cast<int>(WaveShaperControl::maxSteps));
            for (int j = 0; j < s.steps; ++j) {
                const int k = std::min(step + j, oscModRowValues - 1);
                s.pitch[j] = Oscillator::controlPitch(block, mod, k);
                s.spread[j] = 0.01f * (block.superSpread + mod[oscModSpread * oscModRowValues + k]);
                s.range[j] = mod[oscModUnstable * oscModRowValues + k] * 12.0f / 64.0f + block.unstable;
                s.amplitude[j] = o.controlAmplitude(block, mod, k);
                s.panCentre[j] = mod[oscModPan * oscModRowValues + k] * 0.01f + block.pan;
                s.width[j] = mod[oscModWide * oscModRowValues + k] / 127.0f + block.superWide;
                s.harmonics[j] = block.harmonics + mod[oscModHarm * oscModRowValues + k];
                s.morph[j] = mod[oscModMorph * oscModRowValues + k] / 127.0f + block.shapeMorph;
            }
            s.randStart = os::randTake(s.steps * n);
            wideUsed = loops.control(s, n) || wideUsed;
        }
        const int at = (step - batchStart) * n;
        const uint32_t* newIncrement = s.increment + at;
        const float* newLeft = s.left + at;
        const float* newRight = s.right + at;

        // The table: one band limit for all copies, from the last copy's frequency. A running crossfade
        // keeps its target.
        if (o.tableState != Oscillator::tableCrossfade) {
            o.targetLevel = s.level[step - batchStart];
            o.targetPosition = s.position[step - batchStart];
            if (o.targetLevel != targetFetchedLevel || o.targetPosition != targetFetchedPosition)
                fetchTarget();
        }

        // A restarted oscillator takes its values and its table at once; otherwise they ramp across the
        // step.
        if (o.tableState == Oscillator::tableRestarted) {
            o.tableState = Oscillator::tableRunning;
            for (int i = 0; i < n; ++i) {
                c.increment[i] = newIncrement[i];
                c.gainLeft[i] = newLeft[i];
                c.gainRight[i] = newRight[i];
            }
            o.currentLevel = o.targetLevel;
            o.currentPosition = o.targetPosition;
            o.tableWaiting = target == nullptr;
            current = target = o.tableWaiting ? MorphTable::silence() : target;
        }
        for (int i = 0; i < n; ++i) {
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
                wideUsed =
                    loops.render(c, n, current, target, out + 2 * done, run, Add, o.fadeAmount, o.fadeStep) ||
                    wideUsed;
                done += run;
                if (o.fadeAmount > fadeEnd) {
                    o.currentLevel = o.targetLevel;
                    o.currentPosition = o.targetPosition;
                    current = target;
                    o.tableWaiting = target == MorphTable::silence();
                    o.tableState = Oscillator::tableRunning;
                }
            } else {
                float unused = 0.0f;
                wideUsed =
                    loops.render(c, n, current, nullptr, out + 2 * done, end - done, Add, unused, 0.0f) ||
                    wideUsed;
                done = end;
            }
        }
    }
    leaveWide();
    // Whole arrays are copied back, as they were copied in: lanes from n on still hold the unused
    // copies' values (no loop writes them), except the drifts, which the control step walks in whole
    // vectors and which therefore keep the oscillator's own values there.
    for (int i = 0; i < oscMaxCopies; ++i) {
        o.phase[i] = c.phase[i];
        o.increment[i] = c.increment[i];
        o.gainLeft[i] = c.gainLeft[i];
        o.gainRight[i] = c.gainRight[i];
    }
    for (int i = 0; i < oscMaxCopies; ++i) o.drift[i] = i < n ? s.drift[i] : o.drift[i];
}

const WaveShaperLoopSet* loopSet(WaveShaperLoops loops) {
    // The builds this process has, looked up once (each look-up asks the processor).
    static const WaveShaperLoopSet* const avx2 = waveShaperAvx2Loops();
    static const WaveShaperLoopSet* const sse2 = waveShaperSse2Loops();
    switch (loops) {
    case WaveShaperLoops::avx2:
        if (avx2) return avx2;
        [[fallthrough]];
    case WaveShaperLoops::sse2:
        if (sse2) return sse2;
        [[fallthrough]];
    case WaveShaperLoops::portable: break;
    }
    return &portableLoops;
}

} // namespace

float waveShaperSemitonePower(float p, double log2Base) {
    if (p != p) return p;
    double y = static_cast<double>(p) * log2Base;
    y = y < -waveShaperPowerLimit ? -waveShaperPowerLimit
                                  : (y > waveShaperPowerLimit ? waveShaperPowerLimit : y);
    const double n = std::nearbyint(y);
    const double r = y - n;
    const double* c = waveShaperPower.c;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double low = (c[0] + c[1] * r) + (c[2] + c[3] * r) * r2;
    const double high = (c[4] + c[5] * r) + (c[6] + c[7] * r) * r2;
    const double poly = (low + high * r4) + (c[8] + c[9] * r) * r8;
    return static_cast<float>(std::ldexp(poly, static_cast<int>(n)));
}

const WaveShaperLoopSet& waveShaperPortableLoops() {
    return portableLoops;
}

bool waveShaperHasLoops(WaveShaperLoops loops) {
    switch (loops) {
    case WaveShaperLoops::portable: return true;
    case WaveShaperLoops::sse2: return waveShaperSse2Loops() != nullptr;
    case WaveShaperLoops::avx2: return waveShaperAvx2Loops() != nullptr;
    }
    return false;
}

bool waveShaperHasSse2() {
    return waveShaperHasLoops(WaveShaperLoops::sse2);
}

WaveShaperLoops waveShaperDefaultLoops() {
    static const WaveShaperLoops loops = [] {
        switch (os::simdPath()) {
        case os::SimdPath::avx2: return WaveShaperLoops::avx2;
        case os::SimdPath::sse2: return WaveShaperLoops::sse2;
        case os::SimdPath::portable: break;
        }
        return WaveShaperLoops::portable;
    }();
    return loops;
}

void renderWaveShaper(Oscillator& oscillator, float sampleRate, OscillatorShared& block, const float* mod,
                      float* stereo, int frames, bool add, WaveShaperLoops loops) {
    const int copies =
        oscillator.unisonCount >= 2 && oscillator.unisonCount <= oscMaxCopies ? oscillator.unisonCount : 1;
    const WaveShaperLoopSet& set = *loopSet(loops);
    if (add)
        waveShaperKernel<true>(oscillator, sampleRate, block, mod, stereo, frames, copies, set);
    else
        waveShaperKernel<false>(oscillator, sampleRate, block, mod, stereo, frames, copies, set);
}

void Oscillator::renderWaveShaperAdd(float sampleRate, OscillatorShared& block, const float* mod,
                                     float* stereo, int frames) {
    renderWaveShaper(*this, sampleRate, block, mod, stereo, frames, true, waveShaperDefaultLoops());
}

void Oscillator::renderWaveShaperWrite(float sampleRate, OscillatorShared& block, const float* mod,
                                       float* stereo, int frames) {
    renderWaveShaper(*this, sampleRate, block, mod, stereo, frames, false, waveShaperDefaultLoops());
}
