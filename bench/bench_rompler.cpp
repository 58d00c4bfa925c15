// Sample player benchmarks at 48 kHz:
// - BM_Rompler24Voices: 24 held notes of a patch whose four oscillators all play the factory WAV map
//   ("Brume Glass Organ", looped), through the whole engine render. Reported as the real-time factor.
// - BM_RenderWhileLargeMapLoads: 512-frame render calls of the same 24 voices, first steady (their
//   median), then while the loader reads a map of more than 50 MB of sample data; reports the longest
//   call during the load and its ratio to the steady median. The audio thread never waits for the
//   loader, so the ratio stays near 1 but for the machine's own noise.
// - BM_LoadOggHarpSamples: the loader's work for the factory Ogg Vorbis map ("Brume Ogg Harp"): /0
//   every sample of it read, decoded, upsampled and filtered into its octave levels (SampleData::load);
//   /1 the reading alone (SampleFile: the examination and the decode into floats).
// The audio is rendered in the float mode that the plug-in's audio entry sets for every block
// (flush-to-zero and denormals-are-zero: os::ScopedFlushDenormals), as hosts run it; the sample pool's
// loader thread is started before, and the Ogg map loaded, in the default mode, as in the module.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/data_files.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "os/float_mode.h"
#include "os/path.h"
#include "samplepool/sample_data.h"
#include "samplepool/sample_file.h"
#include "samplepool/sample_pool.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr char kOrganMap[] = "Brume Glass Organ\\glass organ.sfz";

void setParameter(SynthEngine& engine, const std::string& id, const char* value) {
    setBenchParameter(engine, id, value);
}

// An engine whose four oscillators play the organ map, with 24 notes held past their attacks.
std::unique_ptr<SynthEngine> organEngine() {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(kRate);
    setParameter(*engine, "PC", "POLY");
    static const char* const octaves[] = {"0", "1", "-1", "0"};
    static const char* const detunes[] = {"0", "5", "-4", "9"};
    for (int o = 0; o < 4; ++o) {
        const std::string n = "O" + std::to_string(o);
        setParameter(*engine, n + "On", "1");
        setParameter(*engine, n + "Type", "Rompler");
        setParameter(*engine, n + "R-S", kOrganMap);
        setParameter(*engine, n + "Ocs", octaves[o]);
        setParameter(*engine, n + "Det", detunes[o]);
        setParameter(*engine, n + "Amp", "0.2");
        engine->patch.oscillators[o].reloadSampleMap();
        waitForSampleMap(engine->patch.oscillators[o].sampleMap.handle.load());
    }
    setParameter(*engine, "EG0S", "0.8");
    std::vector<float> left(4096), right(4096);
    engine->render(left.data(), right.data(), 4096, false);
    for (int v = 0; v < 24; ++v) engine->midiEvent(0x90, static_cast<uint8_t>(36 + 2 * v), 100);
    engine->render(left.data(), right.data(), 4096, false);
    return engine;
}

int soundingVoices(const SynthEngine& engine) {
    int sounding = 0;
    for (const Voice& v : engine.voices) sounding += v.state == Voice::stateOn ? 1 : 0;
    return sounding;
}

void BM_Rompler24Voices(benchmark::State& state) {
    acquireSamplePool();
    {
        const os::ScopedFlushDenormals audioMode;
        auto engine = organEngine();
        constexpr int frames = 4096;
        std::vector<float> left(frames), right(frames);
        for (auto _ : state) {
            engine->render(left.data(), right.data(), frames, false);
            benchmark::DoNotOptimize(left.data());
        }
        state.counters["voices"] = soundingVoices(*engine);
        state.counters["rtf"] =
            benchmark::Counter(static_cast<double>(frames) / kRate,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    releaseSamplePool();
}
BENCHMARK(BM_Rompler24Voices);

// A folder with the factory organ map and a large stereo map of its own, used as the module folder.
std::string makeLargeMapFolder(int64_t bytes) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("brume_bench_rompler_" + std::to_string(::getpid()));
    const fs::path samples = root / kDataFolderName / "samples";
    fs::create_directories(samples / "big");
    const fs::path factory =
        fs::path(os::toRealPath(moduleFolder())) / kDataFolderName / "samples" / "Brume Glass Organ";
    fs::copy(factory, samples / "Brume Glass Organ", fs::copy_options::recursive);
    const int files = 4;
    const int64_t frames = bytes / files / 4 + 1; // 16-bit stereo
    std::string map;
    for (int f = 0; f < files; ++f) {
        const std::string name = "big" + std::to_string(f) + ".wav";
        std::ofstream out(samples / "big" / name, std::ios::binary);
        auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
        out.write("RIFF", 4);
        put32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(2);
        put32(48000);
        put32(48000 * 4);
        put16(4);
        put16(16);
        out.write("data", 4);
        put32(dataBytes);
        std::vector<int16_t> block(2 * 65536);
        for (int64_t i = 0; i < frames; i += 65536) {
            const int64_t n = std::min<int64_t>(65536, frames - i);
            for (int64_t j = 0; j < n; ++j) {
                const int16_t v =
                    static_cast<int16_t>(8000 * std::sin(0.01 * static_cast<double>(i + j) * (f + 1)));
                block[static_cast<size_t>(2 * j)] = v;
                block[static_cast<size_t>(2 * j + 1)] = static_cast<int16_t>(-v);
            }
            out.write(reinterpret_cast<const char*>(block.data()), n * 4);
        }
        map += "<region> sample=" + name + " lokey=" + std::to_string(f * 32) +
               " hikey=" + std::to_string(f * 32 + 31) + "\n";
    }
    std::ofstream(samples / "big" / "big.sfz") << map;
    return root.string();
}

void BM_RenderWhileLargeMapLoads(benchmark::State& state) {
    const int64_t bytes = state.range(0) * 1024 * 1024;
    const std::string folder = makeLargeMapFolder(bytes);
    os::setModuleDirectoryOverride(os::toLogicalPath(folder));
    forgetModuleFolder();
    acquireSamplePool();
    {
        const os::ScopedFlushDenormals audioMode;
        auto engine = organEngine();
        constexpr int frames = 512;
        std::vector<float> left(frames), right(frames);
        using Clock = std::chrono::steady_clock;
        auto timedCall = [&] {
            const auto start = Clock::now();
            engine->render(left.data(), right.data(), frames, false);
            benchmark::DoNotOptimize(left.data());
            return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        };
        // Calls paced like a host's (one per 2 ms, a little faster than 48 kHz needs), so that the
        // steady calls and the calls during the load find their caches alike.
        auto pacedCall = [&] {
            const double us = timedCall();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return us;
        };
        auto percentile = [](std::vector<double> v, double q) {
            std::sort(v.begin(), v.end());
            return v.empty()
                       ? 0.0
                       : v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
        };
        // Hosts run their audio threads at a real-time priority; do the same where allowed, so that the
        // figures show the render and the loader rather than the machine's other work.
        sched_param realtime{};
        realtime.sched_priority = 20;
        const bool isRealtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0;
        state.counters["realtime_priority"] = isRealtime ? 1 : 0;
        for (auto _ : state) {
            std::vector<double> steady;
            for (int i = 0; i < 700; ++i) steady.push_back(pacedCall());
            const double median = percentile(steady, 0.5);

            const SampleMapHandle big = requestSampleMap("big\\big.sfz");
            std::vector<double> during;
            const auto loadStart = Clock::now();
            while (samplePool()->mapState(big) == 1) during.push_back(pacedCall());
            const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
            const double longest = percentile(during, 1.0);
            state.counters["steady_median_us"] = median;
            state.counters["steady_p99_us"] = percentile(steady, 0.99);
            state.counters["steady_longest_us"] = percentile(steady, 1.0);
            state.counters["load_median_us"] = percentile(during, 0.5);
            state.counters["load_p99_us"] = percentile(during, 0.99);
            state.counters["load_longest_us"] = longest;
            state.counters["ratio"] = longest / median;
            // The share of calls above twice the steady median, steady and during the load: on a machine
            // shared with other work the longest call shows the machine, these shares show the load.
            auto shareOver = [&](const std::vector<double>& v) {
                return v.empty() ? 0.0
                                 : static_cast<double>(std::count_if(
                                       v.begin(), v.end(), [&](double us) { return us > 2 * median; })) /
                                       static_cast<double>(v.size());
            };
            state.counters["steady_share_over_2x"] = shareOver(steady);
            state.counters["load_share_over_2x"] = shareOver(during);
            state.counters["calls_while_loading"] = static_cast<double>(during.size());
            state.counters["load_s"] = loadSeconds;
            state.counters["map_MB"] = static_cast<double>(bytes) / (1024 * 1024);
            releaseSampleMap(big);
        }
        if (isRealtime) {
            sched_param normal{};
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        }
    }
    releaseSamplePool();
    os::setModuleDirectoryOverride(std::string());
    forgetModuleFolder();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_RenderWhileLargeMapLoads)->Arg(56)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadOggHarpSamples(benchmark::State& state) {
    const std::string folder = std::string(kDataFolderName) + "\\samples\\Brume Ogg Harp";
    std::vector<std::string> files;
    listDataFiles(files, folder, "ogg");
    if (files.empty()) {
        state.SkipWithError("no factory Ogg samples beside the program");
        return;
    }
    const bool readOnly = state.range(0) == 1;
    int64_t frames = 0;
    std::vector<float> audio;
    for (auto _ : state) {
        frames = 0;
        for (const std::string& file : files) {
            const std::string path = moduleFolder() + "\\" + folder + "\\" + file;
            if (readOnly) {
                SampleFile sample(path);
                frames += sample.readAll(audio);
                benchmark::DoNotOptimize(audio.data());
            } else {
                SampleData sample;
                sample.path = path;
                sample.load(-1, -1);
                frames += sample.soundFrames() / 2;
                benchmark::DoNotOptimize(sample.levels[0].data());
            }
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LoadOggHarpSamples)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
