// The sample pool: handles, sharing, release and reuse, slot limits, and maps loaded and unloaded
// from several threads while a reader keeps reading.
#include <atomic>
#include <chrono>
#include <thread>

#include "os/message.h"
#include "os/random.h"
#include "test_sample_pool_fixture.h"

TEST_F(SamplePoolFixture, OneMapPerPathWhateverTheCase) {
    writeSine("Kit/tone.wav", 441, 2000);
    writeText("Kit/kit.sfz", "<region> sample=tone.wav key=60\n<region> sample=tone.wav lokey=61\n");
    const SampleMapHandle first = requestSampleMap("Kit\\kit.sfz");
    const SampleMapHandle second = requestSampleMap("KIT\\Kit.SFZ");
    ASSERT_NE(first, 0);
    EXPECT_EQ(first, second);
    ASSERT_TRUE(waitForSampleMap(first));
    EXPECT_EQ(getSampleMapLoadProgress(), -1.0f);
    {
        SampleMapReadScope scope;
        const SampleRegionList* regions = getSampleMapRegions(first);
        ASSERT_NE(regions, nullptr);
        ASSERT_EQ(regions->size(), 2u);
        EXPECT_EQ((*regions)[0].sample, (*regions)[1].sample) << "a sample is read once per pool";
        const SampleData* data = getPoolSample((*regions)[0].sample);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->soundFrames(), 4000);
    }
    releaseSampleMap(first);
    EXPECT_NE(getSampleMapRegions(second), nullptr) << "still held once";
    releaseSampleMap(second);
    EXPECT_EQ(getSampleMapRegions(second), nullptr) << "gone at the last release, before the unload runs";
    ASSERT_TRUE(drain());
    EXPECT_EQ(pool().busyMapSlotCount(), 0);

    // The freed slot is reused with another tag: the old handle reads nothing and releases nothing.
    const SampleMapHandle reused = requestSampleMap("Kit\\kit.sfz");
    EXPECT_EQ(reused & 0xff, first & 0xff);
    EXPECT_NE(reused, first);
    ASSERT_TRUE(waitForSampleMap(reused));
    releaseSampleMap(first);
    EXPECT_EQ(getSampleMapRegions(first), nullptr);
    EXPECT_NE(getSampleMapRegions(reused), nullptr);
    releaseSampleMap(reused);

    // Foreign and empty handles read nothing.
    for (SampleMapHandle h : {0, -1, 0xffff, 255, 0x7fffffff}) {
        EXPECT_EQ(getSampleMapRegions(h), nullptr) << h;
        releaseSampleMap(h);
    }
    EXPECT_EQ(getPoolSample(0), nullptr);
    EXPECT_EQ(getPoolSample(-1), nullptr);
}

TEST_F(SamplePoolFixture, MissingMapsBecomeReadyWithoutRegions) {
    const SampleMapHandle h = requestSampleMap("nothing here.sfz");
    ASSERT_NE(h, 0);
    // The loader may finish a missing file before this thread looks, so only the state after the
    // wait is fixed.
    ASSERT_TRUE(waitForSampleMap(h));
    SampleMapReadScope scope;
    ASSERT_NE(getSampleMapRegions(h), nullptr);
    EXPECT_TRUE(getSampleMapRegions(h)->empty());
    releaseSampleMap(h);
}

TEST_F(SamplePoolFixture, SlotLimitsRefuseInsteadOfOverrunning) {
    std::vector<SampleMapHandle> held;
    for (int i = 0; i < sampleMapSlotCount; ++i) {
        held.push_back(requestSampleMap("map " + std::to_string(i) + ".sfz"));
        ASSERT_NE(held.back(), 0) << i;
    }
    EXPECT_EQ(requestSampleMap("one too many.sfz"), 0) << "the 257th map answers no map";
    EXPECT_EQ(requestSampleMap("map 3.sfz"), held[3]) << "a map already held is still shared";
    releaseSampleMap(held[3]);
    for (SampleMapHandle h : held) releaseSampleMap(h);
    ASSERT_TRUE(drain());
    EXPECT_EQ(pool().busyMapSlotCount(), 0);

    // A map naming 513 different samples that load: the 513th gets no slot, and a message names it.
    std::string map;
    for (int i = 0; i <= sampleSlotCount; ++i) {
        writeSine("many/s" + std::to_string(i) + ".wav", 441, 4);
        map += "<region> sample=s" + std::to_string(i) + ".wav\n";
    }
    writeText("many/many.sfz", map);
    writeSine("many/later.wav", 441, 4);
    writeText("many/later.sfz", "<region> sample=later.wav\n");
    os::takeShownMessages();
    testing::internal::CaptureStderr();
    const SampleMapHandle many = requestSampleMap("many\\many.sfz");
    ASSERT_TRUE(waitForSampleMap(many));
    {
        SampleMapReadScope scope;
        const SampleRegionList* regions = getSampleMapRegions(many);
        ASSERT_NE(regions, nullptr);
        ASSERT_EQ(regions->size(), static_cast<size_t>(sampleSlotCount + 1));
        EXPECT_NE(getPoolSample((*regions)[sampleSlotCount - 1].sample), nullptr);
        EXPECT_EQ((*regions)[sampleSlotCount].sample, 0);
    }
    EXPECT_EQ(getPoolSample(0), nullptr);
    std::vector<std::string> shown = os::takeShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("many\\many.sfz"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("s512.wav"), std::string::npos) << shown[0];
    EXPECT_EQ(shown[0].find("s511.wav"), std::string::npos) << shown[0];
    // The slots of loaded samples are kept while the pool lives: released, the map frees none.
    releaseSampleMap(many);
    const SampleMapHandle later = requestSampleMap("many\\later.sfz");
    ASSERT_TRUE(waitForSampleMap(later));
    {
        SampleMapReadScope scope;
        ASSERT_NE(getSampleMapRegions(later), nullptr);
        EXPECT_EQ(getSampleMapRegions(later)->at(0).sample, 0);
    }
    shown = os::takeShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("later.wav"), std::string::npos) << shown[0];
    testing::internal::GetCapturedStderr();
    releaseSampleMap(later);
}

// Files a map names in vain take no slot: after 520 missing files and one that is no audio, a sample
// that loads still gets its slot, and none of them is reported.
TEST_F(SamplePoolFixture, SamplesThatCannotBeReadTakeNoSlot) {
    writeSine("real.wav", 441, 2000);
    writeText("junk.wav", "not audio at all");
    std::string map;
    for (int i = 0; i < 520; ++i) map += "<region> sample=missing " + std::to_string(i) + ".wav\n";
    map += "<region> sample=junk.wav\n<region> sample=real.wav\n";
    writeText("vain.sfz", map);
    os::takeShownMessages();
    for (int pass = 0; pass < 2; ++pass) {
        // A second map over the same files: still nothing taken, and the real sample is shared.
        const SampleMapHandle h = requestSampleMap("vain.sfz");
        ASSERT_TRUE(waitForSampleMap(h));
        SampleMapReadScope scope;
        const SampleRegionList* regions = getSampleMapRegions(h);
        ASSERT_NE(regions, nullptr);
        ASSERT_EQ(regions->size(), 522u);
        for (size_t i = 0; i < 521; ++i) EXPECT_EQ((*regions)[i].sample, 0) << i;
        const SampleData* data = getPoolSample(regions->back().sample);
        ASSERT_NE(data, nullptr) << "the real sample found a slot";
        EXPECT_EQ(data->soundFrames(), 4000);
        EXPECT_EQ(regions->back().sample & 0x1ff, 0) << "the first slot: none was used before it";
        releaseSampleMap(h);
        ASSERT_TRUE(drain());
    }
    EXPECT_TRUE(os::takeShownMessages().empty());
}

TEST_F(SamplePoolFixture, ThreeHundredMapsFromTwoThreadsWhileAReaderReads) {
    writeSine("shared.wav", 220, 3000);
    for (int i = 0; i < 300; ++i)
        writeText("load/m" + std::to_string(i) + ".sfz",
                  "<region> sample=..\\shared.wav key=" + std::to_string(i % 128) +
                      "\n<region> sample=..\\shared.wav\n");

    std::atomic<SampleMapHandle> latest{0};
    std::atomic<bool> done{false};
    std::atomic<int> regionsSeen{0};
    // The reader plays the audio thread's part: it never waits, and every block it reads must stay
    // valid while it reads it.
    std::thread reader([&] {
        while (!done.load()) {
            SampleMapReadScope scope;
            if (const SampleRegionList* regions = getSampleMapRegions(latest.load())) {
                for (const SampleRegion& r : *regions)
                    if (const SampleData* data = getPoolSample(r.sample))
                        regionsSeen += data->levels[0].empty() ? 0 : 1;
            }
        }
    });
    auto worker = [&](int first) {
        for (int i = first; i < first + 150; ++i) {
            const SampleMapHandle h = requestSampleMap("load\\m" + std::to_string(i) + ".sfz");
            latest.store(h);
            if (i % 10 == 0) {
                // Now and then hold a ready map until the reader has read it.
                waitForSampleMap(h);
                const int seen = regionsSeen.load();
                while (regionsSeen.load() == seen) {
                    latest.store(h);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            if (i % 3 == 0) std::this_thread::yield();
            releaseSampleMap(h);
        }
    };
    std::thread a(worker, 0), b(worker, 150);
    a.join();
    b.join();
    ASSERT_TRUE(drain());
    done.store(true);
    reader.join();
    EXPECT_EQ(pool().busyMapSlotCount(), 0);
    EXPECT_GT(regionsSeen.load(), 0);
    // Retired region blocks are freed once nobody reads.
    pool().finishPendingWork();
    EXPECT_EQ(pool().retiredBlockCount(), 0u);
}

TEST(SamplePoolLifetime, LastReleaseEndsTheLoader) {
    // An idle loader with nothing to free waits without end for a command: the quit must wake it, or
    // the release would never return.
    ModuleFolderGuard guard;
    for (int i = 0; i < 5; ++i) {
        acquireSamplePool();
        ASSERT_NE(samplePool(), nullptr);
        acquireSamplePool();
        releaseSamplePool();
        ASSERT_NE(samplePool(), nullptr);
        releaseSamplePool();
        EXPECT_EQ(samplePool(), nullptr);
    }
    EXPECT_EQ(requestSampleMap("x.sfz"), 0);
    EXPECT_EQ(getSampleMapRegions(1), nullptr);
}

// Whichever thread carries out a load (the loader, a host thread waiting for its program's maps, an
// offline render), the tags of the sample handles come from the pool's own sequence and the thread's
// own random numbers are left where they were: a render draws the same numbers whoever loaded its
// samples.
TEST_F(SamplePoolFixture, ALoadTakesNoRandomNumbersFromTheThreadThatCarriesItOut) {
    writeSine("r/a.wav", 441, 100);
    writeSine("r/b.wav", 441, 100);
    writeText("r/two.sfz", "<region> sample=a.wav\n<region> sample=b.wav\n");
    std::thread([&] {
        const SampleMapHandle h = requestSampleMap("r\\two.sfz");
        os::resetRand(12345);
        uint32_t state = 12345;
        const int expected = os::randStep(state);
        ASSERT_TRUE(waitForSampleMap(h));
        EXPECT_EQ(os::rand(), expected) << "the waiting thread's sequence moved";
        SampleMapReadScope scope;
        const SampleRegionList* regions = getSampleMapRegions(h);
        ASSERT_NE(regions, nullptr);
        ASSERT_EQ(regions->size(), 2u);
        // A fresh pool's first two tags: a fresh sequence's first two numbers.
        EXPECT_EQ((*regions)[0].sample >> 9, 41);
        EXPECT_EQ((*regions)[1].sample >> 9, 18467);
        releaseSampleMap(h);
    }).join();
}
