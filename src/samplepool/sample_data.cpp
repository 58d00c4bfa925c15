#include "samplepool/sample_data.h"

#include <algorithm>
#include <new>

#if defined(__i386__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "samplepool/sample_file.h"

namespace {

// The half-band lowpass's section coefficients: two sections on path A, two on path B.
constexpr float halfBandA0 = 0.079866424f, halfBandA1 = 0.54535365f, halfBandB0 = 0.28382933f,
                halfBandB1 = 0.8344119f;

// The values of the half-band lowpass's sections at one step: its input and the four sections' outputs.
struct HalfBandState {
    float x = 0, a0 = 0, a1 = 0, b0 = 0, b1 = 0;
};

// One step of the lowpass on x. Each section maps in[i] to s[i] = c * (in[i] - s[i - 2]) + in[i - 2];
// path A is two sections on x, path B two more, its output taken one step late. back holds the values
// of two steps before, and becomes this step's; before holds those of the step before. Answers
// y = (A + B[i - 1]) / 2.
inline float halfBandStep(float x, HalfBandState& back, const HalfBandState& before) {
    const float ya0 = halfBandA0 * (x - back.a0) + back.x;
    const float ya1 = halfBandA1 * (ya0 - back.a1) + back.a0;
    const float yb0 = halfBandB0 * (x - back.b0) + back.x;
    const float yb1 = halfBandB1 * (yb0 - back.b1) + back.b0;
    back = {x, ya0, ya1, yb0, yb1};
    return 0.5f * (ya1 + before.b1);
}

#if defined(__i386__) && defined(__SSE2__)
// A 32-bit x86 build has eight vector registers, fewer than the two states' ten values and the
// arithmetic need: the scalar steps kept some of the values that carry from round to round on the
// stack, which lengthened the rounds' chains of dependent operations. There paths A and B run in lanes
// 0 and 1 of one register (the same operations on each lane, so the same bits as the scalar steps),
// and the states fit in six registers.
struct HalfBandLanes {
    __m128 x = _mm_setzero_ps(), s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
};

inline float halfBandStep(float in, HalfBandLanes& back, const HalfBandLanes& before) {
    const __m128 c0 = _mm_setr_ps(halfBandA0, halfBandB0, 0.0f, 0.0f);
    const __m128 c1 = _mm_setr_ps(halfBandA1, halfBandB1, 0.0f, 0.0f);
    const __m128 x = _mm_set1_ps(in);
    const __m128 s0 = _mm_add_ps(_mm_mul_ps(c0, _mm_sub_ps(x, back.s0)), back.x);
    const __m128 s1 = _mm_add_ps(_mm_mul_ps(c1, _mm_sub_ps(s0, back.s1)), back.s0);
    back = {x, s0, s1};
    // A of this step (lane 0) with B of the step before (its lane 1).
    const __m128 late = _mm_shuffle_ps(before.s1, before.s1, 1);
    return _mm_cvtss_f32(_mm_mul_ss(_mm_set_ss(0.5f), _mm_add_ss(s1, late)));
}
using HalfBandValues = HalfBandLanes;
#else
using HalfBandValues = HalfBandState;
#endif

// One pass of the half-band lowpass over count values, in the direction given by step (in floats).
// Two steps a round, the even steps' values and the odd ones' each in a state of its own: no value is
// moved from one variable to another between steps.
void halfBandPass(float* p, int64_t count, int64_t step) {
    HalfBandValues even, odd;
    float* q = p;
    int64_t left = count;
    for (; left >= 2; left -= 2, q += 2 * step) {
        q[0] = halfBandStep(q[0], even, odd);
        q[step] = halfBandStep(q[step], odd, even);
    }
    if (left > 0) *q = halfBandStep(*q, even, odd);
}

void backward(float* p, int64_t count, int stride) {
    if (count > 0) halfBandPass(p + (count - 1) * stride, count, -static_cast<int64_t>(stride));
}

void forward(float* p, int64_t count, int stride) {
    halfBandPass(p, count, stride);
}

// Writes every value twice in a row from to on.
void doubleInto(float* to, const float* from, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        to[2 * i] = from[i];
        to[2 * i + 1] = from[i];
    }
}

// Writes every frame of n interleaved stereo frames twice in a row from to on.
void doubleFramesInto(float* to, const float* from, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        to[4 * i] = from[2 * i];
        to[4 * i + 1] = from[2 * i + 1];
        to[4 * i + 2] = from[2 * i];
        to[4 * i + 3] = from[2 * i + 1];
    }
}

int32_t doubled(int32_t v) {
    return v > INT32_MAX / 2 ? INT32_MAX : v * 2;
}

} // namespace

void halfBandFilter(float* p, int64_t count, int stride, bool extraPass) {
    if (!p || count <= 0 || stride < 1) return;
    backward(p, count, stride);
    forward(p, count, stride);
    backward(p, count, stride);
    forward(p, count, stride);
    if (extraPass) backward(p, count, stride);
}

void buildOctaveMipmaps(std::vector<float> (&levels)[sampleLevelCount], bool stereo) {
    const int channels = stereo ? 2 : 1;
    const int64_t guard = sampleGuardFrames;
    for (int k = 1; k < sampleLevelCount; ++k) {
        const std::vector<float>& previous = levels[k - 1];
        const int64_t previousFrames = static_cast<int64_t>(previous.size()) / channels;
        const int64_t m = std::max<int64_t>(previousFrames - 2 * guard, 0);
        const int64_t frames = m / 2;
        std::vector<float>& level = levels[k];
        level.assign(static_cast<size_t>((2 * guard + frames) * channels), 0.0f);
        if (k == sampleLevelCount - 1) break; // the last level stays silent
        const float* from = previous.data() + guard * channels;
        float* to = level.data() + guard * channels;
        for (int64_t j = 0; j < frames; ++j)
            for (int c = 0; c < channels; ++c) to[j * channels + c] = from[2 * j * channels + c];
        const int64_t total = 2 * guard + frames;
        if (stereo) {
            halfBandFilter(level.data(), total, 2, false);
            halfBandFilter(level.data() + 1, total, 2, false);
        } else {
            halfBandFilter(level.data(), total, 1, false);
        }
    }
}

int64_t SampleData::soundFrames() const {
    const int64_t floats = static_cast<int64_t>(levels[0].size());
    if (floats == 0) return 0;
    return stereo ? (floats - 4 * sampleGuardFrames) / 2 : floats - 2 * sampleGuardFrames;
}

void SampleData::load(int32_t loopStartOverride, int32_t loopEndOverride) {
    for (std::vector<float>& level : levels) std::vector<float>().swap(level);
    SampleFile file(path);
    if (!file.isValid()) return;
    sampleRate = static_cast<float>(file.getSampleRate());
    const int channels = file.getChannelCount();
    loopStart = -1;
    loopEnd = -1;

    // Any cue sets the loop start and any loop end the loop end; the last one wins.
    const SampleCue* cues = file.getCues();
    for (int i = 0; i < file.getCueCount(); ++i) {
        if (cues[i].start != -1) loopStart = cues[i].start;
        if (cues[i].end != -1) loopEnd = cues[i].end;
    }
    if (loopStart > 0) loopStart = doubled(loopStart);
    if (loopEnd > 0) loopEnd = doubled(loopEnd);
    if (loopStartOverride >= 0) loopStart = loopStartOverride;
    if (loopEndOverride >= 0) loopEnd = loopEndOverride;

    try {
        if (channels != 1 && channels != 2) return;
        // The audio the file really holds: for an Ogg stream that may be less than it claims, and the
        // levels are sized by what arrived, never by the claim.
        std::vector<float> input;
        const int64_t n = file.readAll(input);
        if (n <= 0) return;
        if (loopEnd == 0) loopEnd = doubled(static_cast<int32_t>(n));
        const int64_t guard = sampleGuardFrames;
        std::vector<float>& level = levels[0];
        if (channels == 1) {
            stereo = false;
            level.assign(static_cast<size_t>(2 * n + 2 * guard), 0.0f);
            doubleInto(level.data() + guard, input.data(), n);
            std::vector<float>().swap(input);
            halfBandFilter(level.data() + guard, 2 * n, 1, true);
            buildOctaveMipmaps(levels, false);
        } else {
            stereo = true;
            // Interleaved as read: each channel filtered in place, every other float.
            level.assign(static_cast<size_t>(4 * n + 4 * guard), 0.0f);
            doubleFramesInto(level.data() + 2 * guard, input.data(), n);
            std::vector<float>().swap(input);
            halfBandFilter(level.data() + 2 * guard, 2 * n, 2, true);
            halfBandFilter(level.data() + 2 * guard + 1, 2 * n, 2, true);
            buildOctaveMipmaps(levels, true);
        }
    } catch (const std::bad_alloc&) {
        // Too large for the memory there is: the sample stays silent.
        for (std::vector<float>& level : levels) std::vector<float>().swap(level);
    }
}
