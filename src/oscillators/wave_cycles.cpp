/*
 * Keeps one process-wide set of single-cycle waveforms: the eight built-in shapes, then every mono
 * wav file of the data folder's cycles subfolder that loads, resampled to waveCycleLength points
 * and scaled to a 0.5 peak. acquireWaveCycles builds the set for the first holder and
 * releaseWaveCycles frees it after the last, both under gSetLock. The readers only load the atomic
 * pointer. Until a set exists, the option text and count fall back to the built-in names, so user
 * cycles are listed only while some holder keeps the set.
 */
#include "oscillators/wave_cycles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/data_files.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "samplepool/sample_file.h"

namespace {

// Option names of built-in cycles 0 to 7, in the order of builtInSample's cases; a built set keeps
// them ahead of the user cycles.
constexpr const char* kBuiltInNames[builtInWaveCycleCount] = {
    "QZ\\Saw", "QZ\\Square", "QZ\\Tri", "QZ\\Sin", "QZ\\OSaw", "QZ\\OSquare", "QZ\\OTri", "QZ\\OSin"};

// The set and its holder count. The pointer is atomic so that the reading threads see the finished
// set; the count changes only under the lock.
std::mutex gSetLock;
std::atomic<std::vector<WaveCycle>*> gSet{nullptr};
int gRefCount = 0;

constexpr float kTwoPi = 6.28318530717958647692f;

// Sample k of built-in cycle number, at phase p = (k + 0.5) / 4096, in single precision.
float builtInSample(int number, float p) {
    // Each shape stays within -0.5 to 0.5 and reaches 0.5, the same peak user cycles are scaled
    // to; case 4, for instance, gives 0.5 * (2 - 1) = 0.5 at a = 0.5.
    switch (number) {
    case 0: // saw
        return p - 0.5f;
    case 1: // square
        return p <= 0.5f ? -0.5f : 0.5f;
    case 2: // triangle
        return 0.5f - 2.0f * std::fabs(0.5f - p);
    case 3: // sine, negative in the first half period
        return -0.5f * maths::sin(kTwoPi * p);
    case 4: { // rounded saw
        const float a = p - 0.5f;
        return a * (2.0f - std::fabs(2.0f * a));
    }
    case 5: // square of two ramps
        return p < 0.5f ? p - 0.5f : 1.0f - p;
    case 6: // parabolic triangle
        return std::fabs(1.0f - 2.0f * p * p) - 0.5f;
    default: { // sine of two parabolas
        const float e = 2.0f * p - 1.0f;
        return e * (2.0f - std::fabs(2.0f * e));
    }
    }
}

} // namespace

const std::vector<WaveCycle>* waveCycleSet() {
    return gSet.load(std::memory_order_acquire);
}

int waveCycleRefCount() {
    std::lock_guard<std::mutex> guard(gSetLock);
    return gRefCount;
}

const WaveCycle* waveCycleForForm(float form) {
    const std::vector<WaveCycle>* set = waveCycleSet();
    if (set == nullptr || set->empty()) return nullptr;
    // Rounds half away from zero and clamps to the set: form 2.5 picks cycle 3, -0.7 rounds to -1
    // and picks cycle 0, and anything past the end picks the last cycle.
    int number = roundHalfAway(form);
    const int last = static_cast<int>(set->size()) - 1;
    if (number < 0) number = 0;
    if (number > last) number = last;
    return &(*set)[static_cast<size_t>(number)];
}

std::string waveCycleOptionText() {
    std::string text;
    const std::vector<WaveCycle>* set = waveCycleSet();
    // With no set, the built-in names stand in, matching the first eight entries a later set will
    // have.
    if (set == nullptr) {
        for (const char* name : kBuiltInNames) {
            if (!text.empty()) text += '|';
            text += name;
        }
        return text;
    }
    for (size_t i = 0; i < set->size(); ++i) {
        if (i > 0) text += '|';
        text += (*set)[i].name;
    }
    return text;
}

int waveCycleOptionCount() {
    const std::vector<WaveCycle>* set = waveCycleSet();
    return set == nullptr ? builtInWaveCycleCount : static_cast<int>(set->size());
}

void acquireWaveCycles() {
    std::lock_guard<std::mutex> guard(gSetLock);
    // Only the first holder builds. If buildWaveCycleSet throws, the unique_ptr frees the partial
    // set, gSet stays null, the count is unchanged, and the exception goes on to the caller.
    if (gSet.load(std::memory_order_relaxed) == nullptr) {
        auto set = std::make_unique<std::vector<WaveCycle>>();
        buildWaveCycleSet(*set);
        gSet.store(set.release(), std::memory_order_release);
        gRefCount = 1;
    } else {
        ++gRefCount;
    }
}

void releaseWaveCycles() {
    std::lock_guard<std::mutex> guard(gSetLock);
    // The set is freed when the last holder leaves; a release with no holder also lands here and
    // leaves the count at 0 rather than negative.
    const int held = gRefCount;
    --gRefCount;
    if (held <= 1) {
        delete gSet.exchange(nullptr, std::memory_order_acq_rel);
        gRefCount = 0;
    }
}

void buildWaveCycleSet(std::vector<WaveCycle>& set) {
    try {
        set.assign(builtInWaveCycleCount, WaveCycle{});
        for (int number = 0; number < builtInWaveCycleCount; ++number) {
            WaveCycle& cycle = set[static_cast<size_t>(number)];
            cycle.name = kBuiltInNames[number];
            for (int k = 0; k < waveCycleLength; ++k) {
                const float p = (static_cast<float>(k) + 0.5f) / static_cast<float>(waveCycleLength);
                cycle.samples[k] = builtInSample(number, p);
            }
        }
        loadUserWaveCycles(set);
    } catch (...) {
        // Swapping with an empty vector frees the capacity too, so a failed build keeps no memory
        // before the exception is passed on.
        std::vector<WaveCycle>().swap(set);
        throw;
    }
}

void loadUserWaveCycles(std::vector<WaveCycle>& set) {
    const std::string subfolder = std::string(kDataFolderName) + "\\cycles";
    std::vector<std::string> entries;
    listDataFiles(entries, subfolder, "wav");
    if (entries.empty()) return;
    // One reading buffer serves every file.
    std::vector<float> buffer(static_cast<size_t>(maxWaveCycleFileFrames), 0.0f);
    for (const std::string& entry : entries) {
        loadUserWaveCycle(set, moduleFolder() + "\\" + subfolder + "\\" + entry, entry, buffer);
    }
}

bool loadUserWaveCycle(std::vector<WaveCycle>& set, const std::string& fullPath,
                       const std::string& relativePath, std::vector<float>& buffer) {
    SampleFile file(fullPath);
    // Files that are not mono, are longer than maxWaveCycleFileFrames, or cannot be opened are
    // skipped, and the set keeps the cycles added before them.
    if (!file.isValid() || file.getChannelCount() != 1) return false;
    const int frames = file.getFrameCount();
    if (frames > maxWaveCycleFileFrames) return false;
    if (buffer.size() < static_cast<size_t>(frames))
        buffer.assign(static_cast<size_t>(maxWaveCycleFileFrames), 0.0f);
    // A file whose data cannot be read whole is skipped rather than made from a stale buffer.
    if (file.readMono(buffer.data(), frames) != frames) return false;
    return appendUserWaveCycle(set, relativePath, buffer.data(), frames);
}

bool appendUserWaveCycle(std::vector<WaveCycle>& set, const std::string& relativePath, const float* samples,
                         int frames) {
    if (samples == nullptr || frames < 1 || frames > maxWaveCycleFileFrames) return false;
    auto sampleAt = [samples](int i) -> double {
        const float x = samples[i];
        return std::isfinite(x) ? static_cast<double>(x) : 0.0;
    };
    // The peak starts at 0.01, so the gain is at most 50. A file peaking at 0.25 gets gain 2 and
    // peaks at 0.5, while one peaking at 0.001 only reaches 0.05. NaN and infinite samples count
    // as 0.
    double peak = 0.01;
    for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(sampleAt(i)));
    const double gain = 0.5 / peak;

    set.emplace_back();
    WaveCycle& cycle = set.back();
    for (int j = 0; j < waveCycleLength; ++j) {
        // Linear resampling to waveCycleLength points, where the point after the last frame is
        // frame 0 so the cycle wraps. With 2048 frames and 4096 points, j = 1 gives x = 0.5,
        // halfway between frames 0 and 1.
        const double x = static_cast<double>(j) * frames / waveCycleLength;
        const int i = static_cast<int>(x); // below frames, never negative
        const double f = x - i;
        const double a = sampleAt(i);
        const double b = sampleAt(i + 1 < frames ? i + 1 : 0);
        cycle.samples[j] = static_cast<float>((a + (b - a) * f) * gain);
    }
    cycle.name = userWaveCycleName(relativePath);
    return true;
}

std::string userWaveCycleName(const std::string& relativePath) {
    // Drops the last four characters, such as a ".wav" ending, so "Bass.wav" becomes "Bass"; a
    // path of four characters or fewer stays whole.
    if (relativePath.size() <= 4) return relativePath;
    return relativePath.substr(0, relativePath.size() - 4);
}
