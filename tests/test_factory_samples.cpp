// The factory sample maps beside the test program: every region has a sample with data, the WAV map
// loops, the Ogg map is stereo, and a factory preset plays each map.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <csignal>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "core/data_files.h"
#include "core/program_chunk.h"
#include "editor/gui_editor.h"
#include "engine/synth_engine.h"
#include "os/path.h"
#include "oscillators/oscillator_shared.h"
#include "plugin/tolvar_brume.h"
#include "plugin_host.h"
#include "samplepool/sample_pool.h"
#include "test_factory_data.h"
#include "test_portable.h"
#include "test_preset_peak.h"

namespace {

// Keeps the process's sample pool attached while it lives.
struct SamplePoolAttached {
    SamplePoolAttached() { acquireSamplePool(); }
    ~SamplePoolAttached() { releaseSamplePool(); }
};

struct FactoryMaps : testing::Test {
    SamplePoolAttached pool;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(FactoryMaps, BothMapsLoadWithTheirSamples) {
    struct Case {
        const char* map;
        size_t regions;
        bool stereo, loops;
    };
    for (const Case& c : {Case{"Brume Glass Organ\\glass organ.sfz", 11, false, true},
                          Case{"Brume Ogg Harp\\ogg harp.sfz", 18, true, false}}) {
        const SampleMapHandle h = requestSampleMap(c.map);
        // The wait carries the loading out on this thread: it ends when the map is ready, however
        // busy the machine is.
        ASSERT_TRUE(waitForSampleMap(h)) << c.map;
        SampleMapReadScope scope;
        const SampleRegionList* regions = getSampleMapRegions(h);
        ASSERT_NE(regions, nullptr);
        ASSERT_EQ(regions->size(), c.regions) << c.map;
        for (const SampleRegion& r : *regions) {
            const SampleData* data = getPoolSample(r.sample);
            ASSERT_NE(data, nullptr) << c.map;
            EXPECT_GT(data->soundFrames(), 44100) << data->path;
            EXPECT_EQ(data->stereo, c.stereo) << data->path;
            EXPECT_EQ(r.loopStart > 0 && r.loopEnd > r.loopStart, c.loops) << data->path;
        }
        releaseSampleMap(h);
    }
}

TEST(FactoryPresets, APresetPlaysEachMap) {
    const std::filesystem::path data =
        std::filesystem::path(BRUME_MODULE_PATH).parent_path() / kDataFolderName;
    const std::string organ = readFile(data / "patches/Kelvane - Ambient Voltage/samples/Glass Organ.brz");
    const std::string harp = readFile(data / "patches/Kelvane - Ambient Voltage/samples/Ogg Harp.brz");
    // A program stores an option by its name's hash and lists the name in its dictionary.
    EXPECT_NE(organ.find("Brume Glass Organ\\glass organ.sfz"), std::string::npos);
    EXPECT_NE(harp.find("Brume Ogg Harp\\ogg harp.sfz"), std::string::npos);
}

TEST(FactoryPresets, AHostHearsTheFirstNoteAfterLoadingAProgram) {
    const std::filesystem::path data =
        std::filesystem::path(BRUME_MODULE_PATH).parent_path() / kDataFolderName;
    // Offline, and in real time (a host that exports without reporting offline rendering): the
    // program's maps are ready when setChunk returns, so the very first block sounds. The thread that
    // loads the program carries the loading out, so this holds on a machine busy with other work too.
    for (const char* program : {"Glass Organ.brz", "Ogg Harp.brz"}) {
        for (int32_t level : {kVstProcessLevelOffline, kVstProcessLevelRealtime}) {
            brume_host::PluginHost host;
            std::string error;
            ASSERT_TRUE(host.load(BRUME_MODULE_PATH, &error)) << error;
            EXPECT_GT(firstBlockPeakOfPreset(
                          host, data / "patches/Kelvane - Ambient Voltage/samples" / program, level),
                      1e-3f)
                << program << ", process level " << level << ": the map was loaded, not skipped";
        }
    }
}

namespace {

// A host that reports real-time processing: no note start waits for its map.
intptr_t realTimeHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetCurrentProcessLevel) return kVstProcessLevelRealtime;
    return 0;
}

} // namespace

// The editor's preset browser loads a sample program as it does on a click: on the editor thread it
// asks the engine for a reset and then loads the chunk, while the host's audio thread renders block
// after block. The audio thread starts once the load has asked the pool for the program's map, so the
// reset is honoured while the load waits for that map or right after it returned, as a real-time
// host's next block may come. The first note after the load sounds, for the WAV and the Ogg map.
TEST(FactoryPresets, TheFirstNoteAfterABrowserLoadSoundsInARealTimeHost) {
    const std::string appData = makeTempFolder("brume_appdata_");
    std::string oldAppData;
    if (const char* old = std::getenv("APPDATA")) oldAppData = old;
    setTestEnv("APPDATA", os::toLogicalPath(appData).c_str());
    {
        tolvar_brume plugin(realTimeHost);
        plugin.setSampleRate(48000.0f);
        plugin.setBlockSize(512);
        plugin.resume();
        GuiEditor* editor = plugin.getGuiEditor();
        ASSERT_TRUE(editor->open(nullptr));
        const SynthEngine& engine = *plugin.getEngine();
        auto mapHandles = [&] {
            std::vector<SampleMapHandle> handles;
            for (const OscillatorShared& block : engine.patch.oscillators)
                handles.push_back(block.sampleMap.handle.load());
            return handles;
        };
        for (const char* program : {"Glass Organ", "Ogg Harp"}) {
            ASSERT_TRUE(editor->selectProgramByName(program)) << program;
            const std::vector<SampleMapHandle> before = mapHandles();
            std::atomic<bool> loaded{false};
            double rms = 0;
            std::thread audio([&] {
                while (mapHandles() == before && !loaded.load()) std::this_thread::yield();
                std::vector<float> left(512), right(512);
                float* outputs[2] = {left.data(), right.data()};
                while (!loaded.load()) plugin.processReplacing(nullptr, outputs, 512);
                // The first note after the load, its first fifth of a second.
                VstMidiEvent on{
                    kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {'\x90', 60, 110, 0}, 0, 0, 0, 0};
                VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&on), nullptr}};
                plugin.processEvents(&events);
                double sum = 0;
                for (int block = 0; block < 19; ++block) {
                    plugin.processReplacing(nullptr, outputs, 512);
                    for (float x : left) sum += static_cast<double>(x) * x;
                }
                rms = std::sqrt(sum / (19 * 512));
            });
            const bool ok = editor->loadSelectedProgram();
            loaded.store(true);
            audio.join();
            EXPECT_TRUE(ok) << program;
            EXPECT_NE(mapHandles(), before) << program << ": the program selects its map";
            EXPECT_GT(rms, 1e-3) << program << ": the first note after the load sounds";
            // The note ends before the next load.
            plugin.getEngine()->reset(true);
        }
        editor->close();
    }
    setTestEnv("APPDATA", oldAppData.empty() ? nullptr : oldAppData.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(appData, ignored);
}

#ifdef __linux__
namespace {

std::vector<pid_t> threadIds() {
    std::vector<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::atomic<bool> threadHeld{false}, threadReleased{false};

void holdThread(int) {
    threadHeld.store(true);
    while (!threadReleased.load()) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// Holds one thread of this process still, inside a signal handler, until the end of the scope: a
// stand-in for a thread that a busy machine never gives the processor. The thread is taken while it
// sleeps (the pool's loader sleeps only in its idle wait, holding no lock), so that no other thread
// has to wait for it.
class ThreadHold {
public:
    explicit ThreadHold(pid_t thread) {
        const std::string stat = "/proc/self/task/" + std::to_string(thread) + "/stat";
        auto state = [&] {
            const std::string text = readFile(stat);
            const size_t name = text.rfind(')');
            return name == std::string::npos || name + 2 >= text.size() ? '?' : text[name + 2];
        };
        while (state() != 'S') std::this_thread::yield();
        threadHeld.store(false);
        threadReleased.store(false);
        struct sigaction action {};
        action.sa_handler = holdThread;
        sigaction(SIGUSR2, &action, &old_);
        syscall(SYS_tgkill, getpid(), thread, SIGUSR2);
        while (!threadHeld.load()) std::this_thread::yield();
    }
    ~ThreadHold() {
        threadReleased.store(true);
        sigaction(SIGUSR2, &old_, nullptr);
    }

private:
    struct sigaction old_ {};
};

} // namespace

// A program load in a real-time host while the pool's loader thread cannot run at all (as on a
// machine whose cores are busy with other work, the loader running below normal priority): the
// thread that loads the program carries the loading out itself, so the first note sounds, for the
// WAV and the Ogg map, however long the loader waits for a processor.
TEST(FactoryPresets, AProgramLoadEndsWithItsMapsWhileTheLoaderThreadCannotRun) {
    ASSERT_EQ(samplePool(), nullptr);
    const std::vector<pid_t> before = threadIds();
    const SamplePoolAttached pool; // starts the pool, and with it its loader thread
    std::vector<pid_t> started;
    const std::vector<pid_t> after = threadIds();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(started));
    ASSERT_EQ(started.size(), 1u) << "the pool starts its loader thread";
    {
        const std::filesystem::path presets = std::filesystem::path(BRUME_MODULE_PATH).parent_path() /
                                              kDataFolderName / "patches/Kelvane - Ambient Voltage/samples";
        tolvar_brume plugin(realTimeHost);
        plugin.setSampleRate(48000.0f);
        plugin.setBlockSize(512);
        plugin.resume();
        const ThreadHold hold(started[0]);
        for (const char* program : {"Glass Organ.brz", "Ogg Harp.brz"}) {
            const std::string file = readFile(presets / program);
            const size_t at = file.find(chunk::kVendor);
            ASSERT_NE(at, std::string::npos) << program;
            std::vector<uint8_t> preset(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
            // The host's own thread loads the program; this one renders.
            int32_t answer = 0;
            std::thread([&] {
                answer = plugin.setChunk(preset.data(), static_cast<int32_t>(preset.size()), true);
            }).join();
            EXPECT_EQ(answer, 1) << program;
            VstMidiEvent on{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {'\x90', 60, 110, 0}, 0, 0, 0, 0};
            VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&on), nullptr}};
            plugin.processEvents(&events);
            std::vector<float> left(512), right(512);
            float* outputs[2] = {left.data(), right.data()};
            plugin.processReplacing(nullptr, outputs, 512);
            float peak = 0;
            for (float x : left) peak = std::max(peak, std::fabs(x));
            EXPECT_GT(peak, 1e-3f) << program << ": the first note after the load sounds";
            plugin.getEngine()->reset(true);
        }
    }
}
#endif
