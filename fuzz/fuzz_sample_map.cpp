// Fuzz target: a sample map's text, loaded by the sample pool and played. The input is written as the
// map "fuzz\map.sfz" of a scratch data folder (the process's module folder while it runs), beside a copy
// of the fuzz build's "Fuzz Tones" samples: every format the reader takes, a looped one, and files no
// reader takes. A fresh pool loads the map as a plug-in's does (its loader thread parses it and loads
// each sample the map names, wherever the path leads, until the sample slots run out), and the engine,
// kept across inputs, plays it on three oscillators of the sample player: notes over the whole keyboard
// at several velocities and octaves, held, bent and released. Every rendered sample must be finite.
// The pool ends with the input, so each input starts with empty slots and replays alone.
// Seeds: seeds/sfz (the factory maps, "Fuzz Tones" and maps of hostile paths, extreme numbers and more
// samples than slots).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/data_files.h"
#include "engine/synth_engine.h"
#include "os/message.h"
#include "os/path.h"
#include "pool_idle.h"
#include "samplepool/sample_pool.h"
#include "set_parameter.h"

namespace {

namespace fs = std::filesystem;

constexpr char kMap[] = "fuzz\\map.sfz";

// Sets a parameter; a missing one stops the target, which would otherwise play another patch than it
// says.
void setParameter(SynthEngine& engine, const char* id, const char* value) {
    if (setParameterById(*engine.registry, id, value)) return;
    std::fprintf(stderr, "fuzz_sample_map: cannot set %s to %s\n", id, value);
    std::abort();
}

// The scratch data folder: made once per process, removed when it ends.
struct Scratch {
    fs::path root;
    fs::path map;

    Scratch() {
        const fs::path tones =
            fs::path(os::toRealPath(moduleFolder())) / kDataFolderName / "samples" / "Fuzz Tones";
        root = fs::temp_directory_path() / ("brume_fuzz_map_" + std::to_string(::getpid()));
        const fs::path folder = root / kDataFolderName / "samples" / "fuzz";
        fs::remove_all(root);
        fs::create_directories(folder);
        fs::copy(tones, folder, fs::copy_options::recursive);
        map = folder / "map.sfz";
        std::FILE* f = std::fopen(map.c_str(), "wb"); // the sample player lists maps that exist
        if (!f) std::abort();
        std::fclose(f);
        os::setModuleDirectoryOverride(os::toLogicalPath(root.string()));
        forgetModuleFolder();
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The engine: three oscillators of the sample player on the map, at their own octaves.
std::unique_ptr<SynthEngine> makeEngine() {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(44100.0f);
    setParameter(*engine, "PC", "POLY");
    const char* octaves[] = {"0", "3", "-4"};
    for (int o = 0; o < 3; ++o) {
        const std::string n = "O" + std::to_string(o);
        setParameter(*engine, (n + "On").c_str(), "1");
        setParameter(*engine, (n + "Type").c_str(), "Rompler");
        setParameter(*engine, (n + "R-S").c_str(), kMap);
        setParameter(*engine, (n + "Ocs").c_str(), octaves[o]);
    }
    // Rendering makes this thread the engine's audio thread, where a reset acts at once.
    engine->render(nullptr, nullptr, 0, false);
    return engine;
}

void renderFinite(SynthEngine& engine, int frames) {
    static float left[2048], right[2048];
    engine.render(left, right, frames, false);
    for (int i = 0; i < frames; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    static std::unique_ptr<SynthEngine> engine = makeEngine();

    std::FILE* f = std::fopen(scratch.map.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    acquireSamplePool();
    engine->reset(true);
    for (int o = 0; o < 3; ++o) engine->patch.oscillators[o].reloadSampleMap();
    waitUntilSamplePoolIdle();

    static const uint8_t keys[][2] = {{0, 1},   {12, 30},  {30, 64}, {48, 100}, {60, 127},  {64, 50},
                                      {72, 90}, {84, 127}, {96, 20}, {108, 70}, {120, 110}, {127, 127}};
    for (const auto& [key, velocity] : keys) engine->midiEvent(0x90, key, velocity);
    renderFinite(*engine, 2048);
    engine->midiEvent(0xE0, 0, 127); // a bend up by the whole range
    renderFinite(*engine, 1024);
    for (const auto& [key, velocity] : keys) engine->midiEvent(0x80, key, 0);
    renderFinite(*engine, 1024);

    for (int o = 0; o < 3; ++o) engine->patch.oscillators[o].sampleMap.release();
    releaseSamplePool();
    os::takeShownMessages();
    return 0;
}
