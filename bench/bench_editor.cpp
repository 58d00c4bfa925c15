// Editor benchmarks with the factory skin, headless: opening the window (PSD reading, layout,
// views, first paint; it also reports the size of the kit font's tables), an idle call with nothing
// changed, and a refresh of every control (updateParameter(-1), as after a program change).
#include <benchmark/benchmark.h>

#include <memory>

#include "editor/gui_editor.h"
#include "gui/frame.h"
#include "gui/kit_font.h"
#include "plugin/tolvar_brume.h"

namespace {

std::unique_ptr<tolvar_brume> makePlugin() {
    return std::unique_ptr<tolvar_brume>(static_cast<tolvar_brume*>(createEffectInstance(nullptr)));
}

void BM_EditorOpen(benchmark::State& state) {
    auto plugin = makePlugin();
    GuiEditor* editor = plugin->getGuiEditor();
    for (auto _ : state) {
        const bool opened = editor->open(nullptr);
        editor->idle(); // the first paint of the whole frame
        benchmark::DoNotOptimize(opened);
        state.PauseTiming();
        editor->close();
        state.ResumeTiming();
    }
    state.SetLabel("ms per open (real time column)");
    // The kit font's compiled-in tables, read on the first paint.
    state.counters["font_atlas_bytes"] = static_cast<double>(kitfont::atlasBytes());
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorIdleUnchanged(benchmark::State& state) {
    auto plugin = makePlugin();
    GuiEditor* editor = plugin->getGuiEditor();
    editor->open(nullptr);
    for (int i = 0; i < 3; ++i) editor->idle();
    for (auto _ : state) editor->idle();
    editor->close();
}
BENCHMARK(BM_EditorIdleUnchanged)->Unit(benchmark::kMicrosecond);

void BM_EditorUpdateAll(benchmark::State& state) {
    auto plugin = makePlugin();
    GuiEditor* editor = plugin->getGuiEditor();
    editor->open(nullptr);
    editor->idle();
    for (auto _ : state) editor->updateParameter(-1);
    editor->close();
}
BENCHMARK(BM_EditorUpdateAll)->Unit(benchmark::kMillisecond);

} // namespace
