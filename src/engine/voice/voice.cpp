#include "engine/voice/voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/patch_values.h"
#include "engine/synth_engine.h"
#include "os/zero_fill.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VOICE_AMP_SSE2 1
#else
#define VOICE_AMP_SSE2 0
#endif

namespace {

// Stages A..G.
constexpr int stageA = 0, stageB = 1, stageC = 2, stageD = 3, stageE = 4, stageF = 5, stageG = 6;
constexpr int sendCount = 8;
constexpr int destinationsPerOscillator = 8;
constexpr int destinationsPerFilter = 5;
constexpr int destinationsPerShaper = 2;

int controlCount(int frames) {
    return (frames + controlInterval - 1) / controlInterval;
}

void zeroStereo(float* buffer, int frames) {
    os::zeroFloats(buffer, 2 * static_cast<size_t>(frames));
}

void fill(float* out, int count, float value) {
    for (int i = 0; i < count; ++i) out[i] = value;
}

// Calls visit(k), in order, for each of the first count flags that is set. The flags are read a machine
// word at a time, and a word of clear flags is passed at once: a voice scans the matrix's source and
// destination flags at every segment, most of them are clear, and the segments of a run of events are a
// few frames long.
template <typename Visit> inline void forEachSetFlag(const uint8_t* flags, int count, Visit visit) {
    using Word = std::size_t;
    constexpr int wordBytes = static_cast<int>(sizeof(Word));
    int k = 0;
    for (; k + wordBytes <= count; k += wordBytes) {
        Word word;
        std::memcpy(&word, flags + k, sizeof word);
        if (word == 0) continue;
        for (int j = k; j < k + wordBytes; ++j)
            if (flags[j]) visit(j);
    }
    for (; k < count; ++k)
        if (flags[k]) visit(k);
}

} // namespace

void VoiceAmp::declareParameters(float& level, ParameterRegistry& registry) {
    level = 0.25f;
    LayoutColumnScope column(registry);
    registry.add(
        new Parameter(32, 32, "VA|Voice Amplitude", "", &level, CurveExponential, 0.25f, 3.0f, nullptr));
}

void VoiceAmp::start(const float* lvl, Voice* v, bool retrigger) {
    level = lvl;
    voice = v;
    if (retrigger) {
        restart = 1;
        gain = 0.0f;
    }
}

void VoiceAmp::render(float* out, const float* in, int frames, const float* envelope) {
    if (!level || !voice || !voice->patch || frames <= 0) return;
    const float* env = envelope ? envelope : voice->patch->voiceSources[srcEg0].values;
    const float lvl = *level;
    if (restart) {
        gain = lvl * env[0];
        restart = 0;
    }
    frames = std::min(frames, maxSegmentFrames);
    // The running gain stays in a local: out may point anywhere, so a member would be written back and
    // read again at every frame.
    float g = gain;
    for (int begin = 0, j = 0; begin < frames; begin += controlInterval, ++j) {
        const float target = lvl * env[j];
        const float step = (target - g) / static_cast<float>(controlInterval);
        const int end = std::min(begin + controlInterval, frames);
        for (int i = begin; i < end; ++i) {
            out[2 * i] += in[2 * i] * g;
            out[2 * i + 1] += in[2 * i + 1] * g;
            g += step;
        }
    }
    gain = (!std::isfinite(g) || std::fabs(g) <= 1e-15f) ? 0.0f : g;
}

namespace {

// Frames begin..end of a run of the group: each frame adds the N voices' stages times their gains, in
// the voices' order as voice after voice would add them, and then steps the gains.
template <int N>
[[maybe_unused]] void addVoices(const float* const* in, float* out, int begin, int end, float* g,
                                const float* step) {
    for (int i = begin; i < end; ++i) {
        float left = out[2 * i], right = out[2 * i + 1];
        for (int v = 0; v < N; ++v) {
            left += in[v][2 * i] * g[v];
            right += in[v][2 * i + 1] * g[v];
            g[v] += step[v];
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
}

#if VOICE_AMP_SSE2
// addVoices with the gains in lanes 0..N-1 of gains (lanes N..3 are unused). Two frames share
// a vector: lanes 0, 1 are a frame's left and right, lanes 2, 3 the next frame's, and gains holds the
// gains of the first of them, next those of the second; every lane adds what the frame-by-frame loop
// adds, in the same order, so the sums are the same. out never overlaps a stage.
template <int N>
__m128 addVoicesSse2(const float* const* in, float* out, int begin, int end, __m128 gains, __m128 steps) {
    int i = begin;
    for (; i + 2 <= end; i += 2) {
        const __m128 next = _mm_add_ps(gains, steps);
        __m128 sum = _mm_loadu_ps(out + 2 * i);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(in[0] + 2 * i), _mm_shuffle_ps(gains, next, 0x00)));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(in[1] + 2 * i), _mm_shuffle_ps(gains, next, 0x55)));
        if constexpr (N > 2)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(in[2] + 2 * i), _mm_shuffle_ps(gains, next, 0xAA)));
        if constexpr (N > 3)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(in[3] + 2 * i), _mm_shuffle_ps(gains, next, 0xFF)));
        _mm_storeu_ps(out + 2 * i, sum);
        gains = _mm_add_ps(next, steps);
    }
    if (i < end) {
        const auto pair = [](const float* p) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        };
        __m128 sum = pair(out + 2 * i);
        sum = _mm_add_ps(sum, _mm_mul_ps(pair(in[0] + 2 * i), _mm_shuffle_ps(gains, gains, 0x00)));
        sum = _mm_add_ps(sum, _mm_mul_ps(pair(in[1] + 2 * i), _mm_shuffle_ps(gains, gains, 0x55)));
        if constexpr (N > 2)
            sum = _mm_add_ps(sum, _mm_mul_ps(pair(in[2] + 2 * i), _mm_shuffle_ps(gains, gains, 0xAA)));
        if constexpr (N > 3)
            sum = _mm_add_ps(sum, _mm_mul_ps(pair(in[3] + 2 * i), _mm_shuffle_ps(gains, gains, 0xFF)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_castps_si128(sum));
        gains = _mm_add_ps(gains, steps);
    }
    return gains;
}
#endif

} // namespace

template <int N>
void VoiceAmp::renderGroup(VoiceAmp* const* amps, const float* const* in, const float* const* envelopes,
                           float* out, int frames) {
    float g[4] = {}, step[4] = {}, lvl[N];
    for (int v = 0; v < N; ++v) {
        VoiceAmp& a = *amps[v];
        lvl[v] = *a.level;
        if (a.restart) {
            a.gain = lvl[v] * envelopes[v][0];
            a.restart = 0;
        }
        g[v] = a.gain;
    }
    frames = std::min(frames, maxSegmentFrames);
    for (int begin = 0, j = 0; begin < frames; begin += controlInterval, ++j) {
        for (int v = 0; v < N; ++v)
            step[v] = (lvl[v] * envelopes[v][j] - g[v]) / static_cast<float>(controlInterval);
        const int end = std::min(begin + controlInterval, frames);
#if VOICE_AMP_SSE2
        _mm_storeu_ps(g, addVoicesSse2<N>(in, out, begin, end, _mm_loadu_ps(g), _mm_loadu_ps(step)));
#else
        addVoices<N>(in, out, begin, end, g, step);
#endif
    }
    for (int v = 0; v < N; ++v)
        amps[v]->gain = (!std::isfinite(g[v]) || std::fabs(g[v]) <= 1e-15f) ? 0.0f : g[v];
}

void VoiceAmp::renderGroup(VoiceAmp* const* amps, const float* const* in, const float* const* envelopes,
                           int count, float* out, int frames) {
    bool ready = frames > 0;
    for (int v = 0; v < count; ++v)
        ready = ready && amps[v]->level && amps[v]->voice && amps[v]->voice->patch;
    if (!ready || count < 2 || count > 4) {
        for (int v = 0; v < count; ++v) amps[v]->render(out, in[v], frames, envelopes[v]);
        return;
    }
    if (count == 2)
        renderGroup<2>(amps, in, envelopes, out, frames);
    else if (count == 3)
        renderGroup<3>(amps, in, envelopes, out, frames);
    else
        renderGroup<4>(amps, in, envelopes, out, frames);
}

void Voice::start(int n, float key, float vel, PatchValues& p, bool legato) {
    patch = &p;
    state = stateOn;
    age = 0;
    note = n;
    const bool retrigger = !legato;
    for (int k = 0; k < 4; ++k) oscillators[k].noteOn(p.oscillators[k], retrigger, n, vel);
    for (FilterSlot& f : filters) f.start(retrigger);
    for (int k = 0; k < 3; ++k) shapers[k].start(p.shapers[k], *this, retrigger);
    amp.start(&p.voiceAmplitude, this, retrigger);
    for (int k = 0; k < 8; ++k) envelopes[k].noteOn(key, vel, p.envelopes[k], *p.engine, retrigger);
    for (int k = 0; k < 4; ++k) lfos[k].restart(p.lfos[k], *p.engine);
    sequencer.restart(p.sequencer, *p.engine);
    glide.noteOn(key, vel, p.keyboard, *this, legato);
    velocity = vel;
    for (int k = 0; k < 4; ++k) keyGains[k] = oscillators[k].keyTrackGain();
}

void Voice::release() {
    if (state != stateOn) return;
    state = stateReleased;
    age = 0;
    for (Envelope& e : envelopes) e.release();
    for (Lfo& l : lfos) l.release();
}

void Voice::kill() {
    if (state == stateKilled) return;
    state = stateKilled;
    age = 0;
    envelopes[0].fastRelease();
}

void Voice::render(float* mix, int frames, bool first) {
    frames = std::clamp(frames, 0, maxSegmentFrames);
    // Saturates: a note held for more than 2^31 frames keeps its age at the largest count.
    age = frames > INT32_MAX - age ? INT32_MAX : age + frames;
    if (patch && frames > 0) {
        renderModulation(frames, first);
        switch (roundHalfUp(patch->voiceConfig)) {
        case configSerial: renderSerial(mix, frames); break;
        case configParallel: renderParallel(mix, frames, false); break;
        case configParallel2: renderParallel(mix, frames, true); break;
        default: break; // no routing: the voice adds nothing
        }
    }
    if (state != stateOn && envelopes[0].ended()) state = stateFree;
}

float* Voice::matrixRow(int32_t destination, bool first) {
    if (destination < 0 || destination >= modDestinationCount) return nullptr;
    if (destination >= voiceDestinationCount && !first) return nullptr;
    return patch->destinationRow(destination);
}

void Voice::renderModulation(int frames, bool first) {
    PatchValues& p = *patch;
    const int c = controlCount(frames);
    // A cell written since the segment started takes effect from this voice on (the engine compiled at
    // the segment start). Grouped voices run this in turn too, so they compile where single ones do.
    if (p.matrixDirty.load(std::memory_order_acquire)) p.compileModMatrix(true);

    forEachSetFlag(p.sourceUsed, voiceSourceCount, [&](int k) { p.voiceSources[k].markNotComputed(); });
    forEachSetFlag(p.destinationUsed, voiceDestinationCount,
                   [&](int d) { std::memset(p.voiceDestinations[d], 0, sizeof p.voiceDestinations[d]); });

    // The amplitude envelope and the key always run: the amplitude stage and the key tracking read them.
    envelopes[0].render(p.voiceSources[srcEg0].values, frames);
    glide.render(p.voiceSources[srcKbd0].values, frames);

    // Key tracking sets the pitch and cutoff rows; the matrix adds to them.
    const float* key = p.voiceSources[srcKbd0].values;
    for (int k = 0; k < 4; ++k)
        modKernelSet(p.voiceDestinations[dstOscillator0 + destinationsPerOscillator * k + dstOscPitch],
                     p.oscillators[k].on * p.oscillators[k].keyTrack, key, c);
    for (int f = 0; f < 3; ++f)
        modKernelSet(p.voiceDestinations[dstFilter0 + destinationsPerFilter * f],
                     p.filters[f].on * p.filters[f].keyTrack, key, c);

    // The compiled entries in order; a source is computed by its first reader in this voice (or, for a
    // global source, in this segment).
    for (int n = 0; n < p.compiledCount && n < matrixSlots; ++n) {
        const ModMatrixEntry& e = p.compiled[n];
        const float* s = modSourceBuffer(e.source, frames);
        // The scale source is computed even when no row takes part (a global destination in a later
        // voice), so that every voice's own sources advance alike whichever voice renders first.
        const float* scale = e.scaleSource < 0 ? nullptr : modSourceBuffer(e.scaleSource, frames);
        float* row1 = matrixRow(e.destination1, first);
        float* row2 = matrixRow(e.destination2, first);
        if (!row1 && !row2) continue;
        if (!scale) {
            if (row1 && row2)
                modKernelAddTwo(row1, e.amount1, row2, e.amount2, s, c);
            else if (row1)
                modKernelAdd(row1, e.amount1, s, c);
            else
                modKernelAdd(row2, e.amount2, s, c);
        } else {
            const float depth = e.scaleDepth / 127.0f;
            if (row1 && row2)
                modKernelScaledTwo(row1, e.amount1, row2, e.amount2, depth, scale, s, c);
            else if (row1)
                modKernelScaled(row1, e.amount1, depth, scale, s, c);
            else
                modKernelScaled(row2, e.amount2, depth, scale, s, c);
        }
    }
}

float* Voice::modSourceBuffer(int source, int frames) {
    static float none[controlValues] = {}; // an index outside the table reads silence
    if (!patch || source < 0 || source >= modSourceCount) return none;
    PatchValues& p = *patch;
    SynthEngine& engine = *p.engine;
    ModSourceSlot& slot =
        source < voiceSourceCount ? p.voiceSources[source] : p.globalSources[source - voiceSourceCount];
    if (slot.computed()) return slot.values;

    float* out = slot.values;
    // A slot holds 16 values: a longer request is cut to one segment.
    frames = std::clamp(frames, 1, maxSegmentFrames);
    const int c = controlCount(frames);
    if (source < srcLfo0) {
        envelopes[source - srcEg0].render(out, frames);
    } else if (source < srcSeq0) {
        const int k = source - srcLfo0;
        const int speed = dstLfo0Speed + k;
        lfos[k].render(out, p.destinationUsed[speed] ? p.voiceDestinations[speed] : nullptr, frames);
    } else if (source == srcSeq0) {
        sequencer.render(out, frames);
    } else if (source == srcKbd0) {
        glide.render(out, frames);
    } else if (source == srcVelocity) {
        fill(out, c, velocity);
    } else if (source < srcPitchWheel) {
        fill(out, c, keyGains[source - srcKeyTrack0]);
    } else if (source < srcLfo100) {
        engine.controllers[source - srcPitchWheel].render(out, frames);
    } else if (source < srcSeq100) {
        const int k = source - srcLfo100;
        const int speed = dstLfo100Speed + k;
        engine.globalLfos[k].render(out, p.destinationUsed[speed] ? p.destinationRow(speed) : nullptr,
                                    frames);
    } else {
        engine.globalSeq.render(out, frames);
    }
    return out;
}

void Voice::renderStage(int stage, float* buffer, int frames, bool& written) {
    if (stageSignal) {
        stageSignal(stageSignalContext, *this, stage, buffer, frames, written);
        return;
    }
    // An oscillator that is off returns at once: tested here, its call is skipped (a voice makes some
    // twenty stage steps a segment, and the segments of a run of events are a few frames long).
    for (int k = 0; k < 4; ++k)
        if (patch->oscillators[k].stage == static_cast<float>(stage) && patch->oscillators[k].on >= 0.5f)
            oscillators[k].render(patch->engine->sampleRate,
                                  patch->voiceDestinations[destinationsPerOscillator * k], buffer, frames,
                                  written);
}

void Voice::beginBranch(int stage, float* buffer, int frames, bool& written) {
    written = false;
    renderStage(stage, buffer, frames, written);
    if (!written) {
        zeroStereo(buffer, frames);
        written = true;
    }
}

void Voice::filterStep(int slot, float* buffer, int frames) {
    if (!(patch->filters[slot].on >= 0.5f)) return; // as FilterSlot::render, without the call
    filters[slot].render(*patch->engine, patch->filters[slot],
                         patch->voiceDestinations[dstFilter0 + destinationsPerFilter * slot], buffer, frames);
}

void Voice::shaperStep(int slot, float* buffer, int frames) {
    if (patch->shapers[slot].on < 0.5f) return; // as Shaper::render, without the call
    shapers[slot].render(buffer, patch->voiceDestinations[dstShaper0 + destinationsPerShaper * slot], frames);
}

// Whether stage sends: its target rounds (roundHalfUp) to one of the buffers 1..8, tested on the float
// (x >= 0.5 and x < 8.5 exactly when floor(x + 0.5) is 1..8; NaN sends nowhere). Most stages send
// nowhere, and a voice asks six times a segment: the test stays inline at every tap.
inline bool Voice::stageSends(int stage) const {
    const float target = patch->sendTargets[stage];
    return target >= 0.5f && target < static_cast<float>(sendCount) + 0.5f;
}

inline void Voice::sendTap(int stage, float* buffer, int frames, const float* envelope) {
    if (stageSends(stage)) sendFrom(stage, buffer, frames, envelope);
}

void Voice::sendFrom(int stage, float* buffer, int frames, const float* envelope) {
    const int32_t target = roundHalfUp(patch->sendTargets[stage]);
    if (target < 1 || target > sendCount) return;
    float* send = patch->sends[target - 1];
    if (!patch->sendUsed[target - 1]) {
        zeroStereo(send, frames);
        patch->sendUsed[target - 1] = 1;
    }
    // The tapped signal gets the voice's amplitude; a copy keeps the voice's own stage where it is.
    VoiceAmp tap = amp;
    tap.render(send, buffer, frames, envelope);
    if (patch->sendClears[stage] != 0.0f) zeroStereo(buffer, frames);
}

// One filter and shaper slot: the filter on the first stage's signal and its tap, the next stage's
// oscillators, the shaper and the second stage's tap.
void Voice::filterShaperPair(int slot, int firstStage, float* buffer, int frames, bool& written) {
    filterStep(slot, buffer, frames);
    sendTap(firstStage, buffer, frames);
    renderStage(firstStage + 1, buffer, frames, written);
    shaperStep(slot, buffer, frames);
    sendTap(firstStage + 1, buffer, frames);
}

void Voice::renderSerial(float* mix, int frames) {
    float* m = patch->mainStage;
    bool written = false;
    beginBranch(stageA, m, frames, written);
    filterShaperPair(0, stageA, m, frames, written);
    renderStage(stageC, m, frames, written);
    filterShaperPair(1, stageC, m, frames, written);
    renderStage(stageE, m, frames, written);
    filterShaperPair(2, stageE, m, frames, written);
    renderStage(stageG, m, frames, written);
    amp.render(mix, m, frames);
}

void Voice::renderParallel(float* mix, int frames, bool thirdBranch) {
    float* m = patch->mainStage;
    float* b = patch->secondStage;
    bool written = false;
    beginBranch(stageA, m, frames, written);
    filterShaperPair(0, stageA, m, frames, written);

    bool second = false;
    beginBranch(stageC, b, frames, second);
    filterShaperPair(1, stageC, b, frames, second);
    SynthEngine::addStereoBuffer(m, b, 2 * frames);

    if (!thirdBranch) {
        renderStage(stageE, m, frames, written);
        filterShaperPair(2, stageE, m, frames, written);
        renderStage(stageG, m, frames, written);
    } else {
        bool third = false;
        beginBranch(stageE, b, frames, third);
        filterShaperPair(2, stageE, b, frames, third);
        renderStage(stageG, b, frames, third);
        SynthEngine::addStereoBuffer(m, b, 2 * frames);
    }
    amp.render(mix, m, frames);
}

int Voice::groupSize() const {
    if (!patch || stageSignal) return 0;
    const PatchValues& p = *patch;
    if (roundHalfUp(p.voiceConfig) != configSerial) return 0;
    for (const OscillatorShared& o : p.oscillators)
        for (int stage = stageB; stage <= stageG; ++stage)
            if (o.stage == static_cast<float>(stage)) return 0;
    bool ladder = false, standard = false;
    for (const FilterParams& f : p.filters) {
        if (!(f.on >= 0.5f)) continue;
        const int kind = roundHalfUp(f.kind);
        if (kind == filterKindString) return 0;
        ladder = ladder || kind == filterKindLadder;
        standard = standard || kind == filterKindStd;
    }
    if (!ladder && !standard) return 0;
    bool taken[sendCount + 1] = {};
    for (int stage = stageA; stage <= stageF; ++stage) {
        const int32_t target = roundHalfUp(p.sendTargets[stage]);
        if (target < 1 || target > sendCount) continue;
        if (taken[target]) return 0;
        taken[target] = true;
    }
    int size = ladder ? filters[0].ladderGroupSize() : 0;
    if (standard) size = std::max(size, filters[0].biquadGroupSize());
    return std::min(size, PatchValues::voiceGroupMost);
}

void Voice::renderGroup(Voice* const* voices, int count, float* mix, int frames, bool first) {
    count = std::clamp(count, 0, PatchValues::voiceGroupMost);
    frames = std::clamp(frames, 0, maxSegmentFrames);
    if (count == 0) return;
    PatchValues* patch = voices[0]->patch;
    bool together = patch && frames > 0;
    for (int g = 1; g < count; ++g) together = together && voices[g]->patch == patch;
    if (!together) {
        for (int g = 0; g < count; ++g) voices[g]->render(mix, frames, first && g == 0);
        return;
    }
    PatchValues& p = *patch;
    float* stage[PatchValues::voiceGroupMost];
    const float* envelope[PatchValues::voiceGroupMost];
    // In turn, as render: the modulation and stage A; the voice's rows and envelope then go to its lane.
    for (int g = 0; g < count; ++g) {
        Voice& v = *voices[g];
        PatchValues::VoiceLane& lane = p.voiceLanes[g];
        v.age = frames > INT32_MAX - v.age ? INT32_MAX : v.age + frames;
        v.renderModulation(frames, first && g == 0);
        bool written = false;
        v.beginBranch(stageA, lane.stage, frames, written);
        std::memcpy(lane.rows, p.voiceDestinations[dstFilter0], sizeof lane.rows);
        std::memcpy(lane.envelope, p.voiceSources[srcEg0].values, sizeof lane.envelope);
        stage[g] = lane.stage;
        envelope[g] = lane.envelope;
    }
    // The serial path after stage A, step by step across the group (stages B..G hold no oscillator).
    for (int slot = 0; slot < 3; ++slot) {
        FilterSlot* slots[PatchValues::voiceGroupMost];
        const float* rows[PatchValues::voiceGroupMost];
        for (int g = 0; g < count; ++g) {
            slots[g] = &voices[g]->filters[slot];
            rows[g] = p.voiceLanes[g].rows[destinationsPerFilter * slot];
        }
        FilterSlot::renderGroup(*p.engine, p.filters[slot], slots, rows, stage, count, frames);
        const int firstStage = 2 * slot;
        for (int g = 0; g < count; ++g) voices[g]->sendTap(firstStage, stage[g], frames, envelope[g]);
        for (int g = 0; g < count; ++g)
            voices[g]->shapers[slot].render(
                stage[g], p.voiceLanes[g].rows[dstShaper0 - dstFilter0 + destinationsPerShaper * slot],
                frames);
        for (int g = 0; g < count; ++g) voices[g]->sendTap(firstStage + 1, stage[g], frames, envelope[g]);
    }
    VoiceAmp* amps[PatchValues::voiceGroupMost];
    for (int g = 0; g < count; ++g) amps[g] = &voices[g]->amp;
    VoiceAmp::renderGroup(amps, stage, envelope, count, mix, frames);
    for (int g = 0; g < count; ++g) {
        Voice& v = *voices[g];
        if (v.state != stateOn && v.envelopes[0].ended()) v.state = stateFree;
    }
}
