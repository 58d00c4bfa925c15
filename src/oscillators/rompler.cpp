#include "oscillators/rompler.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/declaration_helpers.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "os/random.h"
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
        // Rendering faster than real time: wait for the map rather than drop the note.
        waitForSampleMap(handle, romplerOfflineWaitMs);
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

void RomplerVoice::render(SynthEngine& engine, OscillatorShared& block, const float* mod, float* stereo,
                          int frames, float keyGain) {
    if (playerCount <= 0 || frames <= 0) return;
    SampleMapReadScope scope;
    const SampleRegionList* regions =
        getSampleMapRegions(block.sampleMap.handle.load(std::memory_order_acquire));
    if (!regions) return;
    for (int p = 0; p < playerCount; ++p) {
        const RegionPlayer& player = players[p];
        if (player.region < 0 || static_cast<size_t>(player.region) >= regions->size()) continue;
        players[p].render(engine, block, mod, stereo, frames, keyGain,
                          (*regions)[static_cast<size_t>(player.region)]);
    }
}

float romplerInterpolate(const float* frames, int channels, int c, double position, int64_t lastIndex) {
    int64_t i = saturateToInt(position);
    i = std::clamp<int64_t>(i, 0, lastIndex);
    const float z = static_cast<float>(position - static_cast<double>(i)) - 0.5f;
    const float* y = frames + (i + 1) * channels + c;
    const float ym1 = y[0], y0 = y[channels], y1 = y[2 * channels], y2 = y[3 * channels];
    const float even1 = y1 + y0, odd1 = y1 - y0;
    const float even2 = y2 + ym1, odd2 = y2 - ym1;
    const float c0 = even1 * 0.45868972f + even2 * 0.04131402f;
    const float c1 = odd1 * 0.48068026f + odd2 * 0.17577925f;
    const float c2 = even1 * -0.246185f + even2 * 0.24614027f;
    const float c3 = odd1 * -0.36030924f + odd2 * 0.10174986f;
    return ((c3 * z + c2) * z + c1) * z + c0;
}

void RegionPlayer::render(SynthEngine& engine, OscillatorShared& block, const float* mod, float* stereo,
                          int frames, float keyGain, const SampleRegion& r) {
    const SampleData* data = getPoolSample(r.sample);
    if (!data || data->levels[0].empty()) return;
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
        double g = std::exp2(static_cast<double>(pitch) / 12.0) * 2.0 * data->sampleRate / engine.sampleRate;
        // A step that is no number or absurdly large (a forged tuning) must not stall the wrap below.
        if (!(g >= 0.0)) g = 0.0;
        if (g > 1e9) g = 1e9;
        const float a = (mod[oscModAmp * oscModRowValues + k] * 0.01f + block.amplitude) * keyGain;
        const float b = Oscillator::controlPan(block, mod, k);
        float targetLeft, targetRight;
        Oscillator::panGains(b, a, targetLeft, targetRight);

        float stepLeft = 0.0f, stepRight = 0.0f;
        if (first) {
            first = 0;
            level = 0;
            while (level < sampleLevelCount - 1 && !(g <= romplerLevelThreshold(level))) ++level;
            float t = block.startPhase +
                      static_cast<float>(os::rand()) * block.freePhase / static_cast<float>(os::RAND_MAXIMUM);
            if (t > 1.0f) t -= 1.0f;
            position = end * t;
            gainLeft = targetLeft;
            gainRight = targetRight;
        } else {
            if (level < sampleLevelCount - 1 && romplerLevelThreshold(level) < 0.92 * g) ++level;
            if (level > 0 && romplerLevelThreshold(level - 1) > 1.1 * g) --level;
            stepLeft = (targetLeft - gainLeft) / 32.0f;
            stepRight = (targetRight - gainRight) / 32.0f;
        }

        const double scale = 4.0 / romplerLevelThreshold(level);
        const double half = std::min(g * 0.5 * scale, 4.0);
        const std::vector<float>& levelData = data->levels[level];
        const int64_t levelFrames = static_cast<int64_t>(levelData.size()) / channels;
        if (levelFrames < 2 * sampleGuardFrames) return;
        const float* sound = levelData.data() + static_cast<size_t>(sampleGuardFrames) * channels;
        // Reads stay inside the trailing guard frames whatever the position.
        const int64_t lastIndex = levelFrames - 2 * sampleGuardFrames + sampleGuardFrames - 8;

        for (int i = 0; i < n; ++i, out += 2) {
            if (position >= end) {
                if (r.loopEnd < 0.0) return; // played once: the player has stopped
                position += loopBase - end;
                // A short loop played high: wrap until the position is inside the loop.
                if (position >= end) position = loopBase + std::fmod(position - loopBase, end - loopBase);
            }
            const double at = position * scale;
            if (channels == 1) {
                decimator.pushMono(romplerInterpolate(sound, 1, 0, at, lastIndex));
                const float y = decimator.outputMono(romplerInterpolate(sound, 1, 0, at + half, lastIndex));
                out[0] += y * gainLeft;
                out[1] += y * gainRight;
            } else {
                decimator.pushStereo(romplerInterpolate(sound, 2, 0, at, lastIndex),
                                     romplerInterpolate(sound, 2, 1, at, lastIndex));
                float yl, yr;
                decimator.outputStereo(romplerInterpolate(sound, 2, 0, at + half, lastIndex),
                                       romplerInterpolate(sound, 2, 1, at + half, lastIndex), yl, yr);
                out[0] += yl * gainLeft;
                out[1] += yr * gainRight;
            }
            gainLeft += stepLeft;
            gainRight += stepRight;
            position += g;
        }
    }
}
