// A host that abuses the plug-in: the input is a script of host calls (host_script.h) run through
// the plug-in's descriptor as a host would call it: parameters with NaN and infinities, dispatcher
// calls with extreme arguments, MIDI events at offsets inside and outside the block, sample-rate
// and block-size changes, chunk loads. Every rendered sample must be finite.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host_script.h"
#include "os/message.h"
#include "plugin/tolvar_brume.h"
#include "vst2/aeffect.h"

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    template <typename T> T take() {
        T value{};
        uint8_t bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = pos_ < size_ ? data_[pos_++] : 0;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    // The next n bytes (fewer at the end).
    const uint8_t* span(size_t n, size_t* got) {
        *got = pos_ + n <= size_ ? n : size_ - pos_;
        const uint8_t* at = data_ + pos_;
        pos_ += *got;
        return at;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

intptr_t call(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
              float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// Dispatcher calls whose pointer or value arguments must be what the interface says, given here
// with proper ones; every other opcode gets a zeroed scratch block as its pointer.
void dispatch(AEffect* e, Reader& in) {
    const int32_t opcode = in.take<uint8_t>();
    const int32_t index = in.take<int32_t>();
    const intptr_t value = in.take<int32_t>();
    const float opt = in.take<float>();
    alignas(16) static uint8_t scratch[1 << 14];
    std::memset(scratch, 0, sizeof scratch);
    char text[9] = {};
    for (int i = 0; i < 8; ++i) text[i] = static_cast<char>(in.take<uint8_t>());
    switch (opcode) {
    case effClose: return; // the host's last call: the object is gone afterwards
    case effEditOpen: call(e, opcode, index, value, nullptr, opt); return;
    case effSetChunk: call(e, opcode, index, value & 0xFFF, scratch, opt); return;
    case effProcessEvents: return; // a list of its own (Events)
    case effSetSpeakerArrangement:
        call(e, opcode, index, reinterpret_cast<intptr_t>(scratch), scratch + 4096, opt);
        return;
    case effCanDo:
    case effSetProgramName:
    case effString2Parameter:
        std::memcpy(scratch, text, sizeof text);
        call(e, opcode, index, value, scratch, opt);
        return;
    default: call(e, opcode, index, value, scratch, opt); return;
    }
}

void events(AEffect* e, Reader& in, int32_t block) {
    const int count = in.take<uint16_t>() % 601;
    std::vector<VstMidiEvent> midi(static_cast<size_t>(count));
    std::vector<VstEvent*> pointers;
    for (VstMidiEvent& m : midi) {
        const uint8_t type = in.take<uint8_t>();
        m.type = (type & 7) == 0 ? kVstSysExType : kVstMidiType;
        m.byteSize = sizeof m;
        const int32_t frame = in.take<int32_t>();
        // Mostly inside or just outside the block; sometimes anything at all.
        const int64_t reach = 2 * static_cast<int64_t>(block > 0 ? block : 1) + 1;
        m.deltaFrames = (type & 0x80) ? frame : static_cast<int32_t>(frame % reach);
        for (int i = 0; i < 3; ++i) m.midiData[i] = static_cast<char>(in.take<uint8_t>());
        pointers.push_back(reinterpret_cast<VstEvent*>(&m));
    }
    // The list holds as many pointers as events, past its declared two.
    std::vector<uint8_t> storage(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = count;
    if (!pointers.empty())
        std::memcpy(storage.data() + offsetof(VstEvents, events), pointers.data(),
                    pointers.size() * sizeof(VstEvent*));
    call(e, effProcessEvents, 0, 0, list);
}

// Frames one input may render in all. The cost of a frame grows as the sample rate falls: at a few
// hertz the arpeggiator steps at nearly every frame, and a frame costs about 50 times what it costs
// at 44.1 kHz. A count of frames per call alone let one input render for minutes under the
// sanitizers and trip the per-input time limit without having found anything; this budget keeps
// every input within seconds at any rate.
constexpr int32_t kFramesPerInput = 8192;

void render(AEffect* e, Reader& in, int32_t& framesLeft) {
    constexpr int32_t kMaxFrames = 4096;
    static float left[kMaxFrames], right[kMaxFrames];
    const int32_t frames = std::min<int32_t>(in.take<uint16_t>() % (kMaxFrames + 1), framesLeft);
    framesLeft -= frames;
    float* outputs[2] = {left, right};
    e->processReplacing(e, nullptr, outputs, frames);
    for (int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace host_script;
    // A fresh plug-in for every input, so that a finding replays from its input alone.
    AudioEffect* object = createEffectInstance(nullptr);
    if (!object) return 0;
    AEffect* e = object->getAeffect();
    call(e, effOpen);
    call(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    call(e, effSetBlockSize, 0, 512);
    call(e, effMainsChanged, 0, 1);
    int32_t block = 512;
    int32_t framesLeft = kFramesPerInput;
    Reader in(data, size);
    for (int steps = 0; !in.done() && steps < 256; ++steps) {
        switch (in.take<uint8_t>() % OpCount) {
        case SetParameter: {
            const int32_t index = in.take<int32_t>();
            e->setParameter(e, index, in.take<float>());
            e->getParameter(e, index);
            break;
        }
        case Dispatch: dispatch(e, in); break;
        case Events: events(e, in, block); break;
        case Render: render(e, in, framesLeft); break;
        case SampleRate: call(e, effSetSampleRate, 0, 0, nullptr, in.take<float>()); break;
        case BlockSize:
            block = in.take<int32_t>();
            call(e, effSetBlockSize, 0, block);
            break;
        case SetChunk: {
            const bool preset = in.take<uint8_t>() & 1;
            size_t got = 0;
            const uint8_t* bytes = in.span(in.take<uint16_t>(), &got);
            std::vector<uint8_t> copy(bytes, bytes + got);
            call(e, effSetChunk, preset ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data());
            break;
        }
        case ChunkRoundTrip: {
            void* chunk = nullptr;
            const intptr_t length = call(e, effGetChunk, 0, 0, &chunk);
            if (length > 0 && chunk) {
                std::vector<uint8_t> copy(static_cast<uint8_t*>(chunk),
                                          static_cast<uint8_t*>(chunk) + length);
                call(e, effSetChunk, 0, length, copy.data());
            }
            break;
        }
        case Suspend: call(e, effMainsChanged, 0, in.take<uint8_t>() & 1); break;
        }
    }
    call(e, effMainsChanged, 0, 0);
    call(e, effClose); // deletes the object
    os::takeShownMessages();
    return 0;
}
