// A minimal VST 2 host: loads one plug-in module, answers its callbacks and drives it through
// typed wrappers around the dispatcher. Used by the render program and by the tests.
//
//   PluginHost host;
//   std::string err;
//   if (!host.load(path, &err)) fail(err);
//   host.open(); host.setSampleRate(44100); host.setBlockSize(512); host.resume();
//   host.sendMidi({{0, 0x90, 60, 100}});
//   host.processBlock(512);             // outputs in host.output(0), host.output(1)
//
// The host's clock (sample position, quarter-note position) advances by every processed block;
// plug-ins read it through audioMasterGetTime. A PluginHost is not copyable; its destructor
// suspends and closes the effect and unloads the module.
#pragma once

#include "vst2/aeffect.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brume_host {

// One MIDI short message at a frame inside the next block.
struct MidiMessage {
    int32_t deltaFrames = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

class PluginHost {
public:
    static constexpr int32_t kHostVersion = 2400;
    static constexpr const char* kVendor = "Tolvar";
    static constexpr const char* kProduct = "Brume Host";
    static constexpr int32_t kVendorVersion = 1000;

    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the module at path and asks its entry for the effect. On failure answers false with a
    // message in *error (when given) and leaves the host empty. Loading again unloads first.
    bool load(const std::string& path, std::string* error = nullptr);
    // Takes over an effect created in this process (e.g. by a plug-in factory called with
    // PluginHost::hostCallback); no module is loaded or unloaded. False for a null effect or a bad
    // magic. The host closes the effect like a loaded one.
    bool attach(AEffect* effect, std::string* error = nullptr);
    // Suspends (when resumed) and closes the effect, then unloads the module. Safe when empty.
    void unload();
    bool isLoaded() const { return effect_ != nullptr; }
    AEffect* effect() const { return effect_; }
    const std::string& path() const { return path_; }

    // The raw dispatcher; 0 when nothing is loaded.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // Descriptor fields (0 when nothing is loaded).
    int32_t numInputs() const;
    int32_t numOutputs() const;
    int32_t numParams() const;
    int32_t numPrograms() const;
    int32_t flags() const;
    bool hasFlag(int32_t flag) const { return (flags() & flag) != 0; }
    int32_t uniqueID() const;
    int32_t version() const;
    int32_t initialDelay() const;

    // Life cycle.
    void open();
    // effClose: the plug-in deletes itself; the module stays loaded until unload().
    void close();
    // Both may be called before load(): the plug-in then finds them in the host's answers while it
    // is built. A resumed plug-in is suspended around the change and resumed again.
    void setSampleRate(float rate);
    void setBlockSize(int32_t frames);
    void resume();  // effMainsChanged 1
    void suspend(); // effMainsChanged 0
    bool isOpen() const { return opened_; }
    bool isResumed() const { return resumed_; }
    intptr_t startProcess();
    intptr_t stopProcess();

    // Texts: the plug-in's answer, cut at the buffer's end; empty when it wrote nothing.
    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::string programName();
    std::string programNameIndexed(int32_t category, int32_t index, bool* answered = nullptr);
    std::string parameterName(int32_t index);
    std::string parameterDisplay(int32_t index);
    std::string parameterLabel(int32_t index);
    int32_t vendorVersion();
    int32_t vstVersion();
    int32_t plugCategory();
    int32_t canDo(const char* text);
    bool getOutputProperties(int32_t index, VstPinProperties* properties);
    bool getInputProperties(int32_t index, VstPinProperties* properties);
    int32_t getProgram();
    void setProgram(int32_t program);

    // Parameters through the descriptor's direct entries.
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);

    // The plug-in's chunk copied out (empty when it answers 0 bytes or no pointer).
    std::vector<uint8_t> getChunk(bool isPreset = false);
    // effSetChunk with the bytes; answers the plug-in's answer.
    intptr_t setChunk(const void* data, size_t size, bool isPreset = false);
    intptr_t setChunk(const std::vector<uint8_t>& data, bool isPreset = false) {
        return setChunk(data.data(), data.size(), isPreset);
    }

    // Sends MIDI messages for the next block with one effProcessEvents; answers the plug-in's
    // answer (0 when the list is empty).
    intptr_t sendMidi(const std::vector<MidiMessage>& messages);
    // Sends a prepared event list as is.
    intptr_t sendEvents(VstEvents* events);

    // Raw processReplacing; buffers belong to the caller. Advances the host's clock.
    void processReplacing(float** inputs, float** outputs, int32_t frames);
    // processReplacing on the host's own buffers: silent inputs, outputs readable through output()
    // until the next call. Advances the host's clock. False when nothing is loaded, frames is
    // negative or the effect cannot process replacing.
    bool processBlock(int32_t frames);
    // The value processBlock writes into the output buffers before the call (0 by default). A NaN
    // shows up any sample a plug-in leaves unwritten.
    void setOutputFill(float value) { outputFill_ = value; }
    // One output channel of the last processBlock (null for a channel the effect does not have).
    const float* output(int32_t channel) const;
    // processBlock, then the first two outputs copied to left and right (a mono effect's one
    // output to both, none: silence).
    bool processStereo(float* left, float* right, int32_t frames);

    // The host's clock and transport, reported through audioMasterGetTime.
    void setTempo(double bpm);
    double tempo() const { return tempo_; }
    void setPlaying(bool playing);
    // Moves the clock to a sample position (the quarter-note position follows at the current tempo).
    void setPosition(double samplePosition);
    double samplePosition() const { return samplePos_; }
    double ppqPosition() const { return ppqPos_; }
    double sampleRate() const { return sampleRate_; }
    int32_t blockSize() const { return blockSize_; }
    // What the host answers to audioMasterGetCurrentProcessLevel (real time unless set).
    void setProcessLevel(int32_t level) { processLevel_.store(level); }

    // What the plug-in asked of the host.
    int automateCount() const { return automateCount_.load(); }
    int32_t lastAutomatedIndex() const { return lastAutomatedIndex_.load(); }
    float lastAutomatedValue() const { return lastAutomatedValue_.load(); }
    int timeInfoRequests() const { return timeInfoRequests_.load(); }
    int32_t lastTimeInfoFilter() const { return lastTimeInfoFilter_.load(); }
    int wantEventsCount() const { return wantEventsCount_.load(); }
    int updateDisplayCount() const { return updateDisplayCount_.load(); }
    int ioChangedCount() const { return ioChangedCount_.load(); }
    int beginEditCount() const { return beginEditCount_.load(); }
    int endEditCount() const { return endEditCount_.load(); }
    int outputEventCount() const { return outputEventCount_.load(); }

    // The host's callback. Callable with a null or unknown effect (plug-ins ask for the host's
    // version before their descriptor exists); it then answers as a host without an effect.
    static intptr_t BRUME_VSTCALL hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                               void* ptr, float opt);

private:
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    static intptr_t answerWithoutHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string text(int32_t opcode, int32_t index, size_t capacity);
    void ensureBuffers(int32_t frames);
    void advanceClock(int32_t frames);
    void fillTimeInfo();
    void unregister();

    void* module_ = nullptr;
    AEffect* effect_ = nullptr;
    std::string path_;
    bool opened_ = false;
    bool resumed_ = false;
    bool processing_ = false; // between startProcess and stopProcess

    float sampleRate_ = 44100.0f;
    int32_t blockSize_ = 512;
    std::atomic<int32_t> processLevel_{kVstProcessLevelRealtime};
    double tempo_ = 120.0;
    double samplePos_ = 0.0;
    double ppqPos_ = 0.0;
    bool playing_ = true;
    bool transportChanged_ = true;
    VstTimeInfo timeInfo_{};

    std::vector<std::vector<float>> inputBuffers_;
    std::vector<std::vector<float>> outputBuffers_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
    int32_t bufferFrames_ = 0;

    float outputFill_ = 0.0f;

    std::vector<VstMidiEvent> midiEvents_;
    std::vector<std::max_align_t> eventStorage_; // a VstEvents with room for every event pointer

    std::atomic<int> automateCount_{0};
    std::atomic<int32_t> lastAutomatedIndex_{-1};
    std::atomic<float> lastAutomatedValue_{0.0f};
    std::atomic<int> timeInfoRequests_{0};
    std::atomic<int32_t> lastTimeInfoFilter_{0};
    std::atomic<int> wantEventsCount_{0};
    std::atomic<int> updateDisplayCount_{0};
    std::atomic<int> ioChangedCount_{0};
    std::atomic<int> beginEditCount_{0};
    std::atomic<int> endEditCount_{0};
    std::atomic<int> outputEventCount_{0};
};

} // namespace brume_host
