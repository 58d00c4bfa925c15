// Nothing is allocated on a thread that renders or sets parameters, whichever of a host's threads that
// is: automating an oscillator's kind or the modulation matrix (which makes the WaveShaper play morph
// table levels it never played), choosing kinds that run on storage of their own, and loading programs
// on the rendering thread (a program change). What those need is built by the engine's storage worker;
// the tests wait for its work (one pass after the last request), never for a clock, and then find
// every level and every piece of storage in place.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "core/data_files.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "os/path.h"
#include "plugin/tolvar_brume.h"

namespace {

constexpr int kBlock = 512;

int parameterIndex(SynthEngine& e, const char* id) {
    for (size_t i = 0; i < e.registry->parameters.size(); ++i)
        if (std::strcmp(e.registry->parameters[i]->id(), id) == 0) return static_cast<int>(i);
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// A thread of the host's: runs the calls it is given one after another, each before run returns.
class Lane {
public:
    Lane() : thread_([this] { loop(); }) {}
    ~Lane() {
        run(nullptr);
        thread_.join();
    }
    // Runs call on the lane (null ends it) and waits for it.
    void run(std::function<void()> call) {
        std::unique_lock<std::mutex> lock(mutex_);
        call_ = std::move(call);
        pending_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return !pending_; });
    }
    // Allocations made on the lane since the last call of this.
    size_t takeAllocations() {
        size_t n = 0;
        run([&n] {
            n = alloc::countOnThisThread();
            alloc::reset();
        });
        return n;
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return pending_; });
            if (!call_) break;
            call_();
            pending_ = false;
            wake_.notify_all();
        }
        pending_ = false;
        wake_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> call_;
    bool pending_ = false;
    std::thread thread_;
};

std::vector<int> matrixParameters(SynthEngine& e) {
    std::vector<int> list;
    for (size_t i = 0; i < e.registry->parameters.size(); ++i)
        if (std::strncmp(e.registry->parameters[i]->id(), "MM", 2) == 0) list.push_back(static_cast<int>(i));
    return list;
}

// The plug-in with its start preset, rendering as a real-time host does, with four keys held.
struct Instrument {
    std::unique_ptr<tolvar_brume> plugin{new tolvar_brume(nullptr)};
    SynthEngine& e = *plugin->getEngine();
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    const std::vector<int> matrix = matrixParameters(e); // the indices of the matrix's parameters
    float peak = 0.0f;

    void block() {
        float* outputs[2] = {left.data(), right.data()};
        plugin->processReplacing(nullptr, outputs, kBlock);
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
            peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
        }
    }
    // On the rendering thread: the first block takes the start preset's play mode (which lets the
    // held keys go), then the keys.
    void start() {
        block();
        for (int note : {48, 55, 60, 64}) e.noteOn(note, 100);
        block();
    }
    void set(const char* id, float value) {
        const int i = parameterIndex(e, id);
        plugin->setParameter(i, e.registry->parameters[static_cast<size_t>(i)]->toNormalized(value));
    }
    void setNormalized(int index, float value) { plugin->setParameter(index, value); }
};

// Every level that a sounding WaveShaper plays or waits for is built from the current shapes, and every
// voice has the storage its kinds run on.
void expectEverythingInPlace(SynthEngine& e) {
    for (const Voice& v : e.voices) {
        if (v.state == Voice::stateFree) continue;
        for (int n = 0; n < 4; ++n) {
            const Oscillator& o = v.oscillators[n];
            OscillatorShared& block = e.patch.oscillators[n];
            const int kind = static_cast<int>(std::lround(block.type));
            if (kind == OscillatorShared::kindStringModel) {
                EXPECT_NE(o.stringLines.get(), nullptr) << n;
            }
            if (o.currentKind != OscillatorShared::kindWaveShaper ||
                kind != OscillatorShared::kindWaveShaper || o.tableState == Oscillator::tableRestarted ||
                block.on < 0.5f)
                continue;
            // (A current table that was missing plays as silence until its target fades in.)
            if (!o.tableWaiting) {
                EXPECT_TRUE(block.morphTable.hasCurrentLevel(o.currentPosition, o.currentLevel))
                    << "oscillator " << n << " position " << o.currentPosition << " level " << o.currentLevel;
            }
            EXPECT_TRUE(block.morphTable.hasCurrentLevel(o.targetPosition, o.targetLevel))
                << "oscillator " << n << " position " << o.targetPosition << " level " << o.targetLevel;
        }
        for (int n = 0; n < 3; ++n) {
            const FilterParams& p = e.patch.filters[n];
            if (p.on >= 0.5f && FilterSlot::kindUsesBuffer(static_cast<int>(std::lround(p.kind)))) {
                EXPECT_NE(v.filters[n].bufferStorage.get(), nullptr) << "filter " << n;
            }
        }
    }
}

std::vector<std::vector<char>> factoryPrograms() {
    std::vector<std::vector<char>> programs;
    const std::filesystem::path folder(os::toRealPath(moduleFolder() + "\\" + kDataFolderName + "\\patches"));
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".brz") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        programs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return programs;
}

} // namespace

TEST(AudioThreads, AutomationOnTheRenderingThreadAllocatesNothing) {
    struct Case {
        const char* name;
        // The writes before block k of 200.
        std::function<void(Instrument&, int k, std::mt19937& random)> writes;
    } cases[] = {
        {"O1Type to Wave",
         [](Instrument& s, int k, std::mt19937&) {
             if (k == 0) s.set("O1Type", OscillatorShared::kindWaveShaper);
         }},
        {"random O1Type",
         [](Instrument& s, int, std::mt19937& random) {
             s.setNormalized(parameterIndex(s.e, "O1Type"),
                             std::uniform_real_distribution<float>(0, 1)(random));
         }},
        {"random matrix",
         [](Instrument& s, int, std::mt19937& random) {
             for (int w = 0; w < 4; ++w)
                 s.setNormalized(s.matrix[random() % s.matrix.size()],
                                 std::uniform_real_distribution<float>(0, 1)(random));
         }},
        {"shapes and morph of every oscillator",
         [](Instrument& s, int k, std::mt19937& random) {
             const std::string o = "O" + std::to_string(k % 4);
             if (k < 4) s.set((o + "Type").c_str(), OscillatorShared::kindWaveShaper);
             const float u = std::uniform_real_distribution<float>(0, 1)(random);
             s.setNormalized(parameterIndex(s.e, (o + (k % 3 == 0 ? "ShpMrp" : "ShpTb")).c_str()), u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument s;
        s.start();
        std::mt19937 random(36);
        alloc::reset();
        for (int k = 0; k < 200; ++k) {
            c.writes(s, k, random);
            s.block();
        }
        EXPECT_EQ(alloc::countOnThisThread(), 0u);

        // One pass of the worker after the last block brings everything the voices asked for.
        s.e.waitForWorker();
        expectEverythingInPlace(s.e);
        s.peak = 0.0f;
        for (int k = 0; k < 4; ++k) s.block();
        EXPECT_GT(s.peak, 0.01f);
    }
}

TEST(AudioThreads, APoolOfAudioThreadsAllocatesNothingOnAnyOfThem) {
    // The host renders each block on one of two threads and sets parameters on the other, and loads a
    // program on them now and then (a program change).
    Instrument s;
    Lane lanes[2];
    lanes[0].run([&] { s.start(); });
    lanes[1].run([&] { s.block(); });
    const std::vector<std::vector<char>> programs = factoryPrograms();
    ASSERT_GE(programs.size(), 10u);
    for (Lane& lane : lanes) lane.takeAllocations();
    std::mt19937 random(36);
    for (int k = 0; k < 120; ++k) {
        Lane& renders = lanes[k % 2];
        Lane& sets = lanes[(k + 1) % 2];
        sets.run([&] {
            switch (k % 6) {
            case 0:
                s.set("F0O", 1.0f), s.set("F0T", k % 12 == 0 ? filterKindDelay : filterKindPmDelay);
                break;
            case 1:
                s.set("O1Type",
                      k % 4 == 1 ? OscillatorShared::kindWaveShaper : OscillatorShared::kindStringModel);
                break;
            case 2: s.set("O0ShpTb", std::uniform_real_distribution<float>(0, 1)(random)); break;
            case 3:
                s.setNormalized(s.matrix[random() % s.matrix.size()],
                                std::uniform_real_distribution<float>(0, 1)(random));
                break;
            case 4: s.set("F2O", 1.0f), s.set("F2T", filterKindString); break;
            default:
                if (k % 30 == 5) {
                    const std::vector<char>& p = programs[static_cast<size_t>(k) % programs.size()];
                    s.plugin->setChunk(const_cast<char*>(p.data()), static_cast<int32_t>(p.size()), true);
                    for (int note : {48, 55, 60, 64}) s.e.noteOn(note, 100);
                }
                break;
            }
        });
        renders.run([&] { s.block(); });
    }
    EXPECT_EQ(lanes[0].takeAllocations(), 0u);
    EXPECT_EQ(lanes[1].takeAllocations(), 0u);
    s.e.waitForWorker();
    expectEverythingInPlace(s.e);
}

TEST(AudioThreads, ProgramChangesOnTheRenderingThreadAllocateNothing) {
    const std::vector<std::vector<char>> programs = factoryPrograms();
    ASSERT_GE(programs.size(), 10u);
    Instrument s;
    s.start();
    alloc::reset();
    for (const std::vector<char>& p : programs) {
        ASSERT_EQ(s.plugin->setChunk(const_cast<char*>(p.data()), static_cast<int32_t>(p.size()), true), 1);
        s.block(); // takes the program's play mode, which lets the keys go
        for (int note : {48, 55, 60, 64}) s.e.noteOn(note, 100);
        for (int k = 0; k < 4; ++k) s.block();
    }
    EXPECT_EQ(alloc::countOnThisThread(), 0u);
    s.e.waitForWorker();
    expectEverythingInPlace(s.e);
}

TEST(AudioThreads, AProgramLoadedOnAHostThreadHasItsStorageAtOnce) {
    // A host thread that never rendered loads a program with a delay filter and a string oscillator: it
    // may allocate, and the storage is there when setChunk returns.
    Instrument source;
    source.set("F1O", 1.0f);
    source.set("F1T", filterKindDelay);
    source.set("O3Type", OscillatorShared::kindStringModel);
    void* data = nullptr;
    const int32_t size = source.plugin->getChunk(&data, true);
    ASSERT_GT(size, 0);
    const std::vector<char> program(static_cast<char*>(data), static_cast<char*>(data) + size);

    Instrument s;
    Lane audio;
    audio.run([&] { s.start(); });
    Lane host;
    host.run([&] { s.plugin->setChunk(const_cast<char*>(program.data()), size, true); });
    for (const Voice& v : s.e.voices) {
        EXPECT_NE(v.filters[1].bufferStorage.get(), nullptr);
        EXPECT_NE(v.oscillators[3].stringLines.get(), nullptr);
    }
}
