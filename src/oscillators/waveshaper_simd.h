// The WaveShaper's vector loops, written once over a vector type V and built by the SSE2 and the AVX2
// source files (each includes this after choosing its instruction set). Everything here has internal
// linkage, so the two builds never share a function.
//
// V provides W float lanes (F) and as many 32-bit integer lanes (I) with the operations used below.
//
// Rendering a run (at most one control step of 32 frames) of n copies:
// - full groups of W copies run lane per copy: each frame's lanes are summed into accumulators per
//   frame, then across the lanes;
// - a group of 4 copies runs next when the wide build has one left (lanes of two frames at once, each
//   lane computing what a 4-lane group would);
// - each copy left over runs vectorised over frames: W consecutive frames per vector, their phases
//   and increments stepped W frames at a time (phase + W * increment + W(W-1)/2 * step), so no lane is
//   wasted on a copy that does not exist.
// The accumulated frames are then written (or added) to the output; a crossfade mixes its two sums with
// the smoothstep weight of each frame.
//
// Not a standalone header: include it inside an anonymous namespace after the intrinsics headers.

#include "oscillators/simd_draws.h"

constexpr int simdRunFrames = 32; // a run never crosses a control step
constexpr uint32_t simdFractionMask = 0x7FFFFF;
constexpr float simdFractionScale = 1.0f / 8388608.0f;

// One frame's two sums of a run: left and right interleaved, room for a whole wide vector past the end.
struct alignas(32) SimdAccumulator {
    float v[2 * simdRunFrames + 16];
};

// Full groups of V::W copies from copy `first`, `groups` of them. Stores each frame's sums into acc
// (and accTo when crossfading: to not null) or adds them when `add`.
template <class V, bool Fade>
inline void simdGroups(WaveShaperCopies& c, int first, int groups, const float* from, const float* to,
                       float* acc, float* accTo, int count, bool add) {
    using F = typename V::F;
    using I = typename V::I;
    F left[simdRunFrames], right[simdRunFrames];
    F toLeft[Fade ? simdRunFrames : 1], toRight[Fade ? simdRunFrames : 1];
    const I mask = V::iset(simdFractionMask);
    const F scale = V::set(simdFractionScale);
    for (int g = 0; g < groups; ++g) {
        const int base = first + g * V::W;
        I phase = V::iload(c.phase + base);
        I increment = V::iload(c.increment + base);
        const I incrementStep = V::iload(c.incrementStep + base);
        F gainLeft = V::load(c.gainLeft + base);
        F gainRight = V::load(c.gainRight + base);
        const F stepLeft = V::load(c.stepLeft + base);
        const F stepRight = V::load(c.stepRight + base);
        for (int f = 0; f < count; ++f) {
            gainLeft = V::add(gainLeft, stepLeft);
            gainRight = V::add(gainRight, stepRight);
            const I j = V::index(phase);
            const F fraction = V::mul(V::cvt(V::iand(phase, mask)), scale);
            F a, b;
            V::read(from, j, a, b);
            const F v = V::add(a, V::mul(V::sub(b, a), fraction));
            const F l = V::mul(v, gainLeft);
            const F r = V::mul(v, gainRight);
            left[f] = g == 0 ? l : V::add(left[f], l);
            right[f] = g == 0 ? r : V::add(right[f], r);
            if constexpr (Fade) {
                V::read(to, j, a, b);
                const F w = V::add(a, V::mul(V::sub(b, a), fraction));
                const F tl = V::mul(w, gainLeft);
                const F tr = V::mul(w, gainRight);
                toLeft[f] = g == 0 ? tl : V::add(toLeft[f], tl);
                toRight[f] = g == 0 ? tr : V::add(toRight[f], tr);
            }
            phase = V::iadd(phase, increment);
            increment = V::iadd(increment, incrementStep);
        }
        V::istore(c.phase + base, phase);
        V::istore(c.increment + base, increment);
        V::store(c.gainLeft + base, gainLeft);
        V::store(c.gainRight + base, gainRight);
    }
    for (int f = 0; f < count; ++f) {
        V::pairSum(acc + 2 * f, left[f], right[f], add);
        if constexpr (Fade) V::pairSum(accTo + 2 * f, toLeft[f], toRight[f], add);
    }
}

// Where simdFrames puts its samples: added to the accumulators, or straight into the output (stored or
// added; whole vectors only, so count must be a multiple of W).
enum class SimdSink { accumulate, storeOut, addOut };

// Copy i vectorised over frames, W frames per vector; adds its samples to acc (and accTo), or writes
// them to the output acc points at.
template <class V, bool Fade, SimdSink Sink = SimdSink::accumulate>
inline void simdFrames(WaveShaperCopies& c, int i, const float* from, const float* to, float* acc,
                       float* accTo, int count) {
    using F = typename V::F;
    using I = typename V::I;
    constexpr int W = V::W;
    const uint32_t phase0 = c.phase[i];
    const uint32_t increment0 = c.increment[i];
    const uint32_t step = static_cast<uint32_t>(c.incrementStep[i]);
    const float stepLeft = c.stepLeft[i];
    const float stepRight = c.stepRight[i];
    // Lane k holds frame k: phase0 + k increment0 + k(k-1)/2 step, increment0 + k step, and the gains
    // after k + 1 ramp steps.
    alignas(32) uint32_t laneIndex[W], laneTriangle[W];
    alignas(32) float laneCount[W];
    for (int k = 0; k < W; ++k) {
        laneIndex[k] = static_cast<uint32_t>(k);
        laneTriangle[k] = static_cast<uint32_t>(k * (k - 1) / 2);
        laneCount[k] = static_cast<float>(k + 1);
    }
    const I index = V::iload(laneIndex);
    I phase = V::iadd(V::iset(phase0), V::iadd(V::imul(V::iset(increment0), index),
                                               V::imul(V::iset(step), V::iload(laneTriangle))));
    I increment = V::iadd(V::iset(increment0), V::imul(V::iset(step), index));
    const I phaseAdvance = V::iset(step * static_cast<uint32_t>(W * (W - 1) / 2));
    const I incrementAdvance = V::iset(step * static_cast<uint32_t>(W));
    const F counts = V::load(laneCount);
    F gainLeft = V::add(V::set(c.gainLeft[i]), V::mul(V::set(stepLeft), counts));
    F gainRight = V::add(V::set(c.gainRight[i]), V::mul(V::set(stepRight), counts));
    const F gainAdvanceLeft = V::set(stepLeft * static_cast<float>(W));
    const F gainAdvanceRight = V::set(stepRight * static_cast<float>(W));
    const I mask = V::iset(simdFractionMask);
    const F scale = V::set(simdFractionScale);
    alignas(32) float lastLeft[W], lastRight[W];
    for (int f = 0; f < count; f += W) {
        const I j = V::index(phase);
        const F fraction = V::mul(V::cvt(V::iand(phase, mask)), scale);
        F a, b;
        V::read(from, j, a, b);
        const F v = V::add(a, V::mul(V::sub(b, a), fraction));
        if constexpr (Sink == SimdSink::accumulate)
            V::addInterleaved(acc + 2 * f, V::mul(v, gainLeft), V::mul(v, gainRight));
        else
            V::template writeInterleaved<Sink == SimdSink::addOut>(acc + 2 * f, V::mul(v, gainLeft),
                                                                   V::mul(v, gainRight));
        if constexpr (Fade) {
            V::read(to, j, a, b);
            const F w = V::add(a, V::mul(V::sub(b, a), fraction));
            V::addInterleaved(accTo + 2 * f, V::mul(w, gainLeft), V::mul(w, gainRight));
        }
        if (f + W >= count) {
            V::store(lastLeft, gainLeft);
            V::store(lastRight, gainRight);
        }
        phase = V::iadd(V::iadd(phase, V::template shiftLeft<V::log2W>(increment)), phaseAdvance);
        increment = V::iadd(increment, incrementAdvance);
        gainLeft = V::add(gainLeft, gainAdvanceLeft);
        gainRight = V::add(gainRight, gainAdvanceRight);
    }
    // The state after count frames: phase and increment exactly as the frame-by-frame loops leave
    // them, the gains those of the last frame (equal to the frame-by-frame ramp up to rounding).
    const uint32_t frames = static_cast<uint32_t>(count);
    c.phase[i] = phase0 + frames * increment0 + step * (frames * (frames - 1u) / 2u);
    c.increment[i] = increment0 + frames * step;
    c.gainLeft[i] = lastLeft[(count - 1) % W];
    c.gainRight[i] = lastRight[(count - 1) % W];
}

// x, hidden from the optimiser in a vector register: a loop that clears or copies floats through it
// stays a loop. Turned into a call of the C library's memset or memcpy, the few floats of a short call
// (one-frame segments between dense events) would cost more in the call than in the moves, and a Windows
// build would call its C runtime's (wine's on 32-bit x86 moves four bytes at a time).
template <class T> inline T simdOpaque(T x) {
#if defined(__GNUC__)
    __asm__("" : "+x"(x));
#endif
    return x;
}

// The accumulated samples (acc aligned for U) stored into out or added to it.
template <class U> inline void simdWriteOut(float* out, const float* acc, int samples, bool add) {
    int k = 0;
    if (add) {
        for (; k + U::W <= samples; k += U::W)
            U::storeu(out + k, U::add(U::loadu(out + k), U::load(acc + k)));
        for (; k < samples; ++k) out[k] += acc[k];
    } else {
        for (; k + U::W <= samples; k += U::W) U::storeu(out + k, simdOpaque(U::load(acc + k)));
        for (; k < samples; ++k) out[k] = simdOpaque(acc[k]);
    }
}

// A crossfade's two sums of frames frames mixed into acc by the smoothstep weight of each frame's amount,
// the amount advancing by step after each frame.
inline void simdFadeMix(float* acc, const float* accTo, int frames, float& amount, float step) {
    for (int f = 0; f < frames; ++f) {
        const float x = amount;
        const float weight = (3.0f - 2.0f * x) * x * x;
        amount += step;
        acc[2 * f] += (accTo[2 * f] - acc[2 * f]) * weight;
        acc[2 * f + 1] += (accTo[2 * f + 1] - acc[2 * f + 1]) * weight;
    }
}

#if defined(__GNUC__)
#define WAVESHAPER_SIMD_NOINLINE __attribute__((noinline))
#else
#define WAVESHAPER_SIMD_NOINLINE
#endif

// A short call of a build with a wider vector V: a run no longer than the narrow vector, of fewer copies
// than it (one-frame segments between dense events). It reads its frames through Narrow alone, the way
// the wide render does (the wide vector would gather points for frames that do not exist), with the same
// operations in the same order, so the values are the same. It is a function of its own, not inlined:
// inlined in the wide render, the optimiser set up a 256-bit constant of the wide loops on this path
// too, and on a 32-bit build under wine SSE code runs at a third of its pace after any 256-bit
// instruction until the vector state is restored (os/simd.h), which a short call does not do.
template <class Narrow>
WAVESHAPER_SIMD_NOINLINE bool simdRenderShort(WaveShaperCopies& c, int n, const float* from, const float* to,
                                              float* out, int frames, bool add, float& amount, float step) {
    const bool fade = to != nullptr;
    SimdAccumulator acc, accTo;
    const typename Narrow::F zero = simdOpaque(Narrow::set(0.0f));
    const int used = 2 * ((frames + Narrow::W - 1) / Narrow::W * Narrow::W);
    for (int k = 0; k < used; k += Narrow::W) {
        Narrow::store(acc.v + k, zero);
        if (fade) Narrow::store(accTo.v + k, zero);
    }
    for (int i = 0; i < n; ++i) {
        if (fade)
            simdFrames<Narrow, true>(c, i, from, to, acc.v, accTo.v, frames);
        else
            simdFrames<Narrow, false>(c, i, from, to, acc.v, accTo.v, frames);
    }
    if (fade) simdFadeMix(acc.v, accTo.v, frames, amount, step);
    simdWriteOut<Narrow>(out, acc.v, 2 * frames, add);
    return false;
}

// A run of n copies through the wide vectors V, a narrow group of 4 (Narrow, when V is wider) and
// frame-vectorised copies, summed in accumulators, then written to out (simdRender's general case).
// Answers whether it ran V's vectors. A function of its own, not inlined: its accumulators and per-frame
// sums take some kilobytes of stack, and a 32-bit Windows build probes every page of such a frame at
// each call, which the direct runs of simdRender need not pay.
template <class V, class Narrow>
WAVESHAPER_SIMD_NOINLINE bool simdRenderSums(WaveShaperCopies& c, int n, const float* from, const float* to,
                                             float* out, int frames, bool add, float& amount, float step) {
    const bool fade = to != nullptr;
    // A run no longer than the narrow vector reads its frames through it: the wide vector would gather
    // points for frames that do not exist. Within one vector both compute the same values. Its
    // accumulators are cleared and written out through the narrow vector too.
    const bool narrowRun = frames <= Narrow::W;
    bool wideUsed = !narrowRun;
    SimdAccumulator acc, accTo;
    const int wide = n / V::W;
    int done = 0;
    bool filled = false;
    if (wide > 0) {
        if (fade)
            simdGroups<V, true>(c, 0, wide, from, to, acc.v, accTo.v, frames, false);
        else
            simdGroups<V, false>(c, 0, wide, from, to, acc.v, accTo.v, frames, false);
        done = wide * V::W;
        filled = true;
        wideUsed = true;
    }
    if constexpr (V::W > Narrow::W) {
        if (n - done >= Narrow::W) {
            // The wide build runs its group of 4 two frames to a vector (V::narrowGroup), with the same
            // sums as the narrow loop.
            if (fade)
                V::template narrowGroup<true>(c, done, from, to, acc.v, accTo.v, frames, filled);
            else
                V::template narrowGroup<false>(c, done, from, to, acc.v, accTo.v, frames, filled);
            done += Narrow::W;
            filled = true;
            wideUsed = true;
        }
    }
    if (done < n) {
        if (!filled) {
            const int used = 2 * ((frames + V::W - 1) / V::W * V::W);
            if (narrowRun) {
                const typename Narrow::F zero = simdOpaque(Narrow::set(0.0f));
                for (int k = 0; k < used; k += Narrow::W) {
                    Narrow::store(acc.v + k, zero);
                    if (fade) Narrow::store(accTo.v + k, zero);
                }
            } else {
                const typename V::F zero = simdOpaque(V::set(0.0f));
                for (int k = 0; k < used; k += V::W) {
                    V::store(acc.v + k, zero);
                    if (fade) V::store(accTo.v + k, zero);
                }
            }
        }
        for (int i = done; i < n; ++i) {
            if (fade) {
                if (narrowRun)
                    simdFrames<Narrow, true>(c, i, from, to, acc.v, accTo.v, frames);
                else
                    simdFrames<V, true>(c, i, from, to, acc.v, accTo.v, frames);
            } else {
                if (narrowRun)
                    simdFrames<Narrow, false>(c, i, from, to, acc.v, accTo.v, frames);
                else
                    simdFrames<V, false>(c, i, from, to, acc.v, accTo.v, frames);
            }
        }
    }
    const int samples = 2 * frames;
    if (fade) simdFadeMix(acc.v, accTo.v, frames, amount, step);
    if (narrowRun)
        simdWriteOut<Narrow>(out, acc.v, samples, add);
    else
        simdWriteOut<V>(out, acc.v, samples, add);
    return wideUsed;
}

// A run of n copies, written to out: a steady run of fewer copies than the wide vector in whole vectors
// of frames straight into the output, a short call through Narrow alone, any other through the
// accumulators. Answers whether it ran V's vectors: a run no longer than the narrow vector of fewer
// copies than it (a short call) runs Narrow's alone.
template <class V, class Narrow>
bool simdRender(WaveShaperCopies& c, int n, const float* from, const float* to, float* out, int frames,
                bool add, float& amount, float step) {
    const bool fade = to != nullptr;
    if (!fade && n < V::W && (V::W == Narrow::W || n < Narrow::W) && frames % V::W == 0) {
        // Only frame-vectorised copies and whole vectors of frames: straight into the output.
        for (int i = 0; i < n; ++i) {
            if (add || i > 0)
                simdFrames<V, false, SimdSink::addOut>(c, i, from, to, out, nullptr, frames);
            else
                simdFrames<V, false, SimdSink::storeOut>(c, i, from, to, out, nullptr, frames);
        }
        return true;
    }
    if constexpr (V::W > Narrow::W) {
        if (frames <= Narrow::W && n < Narrow::W)
            return simdRenderShort<Narrow>(c, n, from, to, out, frames, add, amount, step);
    }
    return simdRenderSums<V, Narrow>(c, n, from, to, out, frames, add, amount, step);
}

// f * 2^32 truncated to 64 bits and kept modulo 2^32, lane by lane: NaN gives 0, values at or above
// 2^63 all ones, at or below -2^63 zero (as the scalar conversion).
template <class V> inline typename V::I simdPhaseIncrement(typename V::F units) {
    using F = typename V::F;
    using I = typename V::I;
    const F a = V::abs(units);
    // a = q * 2^32 + r with r below 2^32; both parts are exact in single precision.
    const I q = V::cvtt(V::mul(a, V::set(1.0f / 4294967296.0f)));
    const F r = V::sub(a, V::mul(V::cvt(q), V::set(4294967296.0f)));
    const F high = V::cmpge(r, V::set(2147483648.0f));
    const F low = V::sub(r, V::andF(high, V::set(2147483648.0f)));
    I result = V::ixor(V::cvtt(low), V::iand(V::castFI(high), V::iset(0x80000000u)));
    result = V::select(V::cmplt(units, V::set(0.0f)), V::isub(V::iset(0), result), result);
    const F inRange = V::cmplt(a, V::set(9223372036854775808.0f)); // false for NaN
    const I outside =
        V::select(V::cmpge(units, V::set(9223372036854775808.0f)), V::iset(0xFFFFFFFFu), V::iset(0));
    return V::select(inRange, result, outside);
}

// The limit of x to 0..1 in the renders' form (|x| + 1 - |x - 1|) / 2.
template <class V> inline typename V::F simdLimitUnit(typename V::F x) {
    const typename V::F one = V::set(1.0f);
    return V::mul(V::sub(V::add(V::abs(x), one), V::abs(V::sub(x, one))), V::set(0.5f));
}

// The control steps of a call for n copies. Per-copy values are stored at k * n + i, whole vectors at
// a time in step order, so the lanes a vector writes past its step's copies are written again by the
// next step (the arrays have room for the last one's). The exponentials of all steps and the band
// limits run as one batch: they do not depend on each other, so the vectors follow one another without
// waiting.
template <class V> void simdControlOneCopy(WaveShaperControl& s);

// One control step of fewer copies than lanes (a short call): the copies' pitches and the band limit's
// (in lane n) stay in one register on their way to the exponential. Written to memory one by one and
// read back as a vector, they would wait for the stores to reach the cache. The same operations as the
// batch, so the values are the same.
template <class V> void simdControlOneVector(WaveShaperControl& s, int n) {
    using F = typename V::F;
    alignas(32) float laneIndex[V::W];
    for (int k = 0; k < V::W; ++k) laneIndex[k] = static_cast<float>(k);
    const F range = V::set(s.range[0]);
    const F r = V::mul(V::cvt(simdDraws<V>(s.randStart, 0)), V::set(2.0f / 32767.0f));
    F d = V::load(s.drift);
    d = V::add(d, V::mul(V::sub(V::sub(V::mul(r, range), range), d), V::set(s.speed)));
    V::store(s.drift, d);
    const F copies = V::add(V::add(V::set(s.pitch[0]), V::mul(V::set(s.spread[0]), V::load(s.detune))), d);
    const F bandLimit = V::cmpeq(V::load(laneIndex), V::set(static_cast<float>(n)));
    V::semitonePower(V::selectF(bandLimit, V::set(s.harmonics[0]), copies), s.log2Base, s.powers);
    const F one = V::set(1.0f);
    const F two = V::set(2.0f);
    const F f = V::div(V::mul(V::set(8.175799f), V::load(s.powers)), V::set(s.sampleRate));
    V::store(s.frequency, f);
    V::istore(s.increment, simdPhaseIncrement<V>(V::mul(f, V::set(4294967296.0f))));
    const F pan =
        simdLimitUnit<V>(V::add(V::set(s.panCentre[0]), V::mul(V::set(s.width[0]), V::load(s.panFactor))));
    const F onePan = V::sub(one, pan);
    const F amplitude = V::set(s.amplitude[0]);
    V::store(s.left, V::mul(V::mul(onePan, V::sub(two, V::abs(onePan))), amplitude));
    V::store(s.right, V::mul(V::mul(pan, V::sub(two, V::abs(pan))), amplitude));
    s.harmonicsHz[0] = 8.175799f * s.powers[n];
    waveShaperStepTables(s, n);
}

template <class V> void simdControl(WaveShaperControl& s, int n) {
    using F = typename V::F;
    const int steps = s.steps;
    if (steps == 1 && n < V::W) {
        simdControlOneVector<V>(s, n);
        return;
    }
    if (n == 1) {
        simdControlOneCopy<V>(s);
        return;
    }
    const F speed = V::set(s.speed);
    for (int k = 0; k < steps; ++k) {
        const F range = V::set(s.range[k]);
        const F pitch = V::set(s.pitch[k]);
        const F spread = V::set(s.spread[k]);
        for (int i = 0; i < n; i += V::W) {
            const F r = V::mul(V::cvt(simdDraws<V>(s.randStart, k * n + i)), V::set(2.0f / 32767.0f));
            F d = V::load(s.drift + i);
            d = V::add(d, V::mul(V::sub(V::sub(V::mul(r, range), range), d), speed));
            V::store(s.drift + i, d);
            V::storeu(s.pitches + k * n + i, V::add(V::add(pitch, V::mul(spread, V::load(s.detune + i))), d));
        }
    }
    const int copies = steps * n;
    for (int k = 0; k < steps; ++k) s.pitches[copies + k] = s.harmonics[k];
    for (int i = copies + steps; i % V::W != 0; ++i) s.pitches[i] = 0.0f; // the last vector's spare lanes
    for (int i = 0; i < copies + steps; i += V::W)
        V::semitonePower(V::load(s.pitches + i), s.log2Base, s.powers + i);
    const F one = V::set(1.0f);
    const F two = V::set(2.0f);
    const F base = V::set(8.175799f);
    const F rate = V::set(s.sampleRate);
    for (int k = 0; k < steps; ++k) {
        const F amplitude = V::set(s.amplitude[k]);
        const F panCentre = V::set(s.panCentre[k]);
        const F width = V::set(s.width[k]);
        for (int i = 0; i < n; i += V::W) {
            const int at = k * n + i;
            const F f = V::div(V::mul(base, V::loadu(s.powers + at)), rate);
            V::storeu(s.frequency + at, f);
            V::istoreu(s.increment + at, simdPhaseIncrement<V>(V::mul(f, V::set(4294967296.0f))));
            const F pan = simdLimitUnit<V>(V::add(panCentre, V::mul(width, V::load(s.panFactor + i))));
            const F onePan = V::sub(one, pan);
            V::storeu(s.left + at, V::mul(V::mul(onePan, V::sub(two, V::abs(onePan))), amplitude));
            V::storeu(s.right + at, V::mul(V::mul(pan, V::sub(two, V::abs(pan))), amplitude));
        }
        s.harmonicsHz[k] = 8.175799f * s.powers[copies + k];
    }
    waveShaperStepTables(s, n);
}

// The control steps of a single copy: the drift walk runs step after step (each step's drift needs the
// last), the rest runs with one lane per step.
template <class V> void simdControlOneCopy(WaveShaperControl& s) {
    using F = typename V::F;
    const int steps = s.steps;
    float d = s.drift[0];
    const float detune = s.detune[0];
    // A copy that does not drift (drift +0, no range at any step, a finite speed) keeps +0 through the
    // walk whatever it draws: (r * 0 - 0 - 0) * speed is a zero and +0 plus a zero is +0. Its pitches
    // then run a vector of steps at a time instead of through the walk's chain, with the same result.
    bool still = d == 0.0f && !std::signbit(d) && s.speed - s.speed == 0.0f;
    for (int k = 0; k < steps; ++k) still &= s.range[k] == 0.0f;
    if (still) {
        const F detunes = V::set(detune);
        for (int k = 0; k < steps; k += V::W)
            V::store(
                s.pitches + k,
                V::add(V::add(V::loadu(s.pitch + k), V::mul(V::loadu(s.spread + k), detunes)), V::set(0.0f)));
    } else {
        for (int k = 0; k < steps; ++k) {
            const float r = static_cast<float>(os::randJumpValue(s.randStart, k + 1)) * (2.0f / 32767.0f);
            d += (r * s.range[k] - s.range[k] - d) * s.speed;
            s.pitches[k] = s.pitch[k] + s.spread[k] * detune + d;
        }
        for (int i = steps; i % V::W != 0; ++i) s.pitches[i] = 0.0f; // the last vector's spare lanes
    }
    s.drift[0] = d;
    // The pitches' powers from powers[0], the band limits' from powers[maxSteps] (lanes past the steps
    // are computed along and not used).
    float* limitPowers = s.powers + WaveShaperControl::maxSteps;
    for (int k = 0; k < steps; k += V::W) {
        V::semitonePower(V::load(s.pitches + k), s.log2Base, s.powers + k);
        V::semitonePower(V::loadu(s.harmonics + k), s.log2Base, limitPowers + k);
    }
    const F one = V::set(1.0f);
    const F two = V::set(2.0f);
    const F base = V::set(8.175799f);
    const F rate = V::set(s.sampleRate);
    const F panFactor = V::set(s.panFactor[0]);
    for (int k = 0; k < steps; k += V::W) {
        const F f = V::div(V::mul(base, V::load(s.powers + k)), rate);
        V::store(s.frequency + k, f);
        V::istore(s.increment + k, simdPhaseIncrement<V>(V::mul(f, V::set(4294967296.0f))));
        const F pan =
            simdLimitUnit<V>(V::add(V::loadu(s.panCentre + k), V::mul(V::loadu(s.width + k), panFactor)));
        const F onePan = V::sub(one, pan);
        const F amplitude = V::loadu(s.amplitude + k);
        V::store(s.left + k, V::mul(V::mul(onePan, V::sub(two, V::abs(onePan))), amplitude));
        V::store(s.right + k, V::mul(V::mul(pan, V::sub(two, V::abs(pan))), amplitude));
    }
    for (int k = 0; k < steps; ++k) s.harmonicsHz[k] = 8.175799f * limitPowers[k];
    // The steps' band limit levels and morph positions a vector at a time, with the scalar forms'
    // results: a level's headroom is finite and within 0..255 whenever it is not zero, so the
    // conversion needs no saturation; the limit to 255 is taken before it. An undefined position
    // value gives position 0.
    const F capHz = V::set(s.cutoffCapHz);
    const F minFrequency = V::set(waveShaperMinFrequency);
    const F topLevel = V::set(1024.0f + static_cast<float>(waveShaperLevels - 1));
    const F topPosition = V::set(static_cast<float>(waveShaperPositions - 1));
    for (int k = 0; k < steps; k += V::W) {
        const F f = V::load(s.frequency + k);
        const F hz = V::mul(V::set(8.175799f), V::load(limitPowers + k)); // harmonicsHz
        const F cutoff = V::div(V::min(capHz, hz), rate);
        const F playing = V::andF(V::cmpge(f, minFrequency), V::cmplt(f, cutoff));
        const F headroom = V::andF(playing, V::min(V::div(V::sub(cutoff, f), f), V::set(255.0f)));
        const F level = V::min(V::add(headroom, V::set(1024.9999f)), topLevel);
        V::istoreu(s.level + k, V::isub(V::cvtt(level), V::iset(1024u)));
        const F position = V::mul(V::set(63.0f), simdLimitUnit<V>(V::loadu(s.morph + k)));
        const F defined = V::cmpeq(position, position);
        V::istoreu(s.position + k, V::cvtt(V::min(V::andF(defined, position), topPosition)));
    }
}

// Four lanes of SSE2 (also the narrow group of the AVX2 build, where it is encoded in VEX form).
struct SimdSse {
    static constexpr int W = 4;
    static constexpr int log2W = 2;
    using F = __m128;
    using I = __m128i;
    static F load(const float* p) { return _mm_load_ps(p); }
    static F loadu(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F x) { _mm_store_ps(p, x); }
    static void storeu(float* p, F x) { _mm_storeu_ps(p, x); }
    static F set(float x) { return _mm_set1_ps(x); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F abs(F x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }
    static F andF(F a, F b) { return _mm_and_ps(a, b); }
    static F cmpge(F a, F b) { return _mm_cmpge_ps(a, b); }
    static F cmplt(F a, F b) { return _mm_cmplt_ps(a, b); }
    static F cmpeq(F a, F b) { return _mm_cmpeq_ps(a, b); }
    // a < b ? a : b, lane by lane (b where either is undefined).
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F selectF(F mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
    static I iload(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
    static void istore(void* p, I x) { _mm_store_si128(static_cast<__m128i*>(p), x); }
    static I iloadu(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void istoreu(void* p, I x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
    static I iset(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    static I iadd(I a, I b) { return _mm_add_epi32(a, b); }
    static I isub(I a, I b) { return _mm_sub_epi32(a, b); }
    static I iand(I a, I b) { return _mm_and_si128(a, b); }
    static I ixor(I a, I b) { return _mm_xor_si128(a, b); }
    static I imul(I a, I b) { return sse2MultiplyLow(a, b); }
    template <int k> static I shiftLeft(I x) { return _mm_slli_epi32(x, k); }
    template <int k> static I shiftRight(I x) { return _mm_srli_epi32(x, k); }
    static I index(I phase) { return _mm_srli_epi32(phase, 23); }
    static F cvt(I x) { return _mm_cvtepi32_ps(x); }
    static I cvtt(F x) { return _mm_cvttps_epi32(x); }
    static I castFI(F x) { return _mm_castps_si128(x); }
    static I select(F mask, I a, I b) {
        const I m = _mm_castps_si128(mask);
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    }

    static F loadPair(const float* p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    // Points j and j + 1 of the table for each lane (the index sits in the low 16 bits of its lane).
    static void read(const float* t, I j, F& a, F& b) {
        const F p0 = loadPair(t + _mm_extract_epi16(j, 0));
        const F p1 = loadPair(t + _mm_extract_epi16(j, 2));
        const F p2 = loadPair(t + _mm_extract_epi16(j, 4));
        const F p3 = loadPair(t + _mm_extract_epi16(j, 6));
        const F low = _mm_unpacklo_ps(p0, p1);  // a0 a1 b0 b1
        const F high = _mm_unpacklo_ps(p2, p3); // a2 a3 b2 b3
        a = _mm_movelh_ps(low, high);
        b = _mm_movehl_ps(high, low);
    }
    // acc[0] and acc[1] become (or grow by) the sums of the lanes of l and of r.
    static void pairSum(float* acc, F l, F r, bool add) {
        const F t = _mm_add_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));
        F pair = _mm_add_ps(t, _mm_movehl_ps(t, t));
        if (add) pair = _mm_add_ps(pair, loadPair(acc));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(acc), _mm_castps_si128(pair));
    }
    // Adds W frames of left and right to acc, interleaved.
    static void addInterleaved(float* acc, F l, F r) {
        _mm_store_ps(acc, _mm_add_ps(_mm_load_ps(acc), _mm_unpacklo_ps(l, r)));
        _mm_store_ps(acc + 4, _mm_add_ps(_mm_load_ps(acc + 4), _mm_unpackhi_ps(l, r)));
    }
    // Stores (or adds) W frames of left and right into out, interleaved, out unaligned.
    template <bool Add> static void writeInterleaved(float* out, F l, F r) {
        F low = _mm_unpacklo_ps(l, r);
        F high = _mm_unpackhi_ps(l, r);
        if constexpr (Add) {
            low = _mm_add_ps(low, _mm_loadu_ps(out));
            high = _mm_add_ps(high, _mm_loadu_ps(out + 4));
        }
        _mm_storeu_ps(out, low);
        _mm_storeu_ps(out + 4, high);
    }

    // 2^(p * log2Base) for two lanes in double precision.
    static __m128d power2(__m128d p, double log2Base) {
        __m128d y = _mm_mul_pd(p, _mm_set1_pd(log2Base));
        y = _mm_min_pd(_mm_max_pd(y, _mm_set1_pd(-waveShaperPowerLimit)), _mm_set1_pd(waveShaperPowerLimit));
        const __m128d magic = _mm_set1_pd(6755399441055744.0); // 1.5 * 2^52: rounds to an integer
        const __m128d t = _mm_add_pd(y, magic);
        const __m128d r = _mm_sub_pd(y, _mm_sub_pd(t, magic));
        const double* c = waveShaperPower.c;
        const __m128d r2 = _mm_mul_pd(r, r);
        const __m128d r4 = _mm_mul_pd(r2, r2);
        const __m128d r8 = _mm_mul_pd(r4, r4);
        auto pair = [r, c](int k) {
            return _mm_add_pd(_mm_set1_pd(c[k]), _mm_mul_pd(_mm_set1_pd(c[k + 1]), r));
        };
        const __m128d low = _mm_add_pd(pair(0), _mm_mul_pd(pair(2), r2));
        const __m128d high = _mm_add_pd(pair(4), _mm_mul_pd(pair(6), r2));
        const __m128d poly = _mm_add_pd(_mm_add_pd(low, _mm_mul_pd(high, r4)), _mm_mul_pd(pair(8), r8));
        // 2^n from the integer in the low bits of t.
        const __m128i exponent = _mm_add_epi64(_mm_slli_epi64(_mm_castpd_si128(t), 52),
                                               _mm_set1_epi64x(static_cast<long long>(1023) << 52));
        return _mm_mul_pd(poly, _mm_castsi128_pd(exponent));
    }
    // 1.0594631f^p lane by lane, written to out (W floats); NaN stays NaN.
    static void semitonePower(F p, double log2Base, float* out) {
        const __m128 low = _mm_cvtpd_ps(power2(_mm_cvtps_pd(p), log2Base));
        const __m128 high = _mm_cvtpd_ps(power2(_mm_cvtps_pd(_mm_movehl_ps(p, p)), log2Base));
        const F result = _mm_movelh_ps(low, high);
        const F nan = _mm_cmpunord_ps(p, p);
        _mm_store_ps(out, _mm_or_ps(_mm_and_ps(nan, p), _mm_andnot_ps(nan, result)));
    }
};
