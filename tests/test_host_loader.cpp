// The host loader on its own: its errors, its callback without an effect, and what an in-process
// plug-in built on our layer sees of it (events, clock, automation).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "vst2/audio_effect.h"

using brume_host::MidiMessage;
using brume_host::PluginHost;

namespace {

// Records what the host hands it and writes a ramp into the first output only.
class Recorder : public AudioEffectX {
public:
    explicit Recorder(audioMasterCallback host, bool* deleted) : AudioEffectX(host, 1, 2), deleted(deleted) {
        isSynth();
        setNumInputs(0);
        setNumOutputs(2);
    }
    ~Recorder() override { *deleted = true; }
    int32_t processEvents(VstEvents* events) override {
        for (int32_t i = 0; i < events->numEvents; ++i) {
            const VstEvent* e = events->events[i];
            EXPECT_EQ(e->type, kVstMidiType);
            received.push_back(*reinterpret_cast<const VstMidiEvent*>(e));
        }
        return 1;
    }
    void processReplacing(float**, float** outputs, int32_t frames) override {
        const VstTimeInfo* t = getTimeInfo(kVstPpqPosValid | kVstTempoValid);
        if (t) times.push_back(*t);
        for (int32_t i = 0; i < frames; ++i) outputs[0][i] = static_cast<float>(i);
        if (automateInProcess) setParameterAutomated(1, 0.25f);
    }
    std::vector<VstMidiEvent> received;
    std::vector<VstTimeInfo> times;
    bool automateInProcess = false;
    bool* deleted;
};

} // namespace

TEST(HostLoader, UnloadableModulesGiveClearErrors) {
    PluginHost host;
    std::string error;
    EXPECT_FALSE(host.load("/nonexistent/folder/plugin.so", &error));
    EXPECT_NE(error.find("/nonexistent/folder/plugin.so"), std::string::npos) << error;

    const std::filesystem::path text = std::filesystem::temp_directory_path() / "brume_host_not_a_module.so";
    std::ofstream(text) << "not a shared library";
    error.clear();
    EXPECT_FALSE(host.load(text.string(), &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove(text);

    // A real library, but not a plug-in.
    error.clear();
#ifdef _WIN32
    const char* const systemLibrary = "version.dll";
#else
    const char* const systemLibrary = "libm.so.6";
#endif
    EXPECT_FALSE(host.load(systemLibrary, &error));
    EXPECT_NE(error.find("neither VSTPluginMain nor main"), std::string::npos) << error;
    EXPECT_FALSE(host.isLoaded());
    EXPECT_EQ(host.dispatch(effGetVstVersion), 0);
    EXPECT_FALSE(host.processBlock(16));
    EXPECT_TRUE(host.getChunk().empty());
    EXPECT_TRUE(host.effectName().empty());
}

TEST(HostLoader, CallbackAnswersWithoutAnEffect) {
    EXPECT_EQ(PluginHost::hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(PluginHost::hostCallback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(PluginHost::hostCallback(nullptr, audioMasterAutomate, 0, 0, nullptr, 0.5f), 0);
    char vendor[kVstMaxVendorStrLen] = {};
    EXPECT_EQ(PluginHost::hostCallback(nullptr, audioMasterGetVendorString, 0, 0, vendor, 0.0f), 1);
    EXPECT_STREQ(vendor, "Tolvar");
    EXPECT_EQ(
        PluginHost::hostCallback(nullptr, audioMasterCanDo, 0, 0, const_cast<char*>("sendVstEvents"), 0), 1);
    EXPECT_EQ(
        PluginHost::hostCallback(nullptr, audioMasterCanDo, 0, 0, const_cast<char*>("openFileSelector"), 0),
        0);
    EXPECT_EQ(PluginHost::hostCallback(nullptr, audioMasterCanDo, 0, 0, nullptr, 0), 0);
    // An effect the host does not know is treated the same way.
    AEffect stranger{};
    EXPECT_EQ(PluginHost::hostCallback(&stranger, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(PluginHost::hostCallback(&stranger, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
}

TEST(HostLoader, AttachRefusesWhatIsNotAnEffect) {
    PluginHost host;
    std::string error;
    EXPECT_FALSE(host.attach(nullptr, &error));
    AEffect bogus{};
    bogus.magic = 0x12345678;
    EXPECT_FALSE(host.attach(&bogus, &error));
    EXPECT_NE(error.find("magic"), std::string::npos);
    EXPECT_FALSE(host.isLoaded());
}

TEST(HostLoader, DeliversEventsClockAndAutomationToAnAttachedEffect) {
    bool deleted = false;
    auto* plugin = new Recorder(&PluginHost::hostCallback, &deleted);
    {
        PluginHost host;
        std::string error;
        ASSERT_TRUE(host.attach(plugin->getAeffect(), &error)) << error;
        host.open();
        host.setSampleRate(48000.0f);
        host.setBlockSize(64);
        host.setTempo(90.0);
        host.resume();
        EXPECT_EQ(host.wantEventsCount(), 1); // the synth asked for events when switched on

        // More events than the declared two-entry array: the list must carry them all, in order.
        const std::vector<MidiMessage> sent = {
            {0, 0x90, 60, 100}, {3, 0x90, 64, 90}, {3, 0xB0, 1, 64}, {40, 0x80, 60, 0}, {63, 0xE0, 0, 64}};
        EXPECT_EQ(host.sendMidi(sent), 1);
        ASSERT_EQ(plugin->received.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            const VstMidiEvent& e = plugin->received[i];
            EXPECT_EQ(e.byteSize, static_cast<int32_t>(sizeof(VstMidiEvent)));
            EXPECT_EQ(e.deltaFrames, sent[i].deltaFrames);
            EXPECT_EQ(static_cast<uint8_t>(e.midiData[0]), sent[i].status);
            EXPECT_EQ(static_cast<uint8_t>(e.midiData[1]), sent[i].data1);
            EXPECT_EQ(static_cast<uint8_t>(e.midiData[2]), sent[i].data2);
            EXPECT_EQ(e.midiData[3], 0);
        }
        EXPECT_EQ(host.sendMidi({}), 0); // nothing to send: the plug-in is not called

        // Unwritten samples show as the fill value: the plug-in writes only its first output.
        host.setOutputFill(NAN);
        ASSERT_TRUE(host.processBlock(64));
        EXPECT_EQ(host.output(0)[63], 63.0f);
        EXPECT_TRUE(std::isnan(host.output(1)[0]));
        EXPECT_EQ(host.output(2), nullptr);
        host.setOutputFill(0.0f);
        std::vector<float> left(32), right(32);
        ASSERT_TRUE(host.processStereo(left.data(), right.data(), 32));
        EXPECT_EQ(left[31], 31.0f);
        EXPECT_EQ(right[31], 0.0f);

        // The clock: position of each block's start, at 90 beats per minute.
        ASSERT_EQ(plugin->times.size(), 2u);
        const VstTimeInfo& first = plugin->times[0];
        const VstTimeInfo& second = plugin->times[1];
        EXPECT_EQ(host.lastTimeInfoFilter(), kVstPpqPosValid | kVstTempoValid);
        EXPECT_EQ(first.samplePos, 0.0);
        EXPECT_EQ(first.sampleRate, 48000.0);
        EXPECT_EQ(first.tempo, 90.0);
        EXPECT_TRUE(first.flags & kVstPpqPosValid);
        EXPECT_TRUE(first.flags & kVstTempoValid);
        EXPECT_TRUE(first.flags & kVstTransportPlaying);
        EXPECT_EQ(second.samplePos, 64.0);
        EXPECT_DOUBLE_EQ(second.ppqPos, 64.0 / 48000.0 * 1.5);
        EXPECT_DOUBLE_EQ(host.ppqPosition(), 96.0 / 48000.0 * 1.5);
        host.setPosition(48000.0 * 8); // eight seconds: twelve beats, bar start 12
        host.processBlock(16);
        EXPECT_DOUBLE_EQ(plugin->times.back().ppqPos, 12.0);
        EXPECT_DOUBLE_EQ(plugin->times.back().barStartPos, 12.0);
        EXPECT_TRUE(plugin->times.back().flags & kVstTransportChanged);

        plugin->automateInProcess = true;
        host.processBlock(16);
        host.processBlock(16);
        EXPECT_EQ(host.automateCount(), 2);
        EXPECT_EQ(host.lastAutomatedIndex(), 1);
        EXPECT_EQ(host.lastAutomatedValue(), 0.25f);

        // Text answers of a plug-in that gives none are empty.
        EXPECT_EQ(host.effectName(), "");
        EXPECT_EQ(host.parameterName(0), "");
        EXPECT_EQ(host.plugCategory(), kPlugCategSynth);
        EXPECT_FALSE(deleted);
    }
    // The host's end closes the effect, which deletes itself.
    EXPECT_TRUE(deleted);
}
