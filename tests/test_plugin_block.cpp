// The MIDI queue of a host block, the cutting of the block at event frames, and event routing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/midi_queue.h"
#include "vst2/aeffect.h"

namespace {

// A host event list built in the test: MIDI events at the given frames, optionally other kinds.
struct EventList {
    std::vector<VstMidiEvent> midi;
    std::vector<VstEvent*> pointers;
    std::vector<char> storage;

    void addMidi(int32_t frame, uint8_t status, uint8_t d1 = 60, uint8_t d2 = 100) {
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = frame;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(d1);
        e.midiData[2] = static_cast<char>(d2);
        midi.push_back(e);
    }
    // Builds the VstEvents block (its events array grows past the declared two entries).
    VstEvents* build(const std::vector<VstEvent*>& extra = {}) {
        pointers.clear();
        for (auto& e : midi) pointers.push_back(reinterpret_cast<VstEvent*>(&e));
        for (auto* e : extra) pointers.push_back(e);
        storage.assign(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*), 0);
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(pointers.size());
        VstEvent** slots = list->events;
        for (size_t i = 0; i < pointers.size(); ++i) slots[i] = pointers[i];
        return list;
    }
};

// Runs the splitter and returns its trace: "R<n>" for a render of n frames, "E<i>" for event i.
std::string traceSplit(const std::vector<int32_t>& frames, int32_t blockFrames) {
    std::vector<QueuedMidiEvent> queue;
    for (size_t i = 0; i < frames.size(); ++i)
        queue.push_back({frames[i], 0x90, static_cast<uint8_t>(i), 100});
    std::string trace;
    splitBlock(
        queue.data(), static_cast<int32_t>(queue.size()), blockFrames,
        [&](int32_t span) { trace.append("R").append(std::to_string(span)).append(" "); },
        [&](const QueuedMidiEvent& e) { trace.append("E").append(std::to_string(e.data1)).append(" "); });
    return trace;
}

} // namespace

TEST(BlockSplitter, CutsTheBlockAtEventFrames) {
    struct Case {
        std::vector<int32_t> frames;
        int32_t block;
        const char* trace;
    } cases[] = {
        // Three events at one frame: one event per pass, zero-frame renders between them.
        {{10, 10, 10}, 64, "R10 E0 R0 E1 R0 E2 R54 "},
        // An event at frame 0 comes after a zero-frame render and before any audio.
        {{0}, 64, "R0 E0 R64 "},
        // Events at or past the end follow all of the block's audio, in queue order.
        {{64}, 64, "R64 E0 "},
        {{100, 200}, 64, "R64 E0 E1 "},
        {{}, 64, "R64 "},
        {{5, 20}, 32, "R5 E0 R15 E1 R12 "},
    };
    for (const Case& c : cases) EXPECT_EQ(traceSplit(c.frames, c.block), c.trace) << c.trace;
}

TEST(MidiQueue, KeepsTimeOrderDropsOverflowAndIgnoresOtherKinds) {
    QueuedMidiEvent queue[kMidiQueueSize];

    EventList late;
    late.addMidi(20, 0x90);
    late.addMidi(5, 0x80);
    late.addMidi(30, 0xB0);
    int32_t count = appendMidiEvents(queue, 0, late.build());
    ASSERT_EQ(count, 3);
    EXPECT_EQ(queue[0].deltaFrames, 20);
    EXPECT_EQ(queue[1].deltaFrames, 20); // moved forward, not sorted
    EXPECT_EQ(queue[2].deltaFrames, 30);
    EXPECT_EQ(queue[1].status, 0x80);

    // SysEx and other kinds are skipped; a negative offset takes effect at frame 0.
    VstEvent sysex{};
    sysex.type = kVstSysExType;
    EventList mixed;
    mixed.addMidi(-7, 0x90, 61, 90);
    count = appendMidiEvents(queue, 0, mixed.build({&sysex}));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(queue[0].deltaFrames, 0);
    EXPECT_EQ(queue[0].data1, 61);
    EXPECT_EQ(queue[0].data2, 90);

    // Events from several calls accumulate; the 513th is dropped.
    EventList many;
    for (int i = 0; i < 300; ++i) many.addMidi(i, 0x90, static_cast<uint8_t>(i & 0x7F));
    VstEvents* list = many.build();
    count = appendMidiEvents(queue, 0, list);
    count = appendMidiEvents(queue, count, list);
    EXPECT_EQ(count, kMidiQueueSize);
    EXPECT_EQ(queue[511].deltaFrames, 299); // kept in time order across the two calls
    EXPECT_EQ(appendMidiEvents(queue, count, nullptr), kMidiQueueSize);
}

TEST(MidiQueue, NegativeOffsetNowRendersTheWholeBlock) {
    QueuedMidiEvent queue[kMidiQueueSize];
    EventList list;
    list.addMidi(-3, 0x90);
    list.addMidi(10, 0x80);
    const int32_t count = appendMidiEvents(queue, 0, list.build());
    std::string trace;
    splitBlock(
        queue, count, 16, [&](int32_t span) { trace.append("R").append(std::to_string(span)).append(" "); },
        [&](const QueuedMidiEvent& e) { trace += (e.status == 0x90 ? "on " : "off "); });
    EXPECT_EQ(trace, "R0 on R10 off R6 ");
}

TEST(MidiRouting, PresetSelectionsNeverReachTheEngine) {
    // Data bytes count with their low 7 bits, as the engine reads them (0x80 is controller 0).
    struct Case {
        uint8_t status, d1;
        bool editor;
        MidiRoute route;
    } cases[] = {
        {0xC3, 5, true, MidiRoute::SelectProgram},   {0xB0, 0, true, MidiRoute::SelectBank},
        {0xBF, 32, true, MidiRoute::SelectCategory}, {0xB0, 1, true, MidiRoute::Engine},
        {0xB0, 33, true, MidiRoute::Engine},         {0x90, 0, true, MidiRoute::Engine},
        {0x80, 32, true, MidiRoute::Engine},         {0xE0, 0, true, MidiRoute::Engine},
        {0xC0, 5, false, MidiRoute::Engine},         {0xB0, 0, false, MidiRoute::Engine},
        {0xB0, 0x80, true, MidiRoute::SelectBank},   {0xB2, 0xA0, true, MidiRoute::SelectCategory},
        {0xB0, 0x81, true, MidiRoute::Engine},
    };
    for (const Case& c : cases) {
        QueuedMidiEvent e{0, c.status, c.d1, 64};
        EXPECT_EQ(routeMidiEvent(e, c.editor), c.route) << int(c.status) << " " << int(c.d1);
    }
}
