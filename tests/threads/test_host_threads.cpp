// The plug-in called from several threads at once, as hosts do: one thread renders blocks with
// notes while others set parameters and read their displays, save and load the program (as a
// preset and as the full state), ask for the program's name, and open, idle and close the editor
// (headless: a null parent window), whose displays follow the engine. Built as a program of its own
// so that CI can run it under ThreadSanitizer (scripts/test.sh, folder build-tsan): the parameter
// floats are plain by design and named in tests/threads/tsan.supp, every other report fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "plugin/tolvar_brume.h"
#include "vst2/aeffect.h"

namespace {

intptr_t call(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
              float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

void sendNotes(AEffect* e, int block, int32_t frames) {
    VstMidiEvent midi[4] = {};
    const uint8_t note = static_cast<uint8_t>(48 + block % 24);
    const uint8_t messages[4][3] = {{0x90, note, 100},
                                    {0x90, static_cast<uint8_t>(note + 7), 90},
                                    {0x80, static_cast<uint8_t>(note - 1), 0},
                                    {0xB0, 1, static_cast<uint8_t>(block)}};
    std::vector<uint8_t> storage(sizeof(VstEvents) + 4 * sizeof(VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = 4;
    VstEvent** slots = list->events;
    for (int i = 0; i < 4; ++i) {
        midi[i].type = kVstMidiType;
        midi[i].byteSize = sizeof midi[i];
        midi[i].deltaFrames = (i * 37) % frames;
        for (int k = 0; k < 3; ++k) midi[i].midiData[k] = static_cast<char>(messages[i][k]);
        slots[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
    call(e, effProcessEvents, 0, 0, list);
}

// An instance made with host as its host's callback, opened and running; null when none can be made.
AEffect* openInstance(audioMasterCallback host) {
    AudioEffect* object = createEffectInstance(host);
    if (object == nullptr) return nullptr;
    AEffect* e = object->getAeffect();
    call(e, effOpen);
    call(e, effMainsChanged, 0, 1);
    return e;
}

// Sends block's notes and renders left.size() frames into left and right.
void renderBlock(AEffect* e, int block, std::vector<float>& left, std::vector<float>& right) {
    const int32_t frames = static_cast<int32_t>(left.size());
    sendNotes(e, block, frames);
    float* outputs[2] = {left.data(), right.data()};
    e->processReplacing(e, nullptr, outputs, frames);
}

// A host that renders offline (faster than real time).
intptr_t BRUME_VSTCALL offlineHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterGetCurrentProcessLevel ? kVstProcessLevelOffline : 0;
}

// Sets the parameter id to value (in its own units) as a host does, by the normalised value.
void setValue(AEffect* e, const char* id, float value) {
    const SynthEngine& engine =
        *static_cast<tolvar_brume*>(static_cast<AudioEffect*>(e->object))->getEngine();
    for (size_t i = 0; i < engine.registry->parameters.size(); ++i) {
        const Parameter& p = *engine.registry->parameters[i];
        if (std::strcmp(p.id(), id) == 0)
            return e->setParameter(e, static_cast<int32_t>(i), p.toNormalized(value));
    }
    ADD_FAILURE() << "no parameter " << id;
}

// Automation that makes the WaveShaper play levels it never played and the voices need kind storage:
// the oscillators switched to the WaveShaper, their shapes and morph, the matrix, and delay filters.
void automate(AEffect* e, int step, std::mt19937& random) {
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    const std::string o = "O" + std::to_string(step % 4);
    switch (step % 5) {
    case 0: setValue(e, (o + "Type").c_str(), OscillatorShared::kindWaveShaper); break;
    case 1: setValue(e, (o + "ShpTb").c_str(), any(random)); break;
    case 2: setValue(e, (o + "ShpMrp").c_str(), any(random)); break;
    case 3:
        setValue(e, "F0O", 1.0f), setValue(e, "F0T", step % 10 == 3 ? filterKindDelay : filterKindPmDelay);
        break;
    default:
        e->setParameter(e, static_cast<int32_t>(random() % static_cast<uint32_t>(e->numParams)), any(random));
    }
}

} // namespace

TEST(HostThreads, RenderingWhileOtherThreadsSetLoadSaveAndName) {
    AudioEffect* object = createEffectInstance(nullptr);
    ASSERT_NE(object, nullptr);
    AEffect* e = object->getAeffect();
    call(e, effOpen);
    call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    call(e, effSetBlockSize, 0, 256);
    call(e, effMainsChanged, 0, 1);
    const int32_t params = e->numParams;

    // The programs the loader thread switches between: as saved now, and renamed with some
    // parameters moved.
    void* data = nullptr;
    intptr_t size = call(e, effGetChunk, 0, 0, &data);
    const std::vector<uint8_t> first(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    static_cast<tolvar_brume*>(object)->setProgramNameFull("Second");
    for (int32_t i = 0; i < params; i += 5) e->setParameter(e, i, e->getParameter(e, i) * 0.95f);
    size = call(e, effGetChunk, 0, 0, &data);
    const std::vector<uint8_t> second(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

    std::vector<float> start;
    for (int32_t i = 0; i < params; ++i) start.push_back(e->getParameter(e, i));

    std::atomic<bool> stop{false};
    std::atomic<int> blocksDone{0};
    bool finite = true;
    double energy = 0.0;
    std::thread audio([&] {
        constexpr int32_t kFrames = 256;
        std::vector<float> left(kFrames), right(kFrames);
        float* outputs[2] = {left.data(), right.data()};
        for (int block = 0; block < 400; ++block) {
            sendNotes(e, block, kFrames);
            e->processReplacing(e, nullptr, outputs, kFrames);
            for (int32_t i = 0; i < kFrames; ++i) {
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
                if (block < 200) energy += static_cast<double>(left[i]) * left[i];
            }
            blocksDone.fetch_add(1);
        }
        stop = true;
    });
    std::thread automation([&] {
        char text[64];
        for (uint32_t n = 0; !stop.load(); ++n) {
            const int32_t index = static_cast<int32_t>((n * 7919u) % static_cast<uint32_t>(params));
            // For the first half of the blocks the value it has, give or take a little, so that the
            // patch keeps sounding; then anything (play modes, oscillator kinds, tables).
            const float x = blocksDone.load() < 200
                                ? start[static_cast<size_t>(index)] + ((n / 7) % 2 ? 0.001f : -0.001f)
                                : static_cast<float>((n * 37u) % 101u) / 100.0f;
            e->setParameter(e, index, x);
            e->getParameter(e, index);
            call(e, effGetParamDisplay, index, 0, text);
        }
    });
    std::thread programs([&] {
        for (uint32_t n = 0; !stop.load(); ++n) {
            const std::vector<uint8_t>& bytes = n % 2 ? first : second;
            std::vector<uint8_t> copy = bytes;
            call(e, effSetChunk, static_cast<int32_t>(n % 3 == 0), static_cast<intptr_t>(copy.size()),
                 copy.data());
            void* saved = nullptr;
            call(e, effGetChunk, 0, 0, &saved);
            // A load kills every sounding voice (it raises the play-mode flag): leave the notes
            // some blocks to sound in between.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread names([&] {
        char name[kVstMaxProgNameLen + 1];
        char renamed[] = "Renamed";
        for (uint32_t n = 0; !stop.load(); ++n) {
            call(e, effGetProgramName, 0, 0, name);
            call(e, effGetProgramNameIndexed, 0, static_cast<intptr_t>(n % 4), name);
            call(e, effSetProgramName, 0, 0, renamed);
            static_cast<tolvar_brume*>(object)->setProgramNameFull(n % 2 ? "Left" : "Right");
            char full[65];
            static_cast<tolvar_brume*>(object)->getProgramNameFull(full);
        }
    });
    // The editor thread: the window opens and closes while the others run, and its idle refreshes
    // the displays from the engine (levels, voices, limiter) and applies what the host set.
    int opened = 0;
    // It opens the window at least once, however late it is scheduled.
    std::thread editor([&] {
        do {
            if (call(e, effEditOpen, 0, 0, nullptr)) ++opened;
            for (int k = 0; k < 20 && !stop.load(); ++k) {
                call(e, effEditIdle);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            call(e, effEditClose);
        } while (!stop.load());
    });
    audio.join();
    automation.join();
    programs.join();
    names.join();
    editor.join();
    EXPECT_GT(opened, 0); // the skin was found: the displays were built and read
    EXPECT_EQ(blocksDone.load(), 400);
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 0.0); // the notes sounded
    call(e, effMainsChanged, 0, 0);
    call(e, effClose);
}

// A host that calls the editor's idle from a thread other than the one that opened the window,
// while that thread opens, idles and closes it (headless). Idle belongs to the editor's thread, so
// nothing is owed to the other one: no drawing, and nothing it reads raced or freed under it.
TEST(HostThreads, EditorIdleFromAnotherThread) {
    AudioEffect* object = createEffectInstance(nullptr);
    ASSERT_NE(object, nullptr);
    AEffect* e = object->getAeffect();
    std::atomic<bool> stop{false};
    int opened = 0;
    std::thread editor([&] {
        for (int round = 0; round < 6; ++round) {
            if (call(e, effEditOpen, 0, 0, nullptr)) ++opened;
            for (int k = 0; k < 5; ++k) call(e, effEditIdle);
            call(e, effEditClose);
        }
        stop = true;
    });
    std::thread other([&] {
        while (!stop.load()) call(e, effEditIdle);
    });
    editor.join();
    other.join();
    EXPECT_EQ(opened, 6);
    call(e, effClose);
}

// Two instances share the storage worker: one renders in real time, automated from another thread, and
// the worker builds its morph table levels and kind storage meanwhile; the other renders offline, so its
// rendering thread does that work itself, taking turns with the worker. The offline render, automated
// on its own thread, gives the same samples each time, however the worker's passes fall.
TEST(HostThreads, OfflineAndRealTimeRendersShareTheStorageWorker) {
    constexpr int32_t kFrames = 256;
    constexpr int kBlocks = 120;
    std::atomic<bool> stop{false};
    std::thread realTime([&] {
        AEffect* e = openInstance(nullptr);
        ASSERT_NE(e, nullptr);
        std::atomic<bool> rendering{true};
        std::thread automation([&] {
            std::mt19937 random(7);
            for (int step = 0; rendering.load(); ++step) automate(e, step, random);
        });
        std::vector<float> left(kFrames), right(kFrames);
        for (int block = 0; !stop.load() || block < 20; ++block) renderBlock(e, block, left, right);
        rendering = false;
        automation.join();
        call(e, effClose);
    });

    auto renderOffline = [&] {
        std::vector<float> samples;
        std::thread renders([&] {
            AEffect* e = openInstance(offlineHost);
            ASSERT_NE(e, nullptr);
            std::mt19937 random(36);
            std::vector<float> left(kFrames), right(kFrames);
            for (int block = 0; block < kBlocks; ++block) {
                automate(e, block, random);
                renderBlock(e, block, left, right);
                samples.insert(samples.end(), left.begin(), left.end());
            }
            call(e, effClose);
        });
        renders.join();
        return samples;
    };
    const std::vector<float> first = renderOffline();
    const std::vector<float> second = renderOffline();
    stop = true;
    realTime.join();
    ASSERT_EQ(first.size(), static_cast<size_t>(kBlocks * kFrames));
    EXPECT_EQ(first, second);
    double energy = 0.0;
    for (float x : first) energy += static_cast<double>(x) * x;
    EXPECT_GT(energy, 0.0);
}
