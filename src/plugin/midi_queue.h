// The MIDI event queue of one host block and the cutting of the block at the events' frames.
#pragma once

#include <algorithm>
#include <cstdint>

struct VstEvents;

// One queued MIDI short message.
struct QueuedMidiEvent {
    int32_t deltaFrames; // frame offset within the current block
    uint8_t status;      // message kind in the upper four bits, channel in the lower four
    uint8_t data1;
    uint8_t data2;
};

constexpr int32_t kMidiQueueSize = 512;

// Appends the MIDI events of a host list to queue (holding count of kMidiQueueSize entries) and
// answers the new count. Other event kinds are ignored, events beyond a full queue are dropped,
// a negative frame offset counts as 0, and an event earlier than the one before it is moved
// forward to that one's frame, so the queue stays in time order without sorting.
int32_t appendMidiEvents(QueuedMidiEvent* queue, int32_t count, const VstEvents* events);

// Renders a block of frames around the queued events: render(span) renders the next span frames
// (possibly 0), dispatch(event) delivers one event. Each pass renders up to the next event's frame
// and dispatches at most one event, so several events at one frame get zero-frame renders between
// them; events at or past the block's end follow its last audio, in queue order.
template <class Render, class Dispatch>
void splitBlock(const QueuedMidiEvent* queue, int32_t count, int32_t frames, Render&& render,
                Dispatch&& dispatch) {
    int32_t next = 0;
    int32_t done = 0;
    int32_t remaining = frames;
    for (;;) {
        int32_t span = remaining;
        if (next < count) span = std::clamp(queue[next].deltaFrames - done, 0, remaining);
        render(span);
        done += span;
        remaining -= span;
        if (next < count && queue[next].deltaFrames <= done) dispatch(queue[next++]);
        if (remaining == 0) {
            while (next < count) dispatch(queue[next++]);
            return;
        }
    }
}

// Where one event goes. Program change and bank or category select (controllers 0 and 32) belong
// to the editor's preset browser whenever an editor exists; everything else goes to the engine.
enum class MidiRoute { Engine, SelectProgram, SelectBank, SelectCategory };
MidiRoute routeMidiEvent(const QueuedMidiEvent& event, bool hasEditor);
