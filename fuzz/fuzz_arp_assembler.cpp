// Fuzz target: the arpeggiator script assembler on arbitrary text, and the machine running whatever it
// accepts against a held chord (every register and jump a script reaches must stay inside the machine).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "arp/arp_assembler.h"
#include "arp/arp_machine.h"

namespace {

// Plays nothing; serves a chord whose count varies with the input, the odd counts included.
class SilentEngine : public ArpEngine {
public:
    void arpStartNote(int8_t, float) override {}
    void arpReleaseNote(int8_t) override {}
    void arpRetuneNote(int8_t, float, float) override {}
    const int8_t* arpHeldNotes(int32_t& count) const override {
        count = heldCount;
        return held;
    }
    int8_t held[256] = {};
    int32_t heldCount = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* log = std::tmpfile();
    static SilentEngine engine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    ArpMachine machine(false);
    machine.engine = &engine;
    if (log) std::rewind(log);
    const int index = machine.addScript("fuzz", text, "fuzz", log);
    if (index < 0) return 0;

    for (int i = 0; i < 256; ++i) engine.held[i] = static_cast<int8_t>(i * 7 - 100);
    const int32_t counts[] = {3, 0, 256, 300, -1};
    engine.heldCount = counts[size % 5];
    for (int step = 0; step < 8; ++step) {
        const float ticks = machine.run(static_cast<unsigned>(index));
        (void)ticks;
    }
    return 0;
}
