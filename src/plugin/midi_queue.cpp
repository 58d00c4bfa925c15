#include "plugin/midi_queue.h"

#include "vst2/aeffect.h"

int32_t appendMidiEvents(QueuedMidiEvent* queue, int32_t count, const VstEvents* events) {
    if (!events) return count;
    // The list is declared with two entries but holds numEvents: read it through a pointer to the
    // first entry, never by indexing the declared array past its end.
    VstEvent* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = list[i];
        if (!e || e->type != kVstMidiType) continue;
        if (count >= kMidiQueueSize) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
        QueuedMidiEvent& q = queue[count];
        q.deltaFrames = std::max<int32_t>(midi->deltaFrames, 0);
        q.status = static_cast<uint8_t>(midi->midiData[0]);
        q.data1 = static_cast<uint8_t>(midi->midiData[1]);
        q.data2 = static_cast<uint8_t>(midi->midiData[2]);
        if (count > 0 && q.deltaFrames < queue[count - 1].deltaFrames)
            q.deltaFrames = queue[count - 1].deltaFrames;
        ++count;
    }
    return count;
}

MidiRoute routeMidiEvent(const QueuedMidiEvent& event, bool hasEditor) {
    if (!hasEditor) return MidiRoute::Engine;
    const int kind = event.status & 0xF0;
    // The engine reads data bytes masked to 7 bits, so they are routed the same way: a controller
    // byte of 128 or 160 is bank or category select, never an engine controller 0 or 32.
    const int controller = event.data1 & 0x7F;
    if (kind == 0xC0) return MidiRoute::SelectProgram;
    if (kind == 0xB0 && controller == 0) return MidiRoute::SelectBank;
    if (kind == 0xB0 && controller == 32) return MidiRoute::SelectCategory;
    return MidiRoute::Engine;
}
