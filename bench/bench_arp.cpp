// Arpeggiator benchmarks: the machine's step alone (instructions per second of the script language),
// and the engine rendering a held chord in the arpeggiator mode at sixteenth steps, reported as the
// real-time factor ("rtf": render time over the duration of the audio; the library prints it inverted,
// "417us" reads as a factor of 0.000417).
// The audio is rendered in the float mode that the plug-in's audio entry sets for every block
// (flush-to-zero and denormals-are-zero: os::ScopedFlushDenormals), as hosts run it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "arp/arp_machine.h"
#include "engine/synth_engine.h"
#include "os/float_mode.h"

namespace {

// Serves a held chord and plays nothing, so only the machine is timed.
class ChordOnly : public ArpEngine {
public:
    void arpStartNote(int8_t, float) override {}
    void arpReleaseNote(int8_t) override {}
    void arpRetuneNote(int8_t, float, float) override {}
    const int8_t* arpHeldNotes(int32_t& count) const override {
        count = 12;
        return held;
    }
    int8_t held[256] = {36, 40, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79};
};

// One step of a script that never waits: the full 100 instructions per run.
void BM_ArpMachineHundredInstructions(benchmark::State& state) {
    ChordOnly chord;
    ArpMachine machine(false);
    machine.engine = &chord;
    const unsigned index = static_cast<unsigned>(
        machine.addScript("spin", "set $one 1\n@l\nadd $c $one\nup $n\nvalid $n @l\nlo $n\ngoto @l"));
    for (auto _ : state) benchmark::DoNotOptimize(machine.run(index));
    state.SetItemsProcessed(state.iterations() * ArpMachine::maxInstructionsPerRun);
}
BENCHMARK(BM_ArpMachineHundredInstructions);

// A triad held in the arpeggiator mode, "up" over two octaves at 1/16 and 120 BPM, 48 kHz, rendered in host
// blocks of 512 frames.
void BM_RenderArpeggio(benchmark::State& state) {
    const os::ScopedFlushDenormals audioMode;
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    engine->patch.playMode = 3.0f;
    engine->arpOctaves = 2.0f;
    engine->arpTimeOrTempo = 1.0f;
    engine->arpRate = 6.0f; // 1/16
    engine->tempo = 120.0f;
    for (int key : {48, 52, 55}) engine->noteOn(key, 100);
    const int frames = 65536;
    std::vector<float> left(512), right(512);
    for (auto _ : state) {
        for (int done = 0; done < frames; done += 512) engine->render(left.data(), right.data(), 512, false);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(frames) / 48000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderArpeggio);

} // namespace
