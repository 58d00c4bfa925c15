// The factory sample maps beside the test program: every region has a sample with data, the WAV map
// loops, the Ogg map is stereo, and a factory preset plays each map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/data_files.h"
#include "core/program_chunk.h"
#include "plugin_host.h"
#include "samplepool/sample_pool.h"
#include "test_factory_data.h"
#include "test_preset_peak.h"

namespace {

struct FactoryMaps : testing::Test {
    FactoryMaps() { acquireSamplePool(); }
    ~FactoryMaps() override { releaseSamplePool(); }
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
