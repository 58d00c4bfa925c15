// The plug-in object's answers to a host, through the descriptor's own dispatcher.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "engine/synth_engine.h"
#include "plugin/tolvar_brume.h"
#include "samplepool/sample_pool.h"
#include "test_factory_data.h"

namespace {

// A minimal host: answers the version query and serves the time info the test sets.
struct FakeHost {
    // The callback takes no user pointer, so its state is static; tests change `time` between
    // blocks, and the callback answers its address for each time query.
    static inline VstTimeInfo time{};
    // When false, the time query answers 0, as a host without transport information would; the
    // plug-in must then keep its last tempo.
    static inline bool haveTime = true;
    // Counts time queries so a test can show that a block did not reach the host at all.
    static inline int timeRequests = 0;
    // Holds the flags the plug-in passed with its last time query, naming the fields it wants
    // valid.
    static inline int32_t lastTimeFilter = 0;

    // Answers version 2400 to the version query and serves `time` to the time query; every other
    // opcode answers 0.
    static intptr_t callback(AEffect*, int32_t opcode, int32_t value32, intptr_t value, void*, float) {
        (void)value32;
        switch (opcode) {
        case audioMasterVersion: return 2400;
        case audioMasterGetTime:
            ++timeRequests;
            lastTimeFilter = static_cast<int32_t>(value);
            return haveTime ? reinterpret_cast<intptr_t>(&time) : 0;
        default: return 0;
        }
    }
    // Each `Plugin` calls this first, so every instance starts at tempo 120, 44100 Hz, time
    // available and no counted queries.
    static void reset() {
        time = VstTimeInfo{};
        time.tempo = 120.0;
        time.sampleRate = 44100.0;
        haveTime = true;
        timeRequests = 0;
    }
};

// Owns one instance made with the fake host's callback, and reaches it only through the
// descriptor, as a host does.
struct Plugin {
    AEffect* effect;
    Plugin() {
        FakeHost::reset();
        AudioEffect* object = createEffectInstance(&FakeHost::callback);
        // `effect` stays null when creation fails; tests `ASSERT` on it before any use.
        effect = object ? object->getAeffect() : nullptr;
    }
    ~Plugin() {
        // Ends the instance through its own dispatcher, as a host would; nothing else releases it
        // here.
        if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    tolvar_brume& object() {
        // The descriptor's `object` field holds an `AudioEffect*`, so it is cast back to that type
        // before going down to `tolvar_brume`.
        return *static_cast<tolvar_brume*>(reinterpret_cast<AudioEffect*>(effect->object));
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Filling the buffer with 'x' keeps leftover bytes from matching an expected text; the ""
    // expected for out-of-range parameters proves the plug-in writes a terminator.
    std::string text(int32_t opcode, int32_t index = 0) {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        dispatch(opcode, index, 0, buffer);
        return std::string(buffer);
    }
    // Counts every registry entry, including the hidden last one, "GLC".
    int32_t registrySize() { return object().getEngine()->registry->size(); }
};

} // namespace

TEST(PluginAnswers, DescriptorAndFixedAnswers) {
    Plugin p;
    ASSERT_NE(p.effect, nullptr);
    AEffect* e = p.effect;
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->uniqueID, 0x78212124);
    EXPECT_EQ(e->numPrograms, 1);
    // The host is told one parameter fewer than the registry holds, so the last entry is left out
    // of the count.
    EXPECT_EQ(e->numParams, p.registrySize() - 1); // "GLC" stays hidden
    EXPECT_TRUE(e->flags & effFlagsCanReplacing);
    EXPECT_TRUE(e->flags & effFlagsIsSynth);
    EXPECT_TRUE(e->flags & effFlagsProgramChunks);

    EXPECT_EQ(p.text(effGetEffectName), "Brume");
    EXPECT_EQ(p.text(effGetVendorString), "Tolvar");
    EXPECT_EQ(p.text(effGetProductString), "Tolvar Brume");
    EXPECT_EQ(p.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(p.dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(p.dispatch(effGetProgram), 0);

    // The strings are writable arrays because the dispatcher takes `void*`.
    char receive[] = "receiveVstEvents", receiveMidi[] = "receiveVstMidiEvent", send[] = "sendVstEvents";
    EXPECT_EQ(p.dispatch(effCanDo, 0, 0, receive), 1);
    EXPECT_EQ(p.dispatch(effCanDo, 0, 0, receiveMidi), 1);
    // -1 is a firm "no"; a null text answers 0, "don't know".
    EXPECT_EQ(p.dispatch(effCanDo, 0, 0, send), -1);
    EXPECT_EQ(p.object().canDo(nullptr), 0);

    // Indexes 0 and 1 are the left and right outputs; index 2, -1 or a null pointer answer 0, with
    // nothing written.
    VstPinProperties pin{};
    EXPECT_EQ(p.dispatch(effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Brume L");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    EXPECT_EQ(p.dispatch(effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Brume R");
    EXPECT_EQ(p.dispatch(effGetOutputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(p.dispatch(effGetOutputProperties, -1, 0, &pin), 0);
    EXPECT_EQ(p.dispatch(effGetOutputProperties, 0, 0, nullptr), 0);

    // Null texts are refused, never written.
    EXPECT_FALSE(p.object().getEffectName(nullptr));
    EXPECT_FALSE(p.object().getVendorString(nullptr));
    EXPECT_FALSE(p.object().getProductString(nullptr));
    EXPECT_FALSE(p.object().getProgramNameIndexed(0, 0, nullptr));
    // These getters answer nothing; the calls only show that a null text is not written to.
    p.object().getParameterName(0, nullptr);
    p.object().getParameterLabel(0, nullptr);
    p.object().getParameterDisplay(0, nullptr);
    p.object().getProgramName(nullptr);
}

// The chunk keeps 63 bytes of the name and the host's queries get 23.
TEST(PluginAnswers, ProgramNamesKeep63And23Characters) {
    WithoutFactoryData noData;
    Plugin p;
    EXPECT_EQ(p.text(effGetProgramName), "init");
    const std::string seventy(70, 'n');
    std::string named = seventy;
    // Letters cycle from 'a' to 'z', so each cut point has a distinct neighbour and a cut at the
    // wrong place shows.
    for (size_t i = 0; i < named.size(); ++i) named[i] = static_cast<char>('a' + i % 26);
    p.object().setProgramNameFull(named.c_str());
    // 63 characters and a terminator need 64 bytes; the buffer has one to spare.
    char full[65];
    p.object().getProgramNameFull(full);
    EXPECT_EQ(std::string(full), named.substr(0, 63));
    EXPECT_EQ(p.text(effGetProgramName), named.substr(0, 23));
    // With one program, the indexed query with index 3 still answers the current name.
    EXPECT_EQ(p.text(effGetProgramNameIndexed, 3), named.substr(0, 23));

    // A shorter name clears what a longer one left behind; the host's setter changes nothing.
    p.object().setProgramNameFull("pad");
    p.object().getProgramNameFull(full);
    // Compares eight bytes, "pad" and five zeros, so the longer name's leftover bytes must be
    // cleared, not merely hidden behind a terminator.
    EXPECT_EQ(std::memcmp(full, "pad\0\0\0\0\0", 8), 0);
    char hostName[] = "other";
    // The host's rename is ignored; the name stays as the plug-in set it.
    p.dispatch(effSetProgramName, 0, 0, hostName);
    EXPECT_EQ(p.text(effGetProgramName), "pad");
}

// A name cut to the host's 23 bytes, or to the chunk's 63, never ends in part of a UTF-8 character
// (a host would show a broken one); a name that is not UTF-8 is cut where the limit falls.
TEST(PluginAnswers, ProgramNamesAreCutBetweenCharacters) {
    WithoutFactoryData noData;
    Plugin p;
    const std::string a21(21, 'a'), a22(22, 'a'), a20(20, 'a'), a62(62, 'a');
    // `name` is set; `host` is the expected 23-byte answer and `full` the expected 63-byte one.
    struct Case {
        std::string name, host, full;
    } cases[] = {
        {a22 + "\xC3\xA9x", a22, a22 + "\xC3\xA9x"},               // é over bytes 22 and 23
        {a21 + "\xE2\x82\xAC", a21, a21 + "\xE2\x82\xAC"},         // € over bytes 21 to 23
        {a20 + "\xF0\x9F\x8E\xB9", a20, a20 + "\xF0\x9F\x8E\xB9"}, // four bytes over 20 to 23
        {a21 + "\xC3\xA9" + "bc", a21 + "\xC3\xA9",
         a21 + "\xC3\xA9"
               "bc"},                                       // é ends before the cut
        {a22 + "\xE9\xE9", a22 + "\xE9", a22 + "\xE9\xE9"}, // Latin-1: cut at 23
        {a62 + "\xD0\x9F", a22 + "a", a62},                 // Cyrillic over bytes 62 and 63
    };
    // One instance serves all cases; each set replaces the previous name whole.
    for (const Case& c : cases) {
        p.object().setProgramNameFull(c.name.c_str());
        char full[65];
        p.object().getProgramNameFull(full);
        EXPECT_EQ(std::string(full), c.full) << c.name;
        EXPECT_EQ(p.text(effGetProgramName), c.host) << c.name;
    }
}

TEST(PluginAnswers, ParametersBelowRegistrySizeOnly) {
    Plugin p;
    const int32_t n = p.registrySize();
    ASSERT_GE(n, 1);
    // The hidden entry is the registry's last.
    Parameter* glc = p.object().getEngine()->registry->parameters[n - 1];
    EXPECT_STREQ(glc->id(), "GLC");

    // The hidden last parameter is still reachable by index; one past it is not.
    p.effect->setParameter(p.effect, n - 1, 0.75f);
    EXPECT_FLOAT_EQ(p.effect->getParameter(p.effect, n - 1), 0.75f);
    // 0.75 shows in the engine as 1000, and the display below reads it with three decimals.
    EXPECT_FLOAT_EQ(p.object().getEngine()->glc, 1000.0f);
    EXPECT_EQ(p.effect->getParameter(p.effect, n), 0.0f);
    EXPECT_EQ(p.effect->getParameter(p.effect, -1), 0.0f);
    p.effect->setParameter(p.effect, -1, 0.5f); // ignored, no crash
    p.effect->setParameter(p.effect, n, 0.5f);

    EXPECT_EQ(p.text(effGetParamName, n - 1), "GLC");
    EXPECT_EQ(p.text(effGetParamDisplay, n - 1), "1000.000");
    EXPECT_EQ(p.text(effGetParamLabel, n - 1), "");
    EXPECT_EQ(p.text(effGetParamName, n), "");
    EXPECT_EQ(p.text(effGetParamDisplay, -5), "");
    EXPECT_EQ(p.text(effGetParamLabel, n + 7), "");
}

TEST(PluginAnswers, ChunkBufferIsBuiltAtConstruction) {
    WithoutFactoryData noData;
    Plugin p;
    const int32_t n = p.registrySize();
    tolvar_brume& o = p.object();
    // The layout is a 48-byte header, n 4-byte ids, a 4-byte zero, a 64-byte name, then n 4-byte
    // values: 48+4n+4+64+4n = 116+8n. For example, n = 10 gives 196 bytes, the name at 92 and the
    // values from 156.
    EXPECT_EQ(o.getChunkBaseSize(), 116 + 8 * n);
    EXPECT_EQ(o.getNameOffset(), 48 + 4 * n + 4);
    const uint8_t* c = o.getChunkBuffer();
    EXPECT_EQ(std::memcmp(c, "Quorvandelis####Brume###20080818Program#########", 48), 0);
    const auto& params = o.getEngine()->registry->parameters;
    // Ids and values are stored big-endian, in registry order.
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(chunk::readBigEndian32(c + 48 + 4 * i), params[i]->idCrc);
    EXPECT_EQ(chunk::readBigEndian32(c + 48 + 4 * n), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(c + o.getNameOffset()), "init");
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(chunk::readBigEndian32(c + 116 + 4 * n + 4 * i), params[i]->getStoredValue());
}

TEST(PluginAnswers, SampleRateAndHostTime) {
    Plugin p;
    SynthEngine* engine = p.object().getEngine();
    // NaN, both infinities, zero, a negative rate and 0.5 are each checked to leave the engine's
    // rate at 1.0.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         0.0f,
                         -44100.0f,
                         0.5f};
    for (float rate : bad) {
        p.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_EQ(engine->sampleRate, 1.0f) << rate;
    }
    p.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(engine->sampleRate, 48000.0f);

    std::vector<float> l(64), r(64);
    float* out[2] = {l.data(), r.data()};
    FakeHost::time.tempo = 93.0;
    FakeHost::time.ppqPos = 300.5;
    // Inputs are null because the plug-in declares none.
    p.effect->processReplacing(p.effect, nullptr, out, 64);
    // The query asks only for the song position and the tempo.
    EXPECT_EQ(FakeHost::lastTimeFilter, kVstPpqPosValid | kVstTempoValid);
    EXPECT_EQ(engine->tempo, 93.0f);
    // 300.5 − 2 × 128 = 44.5.
    EXPECT_EQ(engine->songPosition, 44.5f); // modulo 128

    // Unusable values keep the previous ones.
    FakeHost::time.tempo = 0.0;
    FakeHost::time.ppqPos = std::numeric_limits<double>::quiet_NaN();
    p.effect->processReplacing(p.effect, nullptr, out, 64);
    FakeHost::time.tempo = std::numeric_limits<double>::infinity();
    p.effect->processReplacing(p.effect, nullptr, out, 64);
    FakeHost::time.tempo = -5.0;
    p.effect->processReplacing(p.effect, nullptr, out, 64);
    EXPECT_EQ(engine->tempo, 93.0f);
    EXPECT_EQ(engine->songPosition, 44.5f);

    // The host answers no time info at all; the tempo must survive that too.
    FakeHost::haveTime = false;
    p.effect->processReplacing(p.effect, nullptr, out, 64);
    EXPECT_EQ(engine->tempo, 93.0f);
}

TEST(PluginAnswers, EmptyBlockKeepsTheQueue) {
    Plugin p;
    VstMidiEvent on{};
    on.type = kVstMidiType;
    on.byteSize = sizeof on;
    on.deltaFrames = 10;
    on.midiData[0] = char(0x90);
    on.midiData[1] = 60;
    on.midiData[2] = 100;
    // Mirrors the `VstEvents` layout with room for two pointers; only the first counts.
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[2];
    } list{1, 0, {reinterpret_cast<VstEvent*>(&on), nullptr}};
    EXPECT_EQ(p.dispatch(effProcessEvents, 0, 0, &list), 1);
    EXPECT_EQ(p.object().getQueueCount(), 1);

    std::vector<float> l(64, 7.0f), r(64, 7.0f);
    float* out[2] = {l.data(), r.data()};
    const int before = FakeHost::timeRequests;
    // A zero or negative frame count must neither drain the queue, nor query the host, nor write
    // the output.
    p.effect->processReplacing(p.effect, nullptr, out, 0);
    p.effect->processReplacing(p.effect, nullptr, out, -16);
    EXPECT_EQ(p.object().getQueueCount(), 1);
    EXPECT_EQ(FakeHost::timeRequests, before); // nothing at all happens for an empty block
    EXPECT_EQ(l[0], 7.0f);

    // A real block plays the note queued at frame 10, empties the queue and writes all 64 samples
    // over the 7.0 fill.
    p.effect->processReplacing(p.effect, nullptr, out, 64);
    EXPECT_EQ(p.object().getQueueCount(), 0);
    for (int i = 0; i < 64; ++i) ASSERT_NE(l[i], 7.0f); // the block is written
}

TEST(PluginAnswers, PresetSelectionsNeverReachTheEngine) {
    Plugin p;
    SynthEngine* engine = p.object().getEngine();
    // A pending controller learn is consumed by any controller that reaches the engine.
    engine->learnPending = 2;
    // In order: a program change, bank select on controller 0, controller 32 on channel 6, and
    // controllers 0x80 and 0xA0, which are 0 and 32 in their low 7 bits.
    const QueuedMidiEvent selections[] = {
        {0, 0xC0, 3, 0}, {0, 0xB0, 0, 1}, {0, 0xB5, 32, 2}, {0, 0xB0, 0x80, 1}, {0, 0xB0, 0xA0, 2},
    };
    for (const QueuedMidiEvent& e : selections) {
        p.object().dispatchMidiEvent(e);
        EXPECT_EQ(engine->learnPending.load(), 2) << int(e.status) << " " << int(e.data1);
    }
    // Controller 1 reaches the engine: the learn is consumed and slot 2 is set to 1.0.
    p.object().dispatchMidiEvent({0, 0xB0, 1, 64});
    EXPECT_EQ(engine->learnPending.load(), -1);
    EXPECT_EQ(engine->learned[2], 1.0f); // "Modulation Wheel(14b)"
}

TEST(PluginAnswers, InstancesAttachToTheSamplePool) {
    // Each instance attaches to the shared pool while alive and detaches when closed, so the count
    // returns to `before`.
    const int before = samplePoolInstanceCount();
    {
        Plugin a, b;
        EXPECT_EQ(samplePoolInstanceCount(), before + 2);
    }
    EXPECT_EQ(samplePoolInstanceCount(), before);
}

TEST(PluginAnswers, WorksWithoutHostCallback) {
    // With no host callback, a resume and one block must still run, with no host to ask for time.
    AudioEffect* object = createEffectInstance(nullptr);
    ASSERT_NE(object, nullptr);
    AEffect* e = object->getAeffect();
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f); // resume asks no host for events
    std::vector<float> l(32), r(32);
    float* out[2] = {l.data(), r.data()};
    e->processReplacing(e, nullptr, out, 32);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}
