#include "engine/synth_engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/permutation.h"
#include "engine/chord_retune.h"
#include "engine/declarations.h"
#include "engine/filters/filter_math.h"
#include "engine/modulators/tempo_division.h"
#include "engine/storage_worker.h"
#include "os/zero_fill.h"

namespace {

constexpr float silenceThreshold = 0.00001f;
// The largest float below 1: the soft clip never reaches full scale, however large its input.
constexpr float clipCeiling = 0.99999994f;

// Index of the global source slot of a source 19..30.
constexpr int globalSlot(int source) {
    return source - srcPitchWheel;
}

// A sample as the host receives it: held at the safety bound, 0 when it is not a number; every sample
// inside the bound is unchanged.
inline float safeSample(float x) {
    const float held = std::min(std::max(x, -outputSafetyBound), outputSafetyBound);
    return x == x ? held : 0.0f;
}

template <bool accumulate> inline void put(float& out, float v) {
    if (accumulate)
        out += v;
    else
        out = v;
}

// Output with the peak followers, and the safety bound: a group of four frames whose largest sample
// times the gain stays within the bound and whose samples are numbers (their sum is finite) passes as it
// is, as nearly always. Replacing, the frames are written first and a group that fails the test is
// written again through safeSample; accumulating, the test comes first, since an added sample cannot be
// taken back.
template <bool accumulate>
void writeOutput(float* left, float* right, const float* mix, int frames, float& peakL, float& peakR,
                 float gain, float decay1, float decay4) {
    const float reach = std::fabs(gain);
    const auto safeGroup = [&](int i) {
        for (int j = i; j < i + 4; ++j) {
            put<accumulate>(left[j], safeSample(mix[2 * j] * gain));
            put<accumulate>(right[j], safeSample(mix[2 * j + 1] * gain));
        }
    };
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        float groupL = 0.0f, groupR = 0.0f, sum = 0.0f;
        for (int j = i; j < i + 4; ++j) {
            const float l = mix[2 * j], r = mix[2 * j + 1];
            if (!accumulate) {
                left[j] = l * gain;
                right[j] = r * gain;
            }
            groupL = std::max(groupL, std::fabs(l));
            groupR = std::max(groupR, std::fabs(r));
            sum += l + r;
        }
        const bool inside = std::max(groupL, groupR) * reach <= outputSafetyBound && sum == sum;
        if (!inside) {
            safeGroup(i);
        } else if (accumulate) {
            for (int j = i; j < i + 4; ++j) {
                left[j] += mix[2 * j] * gain;
                right[j] += mix[2 * j + 1] * gain;
            }
        }
        peakL = std::max(peakL * decay4, groupL);
        peakR = std::max(peakR * decay4, groupR);
    }
    for (; i < frames; ++i) {
        const float l = mix[2 * i], r = mix[2 * i + 1];
        put<accumulate>(left[i], safeSample(l * gain));
        put<accumulate>(right[i], safeSample(r * gain));
        peakL = std::max(peakL * decay1, std::fabs(l));
        peakR = std::max(peakR * decay1, std::fabs(r));
    }
    // An infinite mix would hold a follower at infinity for good (and the engine out of its silence
    // shortcut); it shows as the safety bound instead and decays from there.
    if (!std::isfinite(peakL)) peakL = outputSafetyBound;
    if (!std::isfinite(peakR)) peakR = outputSafetyBound;
}

// A recursive state that went tiny (denormal range) or non-finite restarts from 0.
float flushState(float s) {
    return std::isfinite(s) && std::fabs(s) > 1e-15f ? s : 0.0f;
}

// round(x) handed to a table lookup that takes an unsigned index: a negative value wraps to a large
// index, which the lookups answer as "any other index".
unsigned unsignedRound(float x) {
    return static_cast<unsigned>(roundHalfUp(x));
}

} // namespace

int32_t arpeggiatorStepFrames(double ticks, bool tempoMode, double divisionLength, double tempo,
                              double period, double sampleRate) {
    const double seconds = tempoMode ? divisionLength * 4.0 * 60.0 / tempo * ticks : ticks * period;
    const double frames = seconds * sampleRate + 0.5;
    if (!(frames >= 1.0)) return 1; // zero, negative and NaN steps
    if (frames >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(frames);
}

SynthEngine::SynthEngine() {
    // Voices, patch and effect objects are built by their member initialisers, in this order.
    sampleRate = 44100.0f;
    arpIndex = 0.0f;
    arpTimeOrTempo = 0.0f;
    arpRate = 8.0f;
    arpPeriod = 0.125f;
    heldCount = 0;
    lastKey = 0.5f;
    arp.engine = this;
    tempo = 120.0f;
    songPosition = 0.0f;
    arpCountdown = INT32_MAX;
    fxOrder = 0.0f;

    // The chord retune's interval table is built before the plug-in plays, never first on the audio thread.
    justIntervalTable();

    for (OscillatorShared& block : patch.oscillators) block.sampleMap.offline = &offlineProcessing;
    registry = new ParameterRegistry();
    try {
        declareAllParameters(*this);
        // The hidden last parameter: no control, linear -500..1500, global, no change flag.
        glc = 0.0f;
        registry->add(new Parameter(-1, -1, "GLC", "", &glc, 0, 500.0f, 1000.0f, nullptr))->isGlobal = 1;
        registry->endDeclaration();
    } catch (...) {
        delete registry;
        throw;
    }

    peakL = peakR = clipStateL = clipStateR = 0.0f;
    resetEffects();
    learnPending.store(-1);
    for (float& slot : learned) slot = 0.0f;
    for (int k = 0; k < 4; ++k) globalLfos[k].restart(globalLfoParams[k], *this);
    globalSeq.restart(globalSeqParams, *this);
    fxOrderApplied = -1.0f;
    for (int k = 0; k < effectCount; ++k) order[k] = static_cast<uint8_t>(k);
    tabsChangedFlag.store(0);
    killRequest.store(0);
    sustain = 0;
    for (OscillatorShared& block : patch.oscillators) block.morphTable.serveBy(this);
    storage_worker::attach(this);
}

SynthEngine::~SynthEngine() {
    storage_worker::detach(this);
    delete registry;
}

void SynthEngine::resetEffects() {
    for (int effect : {effectDistortion, effectDelay, effectReverb, effectLimiter, effectEqualizer,
                       effectPhaser, effectChorus})
        resetEffect(effect);
}

void SynthEngine::resetEffect(int effect) {
    switch (effect) {
    case effectChorus: chorus.reset(*this, chorusParams); break;
    case effectPhaser: phaser.reset(*this, phaserParams); break;
    case effectDistortion: distortion.reset(*this, distortionParams); break;
    case effectDelay: delay.reset(*this, delayParams); break;
    case effectReverb: reverb.reset(*this, reverbParams); break;
    case effectLimiter: limiter.reset(*this, limiterParams); break;
    case effectEqualizer: equalizer.reset(*this, equalizerParams); break;
    default: break;
    }
}

bool SynthEngine::effectActive(int effect) const {
    switch (effect) {
    case effectChorus: return chorus.active();
    case effectPhaser: return phaser.active();
    case effectDistortion: return distortion.active();
    case effectDelay: return delay.active();
    case effectReverb: return reverb.active();
    case effectLimiter: return limiter.active();
    case effectEqualizer: return equalizer.active();
    default: return false;
    }
}

void SynthEngine::resetReorderedEffects(const uint8_t* previous, const uint8_t* next) {
    int before[effectCount], after[effectCount];
    bool active[effectCount];
    for (int k = 0; k < effectCount; ++k) {
        before[previous[k]] = k;
        after[next[k]] = k;
        active[k] = effectActive(k);
    }
    for (int x = 0; x < effectCount; ++x) {
        bool fedAgain = false;
        for (int y = 0; y < effectCount; ++y)
            fedAgain = fedAgain || (active[y] && before[y] < before[x] && after[y] > after[x]);
        if (active[x] && fedAgain) resetEffect(x);
    }
}

void SynthEngine::reset(bool withEffects) {
    if (lastRenderThread.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        resetNow(withEffects);
        return;
    }
    resetRequest.fetch_or(static_cast<uint8_t>(resetRequested | (withEffects ? resetEffectsRequested : 0)),
                          std::memory_order_acq_rel);
}

void SynthEngine::resetNow(bool withEffects) {
    for (int i = 0; i < voiceHighWater && i < voiceCount; ++i) voices[i].state = Voice::stateFree;
    heldCount = 0;
    if (withEffects) resetEffects();
    peakL = peakR = 0.0f;
    for (OscillatorShared& block : patch.oscillators) block.reset();
}

void SynthEngine::setSampleRate(float rate) {
    sampleRate = rate;
    biquadPitchFloor = filter_math::biquadPitchFloorAt(rate);
    decayPerSample = static_cast<float>(maths::pow(0.5, 5.0 / rate));
    decayPerFourSamples = static_cast<float>(maths::pow(0.5, 20.0 / rate));
}

void SynthEngine::reloadSampleMaps() {
    // A program change loads its preset on the audio thread, which must never wait for a binding.
    const bool wait = !onAudioThread();
    for (OscillatorShared& block : patch.oscillators) block.reloadSampleMap(wait);
}

bool SynthEngine::onAudioThread() const {
    if (renderThreadsFull.load(std::memory_order_acquire)) return true;
    const std::thread::id me = std::this_thread::get_id();
    for (const std::atomic<std::thread::id>& slot : renderThreads) {
        const std::thread::id id = slot.load(std::memory_order_acquire);
        if (id == me) return true;
        if (id == std::thread::id()) return false;
    }
    return false;
}

void SynthEngine::noteRenderThread() {
    const std::thread::id me = std::this_thread::get_id();
    lastRenderThread.store(me, std::memory_order_release);
    for (std::atomic<std::thread::id>& slot : renderThreads) {
        std::thread::id id = slot.load(std::memory_order_acquire);
        if (id == me) return;
        if (id == std::thread::id()) {
            if (slot.compare_exchange_strong(id, me, std::memory_order_acq_rel)) return;
            if (id == me) return;
        }
    }
    renderThreadsFull.store(true, std::memory_order_release);
}

void SynthEngine::waitForSampleMaps() {
    if (onAudioThread()) return;
    SamplePoolImpl* pool = samplePool();
    if (!pool) return;
    // Until a pass finds none of the maps held loading: the maps the program ends up with, also when
    // another thread changed one meanwhile. The pool's work is carried out on this thread.
    for (bool loading = true; loading;) {
        loading = false;
        for (const OscillatorShared& block : patch.oscillators) {
            if (roundHalfUp(block.type) != OscillatorShared::kindRompler) continue;
            const SampleMapHandle handle = block.sampleMap.handle.load(std::memory_order_acquire);
            if (pool->mapState(handle) != 1) continue;
            if (pool->finishMap(handle) == 1) return; // the pool is ending
            loading = true;
        }
    }
}

void SynthEngine::ensureKindStorage() {
    if (onAudioThread())
        requestKindStorage();
    else
        allocateKindStorage();
}

void SynthEngine::answerWorkerRequests() {
    uint8_t asked = kindStorageAsked;
    if (kindStorageRequest.load(std::memory_order_relaxed) == kindStorageAsked &&
        kindStorageRequest.compare_exchange_strong(asked, kindStorageAllocating, std::memory_order_acq_rel)) {
        allocateKindStorage();
        uint8_t allocating = kindStorageAllocating;
        kindStorageRequest.compare_exchange_strong(allocating, 0, std::memory_order_acq_rel);
    }
    for (OscillatorShared& block : patch.oscillators) block.morphTable.buildRequested(block);
}

void SynthEngine::finishWorkerRequests() {
    storage_worker::answerNow(this);
}

void SynthEngine::buildAsked(OscillatorShared& block) {
    storage_worker::buildNow(block);
}

void SynthEngine::waitForWorker() {
    storage_worker::waitForPass();
}

bool SynthEngine::lacksKindStorage() const {
    for (const Voice& voice : voices) {
        for (int n = 0; n < 4; ++n)
            if (voice.oscillators[n].lacksKindStorage(patch.oscillators[n])) return true;
        for (int n = 0; n < 3; ++n)
            if (voice.filters[n].lacksKindStorage(patch.filters[n])) return true;
    }
    return false;
}

void SynthEngine::allocateKindStorage() {
    for (Voice& voice : voices) {
        for (int n = 0; n < 4; ++n) voice.oscillators[n].ensureKindStorage(patch.oscillators[n]);
        for (int n = 0; n < 3; ++n) voice.filters[n].ensureKindStorage(patch.filters[n]);
    }
}

bool SynthEngine::tabsChanged() const {
    bool any = tabsChangedFlag.load() != 0 || delayParams.tabChanged.load() != 0;
    for (const OscillatorShared& block : patch.oscillators) any = any || block.tabChanged.load() != 0;
    for (const FilterParams& f : patch.filters) any = any || f.tabChanged.load() != 0;
    for (const ShaperParams& s : patch.shapers) any = any || s.tabChanged.load() != 0;
    return any;
}

void SynthEngine::clearTabsChanged() {
    tabsChangedFlag.store(0);
    delayParams.tabChanged.store(0);
    for (OscillatorShared& block : patch.oscillators) block.tabChanged.store(0);
    for (FilterParams& f : patch.filters) f.tabChanged.store(0);
    for (ShaperParams& s : patch.shapers) s.tabChanged.store(0);
}

bool SynthEngine::takeTabsChanged() {
    uint8_t any = tabsChangedFlag.exchange(0);
    any |= delayParams.tabChanged.exchange(0);
    for (OscillatorShared& block : patch.oscillators) any |= block.tabChanged.exchange(0);
    for (FilterParams& f : patch.filters) any |= f.tabChanged.exchange(0);
    for (ShaperParams& s : patch.shapers) any |= s.tabChanged.exchange(0);
    return any != 0;
}

void SynthEngine::addStereoBuffer(float* dst, const float* src, int count) {
    for (int i = 0; i < count; ++i) dst[i] += src[i];
}

void SynthEngine::copyToOutput(float* left, float* right, const float* source, int frames, float& pL,
                               float& pR, float gain) const {
    writeOutput<false>(left, right, source, frames, pL, pR, gain, decayPerSample, decayPerFourSamples);
}

void SynthEngine::mixToOutput(float* left, float* right, const float* source, int frames, float& pL,
                              float& pR, float gain) const {
    writeOutput<true>(left, right, source, frames, pL, pR, gain, decayPerSample, decayPerFourSamples);
}

void SynthEngine::masterHighPassClip(float* left, float* right, int frames) {
    const float c = 1.0f - decayPerFourSamples;
    const auto run = [&](float* out, float& state) {
        for (int i = 0; i < frames; ++i) {
            const float x = out[i];
            state += (x - state) * c;
            const float y = x - state;
            out[i] = std::clamp(y / (std::fabs(y) + 1.0f), -clipCeiling, clipCeiling);
        }
        state = flushState(state);
    };
    run(left, clipStateL);
    run(right, clipStateR);
}

void SynthEngine::runEffectChain(float* mixBuffer, const float (*sends)[stereoBufferFloats],
                                 const uint8_t* sendUsed, const uint8_t* chainOrder, int frames,
                                 EffectProcessFn process, void* context) {
    for (int k = 0; k < effectCount; ++k) {
        if (sendUsed[k]) addStereoBuffer(mixBuffer, sends[k], 2 * frames);
        process(context, chainOrder[k], mixBuffer, frames);
    }
    if (sendUsed[effectCount]) addStereoBuffer(mixBuffer, sends[effectCount], 2 * frames);
}

void SynthEngine::processEffect(void* context, int effect, float* mixBuffer, int frames) {
    SynthEngine& e = *static_cast<SynthEngine*>(context);
    switch (effect) {
    case effectChorus: e.chorus.process(mixBuffer, frames); break;
    case effectPhaser: e.phaser.process(mixBuffer, e.patch.destinationRow(dstPhaserSpeed), frames); break;
    case effectDistortion: e.distortion.process(mixBuffer, frames); break;
    case effectDelay: e.delay.process(mixBuffer, frames); break;
    case effectReverb: e.reverb.process(mixBuffer, frames); break;
    case effectLimiter: e.limiter.process(mixBuffer, frames); break;
    case effectEqualizer: e.equalizer.process(mixBuffer, frames); break;
    default: break;
    }
}

void SynthEngine::render(float* left, float* right, int frames, bool accumulate) {
    noteRenderThread();
    // Storage asked for by a parameter change: a render that may do the work plays with it from its
    // first frame, also when the worker has begun allocating it (answering waits for that).
    if (kindStorageRequest.load(std::memory_order_acquire) != 0 && renderMayBuild() && lacksKindStorage())
        finishWorkerRequests();

    // A reset asked for by another thread runs first, before the kill request.
    const uint8_t request = resetRequest.exchange(0, std::memory_order_acq_rel);
    if (request) resetNow((request & resetEffectsRequested) != 0);

    // Kill request: the play mode was written since the last render.
    if (killRequest.exchange(0, std::memory_order_acq_rel)) {
        for (int i = 0; i < voiceHighWater && i < voiceCount; ++i) voices[i].kill();
        heldCount = 0;
        lastHeldIndex = 0;
    }
    if (frames <= 0) frames = 0;

    // Silence shortcut: nothing sounds and no arpeggio waits for its next step.
    const bool arpeggiating = roundHalfUp(patch.playMode) == playModeArp && heldCount > 0;
    if (voiceHighWater < 1 && std::max(peakL, peakR) < silenceThreshold && !arpeggiating) {
        peakL = peakR = clipStateL = clipStateR = 0.0f;
        if (!accumulate && frames > 0) {
            os::zeroFloats(left, static_cast<size_t>(frames));
            os::zeroFloats(right, static_cast<size_t>(frames));
        }
        return;
    }

    while (frames > 0) {
        // Arpeggiator clock.
        if (arpCountdown <= 0) {
            if (roundHalfUp(patch.playMode) == playModeArp && heldCount > 0) {
                const double ticks = arp.run(unsignedRound(arpIndex));
                arpCountdown = arpeggiatorStepFrames(ticks, arpTimeOrTempo != 0.0f,
                                                     tempoDivision(unsignedRound(arpRate)), tempo, arpPeriod,
                                                     sampleRate);
            } else {
                arpCountdown = frames;
            }
        }
        const int n = std::min({frames, maxSegmentFrames, static_cast<int>(arpCountdown)});
        renderSegment(left, right, n, accumulate);
        arpCountdown -= n;
        left += n;
        right += n;
        frames -= n;
    }
}

void SynthEngine::renderSegment(float* left, float* right, int n, bool accumulate) {
    if (patch.matrixDirty.load(std::memory_order_acquire)) patch.compileModMatrix();

    // Global modulation sources: computed on first read, except phase-free global LFOs while no voice sounds.
    for (int k = srcPitchWheel; k < srcLfo100; ++k) patch.globalSources[globalSlot(k)].markNotComputed();
    for (int k = 0; k < 4; ++k) {
        ModSourceSlot& slot = patch.globalSources[globalSlot(srcLfo100 + k)];
        if (voiceHighWater == 0 && globalLfoParams[k].phaseFree > 0.5f)
            globalLfos[k].render(slot.values, nullptr, n);
        else
            slot.markNotComputed();
    }
    patch.globalSources[globalSlot(srcSeq100)].markNotComputed();
    for (int d = dstLfo100Speed; d < modDestinationCount; ++d)
        if (patch.destinationUsed[d]) std::memset(patch.destinationRow(d), 0, sizeof(float) * controlValues);

    os::zeroFloats(mix, 2 * static_cast<size_t>(n));
    std::memset(patch.sendUsed, 0, sizeof patch.sendUsed);

    // Voices render in the order of their slots; where the patch allows (Voice::groupSize), runs of them
    // render as a group, which gives each the same result.
    bool first = true;
    int last = -1;
    Voice* group[PatchValues::voiceGroupMost];
    int grouped = 0, size = -1;
    const auto renderGrouped = [&] {
        if (grouped == 1)
            group[0]->render(mix, n, first);
        else if (grouped > 1)
            Voice::renderGroup(group, grouped, mix, n, first);
        if (grouped > 0) first = false;
        grouped = 0;
    };
    for (int i = 0; i < voiceHighWater && i < voiceCount; ++i) {
        Voice& v = voices[i];
        if (v.state == Voice::stateFree) continue;
        last = i;
        // A segment shorter than a control interval (a run of events) gains nothing from a group worth
        // the check.
        if (size < 0)
            size = n >= controlInterval && groupVoices.load(std::memory_order_relaxed) ? v.groupSize() : 0;
        if (size > 1 && !v.stageSignal) {
            group[grouped++] = &v;
            if (grouped == size) renderGrouped();
            continue;
        }
        renderGrouped();
        v.render(mix, n, first);
        first = false;
    }
    renderGrouped();
    voiceHighWater = last + 1;

    if (!(fxOrder == fxOrderApplied)) {
        fxOrderApplied = fxOrder;
        uint8_t previous[effectCount];
        std::memcpy(previous, order, sizeof previous);
        permutationFromIndex(order, effectCount, truncHalfUp(fxOrder));
        resetReorderedEffects(previous, order);
    }
    runEffectChain(mix, patch.sends, patch.sendUsed, order, n, &SynthEngine::processEffect, this);

    const float gain = masterVolume;
    float followL = peakL, followR = peakR;
    if (accumulate)
        mixToOutput(left, right, mix, n, followL, followR, gain);
    else
        copyToOutput(left, right, mix, n, followL, followR, gain);
    peakL = followL;
    peakR = followR;
    if (masterHighPassClipOn > 0.5f) masterHighPassClip(left, right, n);

    ++segmentCount;
    lastSegmentFrames = n;
}
