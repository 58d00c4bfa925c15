#include "samplepool/sample_data.h"

#include <algorithm>
#include <new>

#include "samplepool/sample_file.h"

namespace {

// One pass of the half-band lowpass over count values, in the direction given by step (in floats).
// Each section maps in[i] to s[i] = c * (in[i] - s[i - 2]) + in[i - 2]; path A is two sections on x,
// path B two more, its output taken one step late; y = (A + B[i - 1]) / 2.
void halfBandPass(float* p, int64_t count, int64_t step) {
    constexpr float a0 = 0.079866424f, a1 = 0.54535365f, b0 = 0.28382933f, b1 = 0.8344119f;
    // Inputs and outputs of each section, one and two steps back.
    float xa1 = 0, xa2 = 0, ya01 = 0, ya02 = 0, ya11 = 0, ya12 = 0;
    float yb01 = 0, yb02 = 0, yb11 = 0, yb12 = 0, bLate = 0;
    float* q = p;
    for (int64_t i = 0; i < count; ++i, q += step) {
        const float x = *q;
        const float ya0 = a0 * (x - ya02) + xa2;
        const float ya1 = a1 * (ya0 - ya12) + ya02;
        const float yb0 = b0 * (x - yb02) + xa2;
        const float yb1 = b1 * (yb0 - yb12) + yb02;
        *q = 0.5f * (ya1 + bLate);
        bLate = yb1;
        xa2 = xa1;
        xa1 = x;
        ya02 = ya01;
        ya01 = ya0;
        ya12 = ya11;
        ya11 = ya1;
        yb02 = yb01;
        yb01 = yb0;
        yb12 = yb11;
        yb11 = yb1;
    }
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

void deinterleaveStereo(std::vector<float>& v) {
    const size_t frames = v.size() / 2;
    std::vector<float> out(v.size());
    for (size_t i = 0; i < frames; ++i) {
        out[i] = v[2 * i];
        out[frames + i] = v[2 * i + 1];
    }
    v.swap(out);
}

void interleaveStereo(std::vector<float>& v) {
    const size_t frames = v.size() / 2;
    std::vector<float> out(v.size());
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = v[i];
        out[2 * i + 1] = v[frames + i];
    }
    v.swap(out);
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
            deinterleaveStereo(input);
            level.assign(static_cast<size_t>(4 * n + 4 * guard), 0.0f);
            doubleInto(level.data() + guard, input.data(), n);
            halfBandFilter(level.data() + guard, 2 * n, 1, true);
            const int64_t right = 2 * n + 2 * guard + guard;
            doubleInto(level.data() + right, input.data() + n, n);
            std::vector<float>().swap(input);
            halfBandFilter(level.data() + right, 2 * n, 1, true);
            interleaveStereo(level);
            buildOctaveMipmaps(levels, true);
        }
    } catch (const std::bad_alloc&) {
        // Too large for the memory there is: the sample stays silent.
        for (std::vector<float>& level : levels) std::vector<float>().swap(level);
    }
}
