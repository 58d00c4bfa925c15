#include "oscillators/rompler.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#include <immintrin.h>
#define BRUME_ROMPLER_SSE 1
#else
#define BRUME_ROMPLER_SSE 0
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "os/random.h"
#include "os/simd.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"

// The binding.

void SampleMapBinding::declareParameters(int n, const char* s, ParameterRegistry& reg) {
    registry = &reg;
    LayoutRowScope outer(reg);
    decl::nameGroup(reg, decl::formatText("O%drompler", n));
    LayoutRowScope row(reg);
    LayoutColumnScope column(reg);

    std::vector<std::string> maps;
    listDataFiles(maps, std::string(kDataFolderName) + "\\samples", "sfz");
    std::string options = "<empty>";
    for (const std::string& map : maps) options += "|" + map;
    const float span = static_cast<float>(maps.size()) * 0.5f;

    parameterIndex = reg.size();
    decl::declare(reg, 48, 11, "", &value, CurveStepped, span, span, &changed,
                  "O%dR-S|Oscillator %d Rompler Sample|Oscillator %s Rompler Sample", n, n, s)
        ->setOptions(options.c_str());
}

int SampleMapBinding::optionIndex(float v) {
    return roundHalfUp(v);
}

void SampleMapBinding::releaseLocked() {
    releasePending_.store(false, std::memory_order_relaxed);
    const SampleMapHandle held = handle.exchange(0, std::memory_order_acq_rel);
    if (held != 0) releaseSampleMap(held);
    selected = -1;
}

void SampleMapBinding::requestLocked() {
    if (releasePending_.load(std::memory_order_acquire)) releaseLocked();
    const int i = optionIndex(value);
    if (i == selected) return;
    const SampleMapHandle held = handle.exchange(0, std::memory_order_acq_rel);
    if (held != 0) releaseSampleMap(held);
    selected = -1;
    if (i != 0) {
        const char* name = nullptr;
        if (registry && parameterIndex >= 0 && parameterIndex < registry->size())
            name = registry->parameters[static_cast<size_t>(parameterIndex)]->optionName(i);
        if (name) handle.store(requestSampleMap(name), std::memory_order_release);
        selected = i;
    }
}

void SampleMapBinding::request() {
    std::lock_guard<std::mutex> guard(lock_);
    requestLocked();
}

bool SampleMapBinding::tryRequest() {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    requestLocked();
    return true;
}

void SampleMapBinding::release() {
    std::lock_guard<std::mutex> guard(lock_);
    releaseLocked();
}

void SampleMapBinding::reset() {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (guard.owns_lock()) {
        releaseLocked();
        return;
    }
    // The holder of the lock (or the next one) gives the map back before anything else.
    releasePending_.store(true, std::memory_order_release);
}

// The voice.

void RomplerVoice::pickRegions(OscillatorShared& block, int note, float velocity, bool isRompler) {
    playerCount = 0;
    SampleMapBinding& binding = block.sampleMap;
    if (!isRompler) {
        // The oscillator gives its map back at the first note start after its kind changed.
        binding.reset();
        return;
    }
    if (!(block.on >= 0.5f)) return;
    binding.tryRequest();

    const float key = block.octaves * 12.0f + block.semitones + static_cast<float>(note);
    const int vel = roundHalfUp(velocity * 127.0f);
    const SampleMapHandle handle = binding.handle.load(std::memory_order_acquire);
    if (handle == 0) return;
    if (binding.offline && binding.offline->load(std::memory_order_relaxed) && samplePool() &&
        samplePool()->mapState(handle) == 1) {
        // Rendering faster than real time: load the map rather than drop the note.
        waitForSampleMap(handle);
    }

    SampleMapReadScope scope;
    const SampleRegionList* regions = getSampleMapRegions(handle);
    if (!regions) return;
    for (size_t i = 0; i < regions->size() && playerCount < romplerMaxPlayers; ++i) {
        const SampleRegion& r = (*regions)[i];
        if (!(r.lowestKey <= key && key <= r.highestKey)) continue;
        if (!(r.lowestVelocity <= vel && vel <= r.highestVelocity)) continue;
        RegionPlayer& player = players[playerCount++];
        player.region = static_cast<int>(i);
        player.position = 0.0;
        player.first = 1;
        player.level = -1;
        player.drift = 0.0f;
        player.gainLeft = player.gainRight = 0.0f;
    }
}

void RomplerVoice::render(float sampleRate, OscillatorShared& block, const float* mod, float* stereo,
                          int frames, float keyGain) {
    if (playerCount <= 0 || frames <= 0) return;
    SampleMapReadScope scope;
    const SampleRegionList* regions =
        getSampleMapRegions(block.sampleMap.handle.load(std::memory_order_acquire));
    if (!regions) return;
    for (int p = 0; p < playerCount; ++p) {
        const RegionPlayer& player = players[p];
        if (player.region < 0 || static_cast<size_t>(player.region) >= regions->size()) continue;
        players[p].render(sampleRate, block, mod, stereo, frames, keyGain,
                          (*regions)[static_cast<size_t>(player.region)]);
    }
}

namespace {

// The interpolation of romplerInterpolate at y pointing at sound frame i + 1 of channel c, z the
// fraction minus one half.
template <int Channels> inline float interpolateAt(const float* y, float z) {
    const float ym1 = y[0], y0 = y[Channels], y1 = y[2 * Channels], y2 = y[3 * Channels];
    const float even1 = y1 + y0, odd1 = y1 - y0;
    const float even2 = y2 + ym1, odd2 = y2 - ym1;
    const float c0 = even1 * 0.45868972f + even2 * 0.04131402f;
    const float c1 = odd1 * 0.48068026f + odd2 * 0.17577925f;
    const float c2 = even1 * -0.246185f + even2 * 0.24614027f;
    const float c3 = odd1 * -0.36030924f + odd2 * 0.10174986f;
    return ((c3 * z + c2) * z + c1) * z + c0;
}

#if BRUME_ROMPLER_SSE
// Two floats into the low lanes (the upper lanes 0), read as 64 bits of integer data: a read through a
// double pointer would not be seen to read the floats stored there once the caller inlines it.
inline __m128 loadFloatPair(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The interpolation of four lanes at once: taps[k] holds the four taps (y-1, y0, y1, y2) of lane k, z
// the lanes' fractions minus one half. Each lane is computed exactly as interpolateAt computes it.
inline __m128 interpolate4(__m128 t0, __m128 t1, __m128 t2, __m128 t3, __m128 z) {
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3); // now t0 = y-1, t1 = y0, t2 = y1, t3 = y2 of the four lanes
    const __m128 even1 = _mm_add_ps(t2, t1), odd1 = _mm_sub_ps(t2, t1);
    const __m128 even2 = _mm_add_ps(t3, t0), odd2 = _mm_sub_ps(t3, t0);
    const __m128 c0 =
        _mm_add_ps(_mm_mul_ps(even1, _mm_set1_ps(0.45868972f)), _mm_mul_ps(even2, _mm_set1_ps(0.04131402f)));
    const __m128 c1 =
        _mm_add_ps(_mm_mul_ps(odd1, _mm_set1_ps(0.48068026f)), _mm_mul_ps(odd2, _mm_set1_ps(0.17577925f)));
    const __m128 c2 =
        _mm_add_ps(_mm_mul_ps(even1, _mm_set1_ps(-0.246185f)), _mm_mul_ps(even2, _mm_set1_ps(0.24614027f)));
    const __m128 c3 =
        _mm_add_ps(_mm_mul_ps(odd1, _mm_set1_ps(-0.36030924f)), _mm_mul_ps(odd2, _mm_set1_ps(0.10174986f)));
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, z), c2), z), c1), z), c0);
}
#endif

#if BRUME_ROMPLER_SSE && (defined(__GNUC__) || defined(__clang__)) &&                                        \
    (defined(__x86_64__) || defined(__i386__))
#define BRUME_ROMPLER_AVX 1
// Processors with AVX interpolate eight mono points at a time: the same operations lane by lane as
// interpolate4, so the results are the same to the bit whichever path runs. The AVX loops leave the
// wide vectors to their callers (os::WideVectorExit). A read of one control step gains less from AVX
// than leaving the wide vectors costs on a 32-bit build (os/simd.h): there a player's whole call runs
// in AVX encoding (renderPlayerWide) and leaves the wide vectors once, at its end.
bool processorHasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}
const bool kRomplerHasAvx = !os::wideVectorsLeftByRestore && processorHasAvx();
#if defined(__i386__)
#define BRUME_ROMPLER_WIDE_CALLS 1
const bool kRomplerWideCalls = processorHasAvx();
#endif

__attribute__((target("avx"))) int interpolateMonoAvx(const float* sound, const int32_t* index,
                                                      const float* z, int count, float* result) {
    int p = 0;
    for (; p + 8 <= count; p += 8) {
        __m256 r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(sound + index[p + k] + 1)),
                                        _mm_loadu_ps(sound + index[p + k + 4] + 1), 1);
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 ym1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 y0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 y1 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 y2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 even1 = _mm256_add_ps(y1, y0), odd1 = _mm256_sub_ps(y1, y0);
        const __m256 even2 = _mm256_add_ps(y2, ym1), odd2 = _mm256_sub_ps(y2, ym1);
        const __m256 c0 = _mm256_add_ps(_mm256_mul_ps(even1, _mm256_set1_ps(0.45868972f)),
                                        _mm256_mul_ps(even2, _mm256_set1_ps(0.04131402f)));
        const __m256 c1 = _mm256_add_ps(_mm256_mul_ps(odd1, _mm256_set1_ps(0.48068026f)),
                                        _mm256_mul_ps(odd2, _mm256_set1_ps(0.17577925f)));
        const __m256 c2 = _mm256_add_ps(_mm256_mul_ps(even1, _mm256_set1_ps(-0.246185f)),
                                        _mm256_mul_ps(even2, _mm256_set1_ps(0.24614027f)));
        const __m256 c3 = _mm256_add_ps(_mm256_mul_ps(odd1, _mm256_set1_ps(-0.36030924f)),
                                        _mm256_mul_ps(odd2, _mm256_set1_ps(0.10174986f)));
        const __m256 zz = _mm256_loadu_ps(z + p);
        _mm256_storeu_ps(
            result + p,
            _mm256_add_ps(
                _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, zz), c2), zz), c1),
                              zz),
                c0));
    }
    return p;
}
#else
constexpr bool kRomplerHasAvx = false;
#endif

#ifdef BRUME_ROMPLER_AVX
// The read points of run samples from position, four samples at a time; answers the samples done. The
// same operations per lane as the two-lane loop of renderStep.
__attribute__((target("avx"))) int readPointsAvx(double position, double step, double scale, double half,
                                                 int run, int32_t* index, float* z) {
    const __m256d scale4 = _mm256_set1_pd(scale), half4 = _mm256_set1_pd(half), one = _mm256_set1_pd(0.5);
    int i = 0;
    for (; i + 4 <= run; i += 4) {
        const __m256d p =
            _mm256_add_pd(_mm256_set1_pd(position),
                          _mm256_mul_pd(_mm256_setr_pd(i, i + 1, i + 2, i + 3), _mm256_set1_pd(step)));
        const __m256d a = _mm256_mul_pd(p, scale4);
        const __m256d b = _mm256_add_pd(a, half4);
        const __m128i ia = _mm256_cvttpd_epi32(a), ib = _mm256_cvttpd_epi32(b);
        const __m128 za = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_sub_pd(a, _mm256_cvtepi32_pd(ia)), one));
        const __m128 zb = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_sub_pd(b, _mm256_cvtepi32_pd(ib)), one));
        // Interleaved: a0 b0 a1 b1 a2 b2 a3 b3.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 2 * i), _mm_unpacklo_epi32(ia, ib));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 2 * i + 4), _mm_unpackhi_epi32(ia, ib));
        _mm_storeu_ps(z + 2 * i, _mm_unpacklo_ps(za, zb));
        _mm_storeu_ps(z + 2 * i + 4, _mm_unpackhi_ps(za, zb));
    }
    return i;
}
#endif

// The interpolations of a step: count points (index of the frame before the first tap, fraction minus
// one half) of a level, written to result[channel][point].
template <int Channels>
void interpolatePoints(const float* sound, const int32_t* index, const float* z, int count,
                       float (*result)[2 * oscControlFrames], [[maybe_unused]] bool avx) {
    int p = 0;
#if BRUME_ROMPLER_SSE
    if (Channels == 1) {
#ifdef BRUME_ROMPLER_AVX
        if (avx) p = interpolateMonoAvx(sound, index, z, count, result[0]);
#endif
        for (; p + 4 <= count; p += 4) {
            const __m128 v =
                interpolate4(_mm_loadu_ps(sound + index[p] + 1), _mm_loadu_ps(sound + index[p + 1] + 1),
                             _mm_loadu_ps(sound + index[p + 2] + 1), _mm_loadu_ps(sound + index[p + 3] + 1),
                             _mm_loadu_ps(z + p));
            _mm_storeu_ps(result[0] + p, v);
        }
    } else {
        for (; p + 2 <= count; p += 2) {
            // Two points, two channels: the lanes are (point p left, right, point p + 1 left, right).
            const float* f0 = sound + (index[p] + 1) * 2;
            const float* f1 = sound + (index[p + 1] + 1) * 2;
            const __m128 a0 = _mm_loadu_ps(f0), a1 = _mm_loadu_ps(f0 + 4);
            const __m128 b0 = _mm_loadu_ps(f1), b1 = _mm_loadu_ps(f1 + 4);
            const __m128 v = interpolate4(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)),
                                          _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)),
                                          _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)),
                                          _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1)),
                                          _mm_setr_ps(z[p], z[p], z[p + 1], z[p + 1]));
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, v);
            result[0][p] = lanes[0];
            result[Channels - 1][p] = lanes[1];
            result[0][p + 1] = lanes[2];
            result[Channels - 1][p + 1] = lanes[3];
        }
    }
#endif
    for (; p < count; ++p)
        for (int c = 0; c < Channels; ++c)
            result[c][p] = interpolateAt<Channels>(sound + (index[p] + 1) * Channels + c, z[p]);
}

// One control step (at most oscControlFrames samples) of a player, in passes: the read points of every
// sample (two per sample, the second half a step after the first), their interpolations, the
// decimation of each channel, and the mix with the gain ramp. Only the position and the allpass
// recursions depend on the sample before, so the passes run at the speed of their arithmetic. The
// caller keeps position finite and not negative; a position at or past end stops a one-shot or wraps
// into the loop before anything is read, so every read lies before end, inside the level's guard
// frames. Answers false when the player stopped (a region without loop reached its end).
// avx: the AVX loops run (the processor has AVX).
template <int Channels>
bool renderStep(float* out, int n, const float* sound, double& positionRef, double step, double scale,
                double half, double end, double loopBase, bool once, float& gainLeft, float& gainRight,
                float stepLeft, float stepRight, HalfBandDecimator& decimator, [[maybe_unused]] bool avx) {
    alignas(16) int32_t index[2 * oscControlFrames + 4];
    alignas(16) float z[2 * oscControlFrames + 4];
    double position = positionRef;
    bool playing = true;
    int produced = 0;
    while (produced < n) {
        if (position >= end) {
            if (once) {
                playing = false;
                break;
            }
            position += loopBase - end;
            // A short loop played high: wrap until the position is inside the loop.
            if (position >= end) position = loopBase + std::fmod(position - loopBase, end - loopBase);
        }
        // The samples up to the next wrap: position + i * step stays below end for i < run.
        int run = 1;
        if (step > 0.0) {
            const double room = std::ceil((end - position) / step);
            run =
                room < static_cast<double>(n - produced) ? std::max(1, static_cast<int>(room)) : n - produced;
            while (run > 1 && position + (run - 1) * step >= end) --run;
        } else {
            run = n - produced;
        }
        int i = 0;
#ifdef BRUME_ROMPLER_AVX
        if (avx) i = readPointsAvx(position, step, scale, half, run, index + 2 * produced, z + 2 * produced);
#endif
#if BRUME_ROMPLER_SSE
        const __m128d scale2 = _mm_set1_pd(scale), half2 = _mm_set1_pd(half), one = _mm_set1_pd(0.5);
        for (; i + 2 <= run; i += 2) {
            const __m128d p =
                _mm_add_pd(_mm_set1_pd(position), _mm_mul_pd(_mm_setr_pd(i, i + 1), _mm_set1_pd(step)));
            const __m128d a = _mm_mul_pd(p, scale2);
            const __m128d b = _mm_add_pd(a, half2);
            const __m128i ia = _mm_cvttpd_epi32(a), ib = _mm_cvttpd_epi32(b);
            const __m128 za = _mm_cvtpd_ps(_mm_sub_pd(_mm_sub_pd(a, _mm_cvtepi32_pd(ia)), one));
            const __m128 zb = _mm_cvtpd_ps(_mm_sub_pd(_mm_sub_pd(b, _mm_cvtepi32_pd(ib)), one));
            // Interleaved: a0 b0 a1 b1.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 2 * (produced + i)),
                             _mm_unpacklo_epi32(ia, ib));
            _mm_storeu_ps(z + 2 * (produced + i), _mm_unpacklo_ps(za, zb));
        }
#endif
        for (; i < run; ++i) {
            const double a = (position + i * step) * scale;
            const double b = a + half;
            const int32_t ia = static_cast<int32_t>(a);
            const int32_t ib = static_cast<int32_t>(b);
            index[2 * (produced + i)] = ia;
            index[2 * (produced + i) + 1] = ib;
            z[2 * (produced + i)] = static_cast<float>(a - static_cast<double>(ia) - 0.5);
            z[2 * (produced + i) + 1] = static_cast<float>(b - static_cast<double>(ib) - 0.5);
        }
        produced += run;
        position += run * step;
    }
    positionRef = position;

    float left = gainLeft, right = gainRight;
    // Points interleaved: first and second of sample i at 2i and 2i + 1.
    alignas(16) float points[Channels][2 * oscControlFrames] = {};
    interpolatePoints<Channels>(sound, index, z, 2 * produced, points, avx);

    float y[Channels][oscControlFrames];
    romplerDecimate(decimator.left, points[0], y[0], produced);
    if (Channels == 2) romplerDecimate(decimator.right, points[Channels - 1], y[Channels - 1], produced);

    // The gains of sample i are the step's first gains plus i ramp steps.
    int i = 0;
#if BRUME_ROMPLER_SSE
    {
        __m128 gains = _mm_setr_ps(left, right, left + stepLeft, right + stepRight);
        const __m128 ramp = _mm_setr_ps(2 * stepLeft, 2 * stepRight, 2 * stepLeft, 2 * stepRight);
        for (; i + 2 <= produced; i += 2) {
            const __m128 l = loadFloatPair(y[0] + i);
            const __m128 r = loadFloatPair(y[Channels - 1] + i);
            const __m128 v = _mm_unpacklo_ps(l, r); // y0 left, y0 right, y1 left, y1 right
            _mm_storeu_ps(out + 2 * i, _mm_add_ps(_mm_loadu_ps(out + 2 * i), _mm_mul_ps(v, gains)));
            gains = _mm_add_ps(gains, ramp);
        }
    }
#endif
    for (; i < produced; ++i) {
        out[2 * i] += y[0][i] * (left + static_cast<float>(i) * stepLeft);
        out[2 * i + 1] += y[Channels - 1][i] * (right + static_cast<float>(i) * stepRight);
    }
    gainLeft = left + static_cast<float>(produced) * stepLeft;
    gainRight = right + static_cast<float>(produced) * stepRight;
    return playing;
}

} // namespace

void romplerDecimate(HalfBandDecimator::Channel& channel, const float* points, float* y, int produced) {
#if BRUME_ROMPLER_SSE
    // Path B (first points) and path A (second points) side by side in two lanes: each sample is
    // one section step per stage for both paths; the sum of the lanes, halved, is the output.
    const __m128 c0 = _mm_setr_ps(0.28382933f, 0.079866424f, 0, 0);
    const __m128 c1 = _mm_setr_ps(0.8344119f, 0.54535365f, 0, 0);
    __m128 x0 = _mm_setr_ps(channel.b0.x, channel.a0.x, 0, 0),
           y0 = _mm_setr_ps(channel.b0.y, channel.a0.y, 0, 0);
    __m128 x1 = _mm_setr_ps(channel.b1.x, channel.a1.x, 0, 0),
           y1 = _mm_setr_ps(channel.b1.y, channel.a1.y, 0, 0);
    // Two samples at a time: the second sample's section output follows from the one before the
    // pair (y[n+1] = t[n+1] - c t[n] + c^2 y[n-1], t[n] = c in[n] + in[n-1]), so the recursion
    // takes one product and one sum per pair instead of two of each.
    const __m128 c0sq = _mm_mul_ps(c0, c0), c1sq = _mm_mul_ps(c1, c1);
    int i = 0;
    for (; i + 2 <= produced; i += 2) {
        const __m128 inN = loadFloatPair(points + 2 * i);
        const __m128 inM = loadFloatPair(points + 2 * i + 2);
        const __m128 tN = _mm_add_ps(_mm_mul_ps(c0, inN), x0);
        const __m128 tM = _mm_add_ps(_mm_mul_ps(c0, inM), inN);
        const __m128 s0N = _mm_sub_ps(tN, _mm_mul_ps(c0, y0));
        const __m128 s0M = _mm_add_ps(_mm_sub_ps(tM, _mm_mul_ps(c0, tN)), _mm_mul_ps(c0sq, y0));
        x0 = inM;
        y0 = s0M;
        const __m128 uN = _mm_add_ps(_mm_mul_ps(c1, s0N), x1);
        const __m128 uM = _mm_add_ps(_mm_mul_ps(c1, s0M), s0N);
        const __m128 s1N = _mm_sub_ps(uN, _mm_mul_ps(c1, y1));
        const __m128 s1M = _mm_add_ps(_mm_sub_ps(uM, _mm_mul_ps(c1, uN)), _mm_mul_ps(c1sq, y1));
        x1 = s0M;
        y1 = s1M;
        // Lanes (B, A) of both samples; (A + B) * 0.5 for each.
        const __m128 both = _mm_movelh_ps(s1N, s1M);
        const __m128 sum = _mm_mul_ps(_mm_add_ps(both, _mm_shuffle_ps(both, both, _MM_SHUFFLE(2, 3, 0, 1))),
                                      _mm_set1_ps(0.5f));
        _mm_storel_pi(reinterpret_cast<__m64*>(y + i), _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    for (; i < produced; ++i) {
        const __m128 in = loadFloatPair(points + 2 * i);
        const __m128 s0 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(c0, in), x0), _mm_mul_ps(c0, y0));
        x0 = in;
        y0 = s0;
        const __m128 s1 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(c1, s0), x1), _mm_mul_ps(c1, y1));
        x1 = s0;
        y1 = s1;
        // (A + B) * 0.5, A in lane 1 and B in lane 0, each as the scalar sections compute them.
        y[i] = (_mm_cvtss_f32(_mm_shuffle_ps(s1, s1, 1)) + _mm_cvtss_f32(s1)) * 0.5f;
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, x0);
    channel.b0.x = lanes[0];
    channel.a0.x = lanes[1];
    _mm_store_ps(lanes, y0);
    channel.b0.y = lanes[0];
    channel.a0.y = lanes[1];
    _mm_store_ps(lanes, x1);
    channel.b1.x = lanes[0];
    channel.a1.x = lanes[1];
    _mm_store_ps(lanes, y1);
    channel.b1.y = lanes[0];
    channel.a1.y = lanes[1];
    _mm_store_ps(lanes, y1);
    channel.lastB = lanes[0];
#else
    for (int i = 0; i < produced; ++i) {
        channel.push(points[2 * i]);
        y[i] = channel.output(points[2 * i + 1]);
    }
#endif
}

float romplerInterpolate(const float* frames, int channels, int c, double position, int64_t lastIndex) {
    int64_t i = saturateToInt(position);
    i = std::clamp<int64_t>(i, 0, lastIndex);
    const float z = static_cast<float>(position - static_cast<double>(i)) - 0.5f;
    const float* y = frames + (i + 1) * channels + c;
    return channels == 2 ? interpolateAt<2>(y, z) : interpolateAt<1>(y, z);
}

namespace {

template <bool Wide>
inline void renderPlayer(RegionPlayer& player, const SampleData* data, float sampleRate,
                         OscillatorShared& block, const float* mod, float* stereo, int frames, float keyGain,
                         const SampleRegion& r) {
    double& position = player.position;
    float& drift = player.drift;
    int& level = player.level;
    const int channels = data->stereo ? 2 : 1;
    const double length = static_cast<double>(data->soundFrames());
    const double end = r.loopEnd > 0.0 ? std::min(r.loopEnd, length) : length;
    const bool looping = r.loopStart > 0.0 && r.loopStart < end;
    const double loopBase = looping ? r.loopStart : 0.0;
    if (frames <= 0) return;

    float* out = stereo;
    for (int start = 0, k = 0; start < frames; start += oscControlFrames, ++k) {
        const int n = std::min(oscControlFrames, frames - start);
        Oscillator::stepDrift(drift, block, mod, k);
        const float pitch = Oscillator::controlPitch(block, mod, k) + drift - r.rootKey;
        double g = maths::exp2(static_cast<double>(pitch) / 12.0) * 2.0 * data->sampleRate / sampleRate;
        // A step that is no number or absurdly large (a forged tuning) must not stall the wrap below.
        if (!(g >= 0.0)) g = 0.0;
        if (g > 1e9) g = 1e9;
        const float a = (mod[oscModAmp * oscModRowValues + k] * 0.01f + block.amplitude) * keyGain;
        const float b = Oscillator::controlPan(block, mod, k);
        float targetLeft, targetRight;
        Oscillator::panGains(b, a, targetLeft, targetRight);

        float stepLeft = 0.0f, stepRight = 0.0f;
        if (player.first) {
            player.first = 0;
            level = 0;
            while (level < sampleLevelCount - 1 && !(g <= romplerLevelThreshold(level))) ++level;
            float t = block.startPhase +
                      static_cast<float>(os::rand()) * block.freePhase / static_cast<float>(os::RAND_MAXIMUM);
            if (t > 1.0f) t -= 1.0f;
            position = end * t;
            player.gainLeft = targetLeft;
            player.gainRight = targetRight;
        } else {
            if (level < sampleLevelCount - 1 && romplerLevelThreshold(level) < 0.92 * g) ++level;
            if (level > 0 && romplerLevelThreshold(level - 1) > 1.1 * g) --level;
            stepLeft = (targetLeft - player.gainLeft) / 32.0f;
            stepRight = (targetRight - player.gainRight) / 32.0f;
        }

        const double scale = 4.0 / romplerLevelThreshold(level);
        const double half = std::min(g * 0.5 * scale, 4.0);
        const std::vector<float>& levelData = data->levels[level];
        const int64_t levelFrames = static_cast<int64_t>(levelData.size()) / channels;
        // Read points are 32-bit frame numbers: a level longer than that (a sample of hours) stays silent.
        if (levelFrames < 2 * sampleGuardFrames || levelFrames > INT32_MAX - 256) return;
        const float* sound = levelData.data() + static_cast<size_t>(sampleGuardFrames) * channels;
        // A position at or past end is the step's to handle: a one-shot that ended stays stopped
        // (whatever step it stopped with) and a loop wraps back into its loop, so every read stays
        // before end. Only a position that is no number, negative or infinite (it cannot be, but the
        // reads must never depend on it) starts the sound again.
        if (!(position >= 0.0 && position <= std::numeric_limits<double>::max())) position = 0.0;

        const bool avx = Wide || kRomplerHasAvx;
        const bool playing =
            channels == 1
                ? renderStep<1>(out, n, sound, position, g, scale, half, end, loopBase, r.loopEnd < 0.0,
                                player.gainLeft, player.gainRight, stepLeft, stepRight, player.decimator, avx)
                : renderStep<2>(out, n, sound, position, g, scale, half, end, loopBase, r.loopEnd < 0.0,
                                player.gainLeft, player.gainRight, stepLeft, stepRight, player.decimator,
                                avx);
        if (!playing) return; // played once: the player has stopped
        out += 2 * n;
    }
}

#ifdef BRUME_ROMPLER_WIDE_CALLS
// renderPlayer with the AVX loops and everything it inlines compiled in AVX encoding (the same operations,
// so the same bits): on a 32-bit build the SSE work between the AVX loops, and of the steps after them,
// then runs at full speed while the wide vectors are in use, and the caller leaves them once, after the
// player's last step.
__attribute__((target("avx"), flatten)) void renderPlayerWide(RegionPlayer& player, const SampleData* data,
                                                              float sampleRate, OscillatorShared& block,
                                                              const float* mod, float* stereo, int frames,
                                                              float keyGain, const SampleRegion& r) {
    renderPlayer<true>(player, data, sampleRate, block, mod, stereo, frames, keyGain, r);
}
#endif

} // namespace

void RegionPlayer::render(float sampleRate, OscillatorShared& block, const float* mod, float* stereo,
                          int frames, float keyGain, const SampleRegion& r) {
    const SampleData* data = getPoolSample(r.sample);
    if (!data || data->levels[0].empty()) return;
#ifdef BRUME_ROMPLER_WIDE_CALLS
    if (kRomplerWideCalls) {
        const os::WideVectorExit wideExit;
        renderPlayerWide(*this, data, sampleRate, block, mod, stereo, frames, keyGain, r);
        return;
    }
#endif
    renderPlayer<false>(*this, data, sampleRate, block, mod, stereo, frames, keyGain, r);
}
