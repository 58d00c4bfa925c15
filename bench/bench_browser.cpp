// Preset browser and display benchmarks: the scan of a tree of 2,000 presets (10 banks of 10
// categories of 20 files), and an idle call of the headless editor with every display live (levels,
// limiter gain and voices moving, every envelope and wave display redrawn).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/gui_editor.h"
#include "editor/preset_browser.h"
#include "engine/synth_engine.h"
#include "gui/frame.h"
#include "os/path.h"
#include "plugin/tolvar_brume.h"

namespace {

namespace fs = std::filesystem;

void BM_BrowserScan2000Presets(benchmark::State& state) {
    // mkdtemp rewrites the six X's in place, so the pattern has to be a writable array; it returns
    // null when no folder could be made.
    char pattern[] = "/tmp/brume_bench_tree_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path root = fs::path(made) / "patches";
    for (int b = 0; b < 10; ++b)
        for (int c = 0; c < 10; ++c) {
            const fs::path folder = root / ("Bank " + std::to_string(b)) / ("Category " + std::to_string(c));
            fs::create_directories(folder);
            // Ten banks of ten categories of twenty files make 2,000 programs; a file that fails
            // to open is skipped, so the count can fall short.
            for (int p = 0; p < 20; ++p)
                if (FILE* f =
                        std::fopen((folder / ("Program " + std::to_string(p) + ".brz")).c_str(), "wb")) {
                    std::fputs("x", f);
                    std::fclose(f);
                }
        }
    const std::string logical = os::toLogicalPath(root.string());
    size_t programs = 0;
    for (auto _ : state) {
        const std::vector<BankRecord> banks = scanPresetTrees(logical, "");
        // Reset every iteration, so the counter reports one scan's total rather than a sum over
        // iterations.
        programs = 0;
        for (const BankRecord& bank : banks)
            for (const CategoryRecord& category : bank.categories) programs += category.programs.size();
        benchmark::DoNotOptimize(programs);
    }
    state.counters["programs"] = static_cast<double>(programs);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing; the whole temporary folder
    // goes, not just "patches".
    fs::remove_all(made, ignored);
}
BENCHMARK(BM_BrowserScan2000Presets)->Unit(benchmark::kMillisecond);

void BM_EditorIdleAllDisplaysLive(benchmark::State& state) {
    // The unique_ptr owns the instance returned by createEffectInstance and destroys it when the
    // benchmark returns.
    std::unique_ptr<tolvar_brume> plugin(static_cast<tolvar_brume*>(createEffectInstance(nullptr)));
    GuiEditor* editor = plugin->getGuiEditor();
    SynthEngine& engine = *plugin->getEngine();
    for (OscillatorShared& o : engine.patch.oscillators) {
        o.on = 1.0f;
        o.type = 0.0f;
    }
    engine.limiterParams.on = 1.0f;
    editor->open(nullptr);
    // Three untimed idle calls first, so the opening paint is not part of the figure.
    for (int i = 0; i < 3; ++i) editor->idle();
    int round = 0;
    for (auto _ : state) {
        ++round;
        // round & 1 alternates: level is 0.1 then 0.5, peakR 0.4 then 0.0, gain 0.5 then 0.75, so
        // every display sees a new value each round.
        const float level = 0.1f + 0.4f * static_cast<float>(round & 1);
        engine.peakL = level;
        engine.peakR = 0.5f - level;
        engine.limiter.publishedGain.store(0.5f + 0.25f * static_cast<float>(round & 1));
        engine.voiceHighWater = voiceCount;
        // (v + round) & 3 cycles each voice through states 0 to 3, so every voice's state differs
        // from the previous round.
        for (int v = 0; v < voiceCount; ++v) engine.voices[v].state = (v + round) & 3;
        // These flags are set again every round, so every envelope and wave display is marked
        // changed before each idle call.
        for (EnvelopeParams& e : engine.patch.envelopes) e.changed.store(1);
        for (OscillatorShared& o : engine.patch.oscillators) o.displayChanged.store(1);
        editor->updateParameter(0);
        editor->idle();
    }
    editor->close();
}
BENCHMARK(BM_EditorIdleAllDisplaysLive)->Unit(benchmark::kMicrosecond);

} // namespace
