// A sample pool of its own (the process's pool, attached for the test) over a module folder of its
// own, with helpers that write maps and samples into its "samples" folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "samplepool/sample_pool.h"
#include "test_factory_data.h"
#include "test_wav_builder.h"

struct SamplePoolFixture : testing::Test {
    ModuleFolderGuard guard;
    std::string samples = guard.real() + "/tolvar_brume_data/samples/";

    SamplePoolFixture() {
        std::filesystem::create_directories(samples);
        acquireSamplePool();
    }
    ~SamplePoolFixture() override { releaseSamplePool(); }

    SamplePoolImpl& pool() { return *samplePool(); }

    // Writes a text file below "samples" (relative path with '/').
    void writeText(const std::string& relative, const std::string& text) const {
        const std::filesystem::path path = samples + relative;
        std::filesystem::create_directories(path.parent_path());
        FILE* f = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // A mono 16-bit sine of the given frequency and length below "samples".
    void writeSine(const std::string& relative, double hertz, int frames, int rate = 44100) const {
        std::vector<int16_t> v(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            v[static_cast<size_t>(i)] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * hertz * i / rate));
        const std::filesystem::path path = samples + relative;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(WavBuilder().format(1, 1, rate, 16).data(pcm16(v)).write(path.string()));
    }
    // Carries out every command posted so far on this thread; true when none is left.
    bool drain() {
        pool().finishPendingWork();
        return pool().pendingCommandCount() == 0;
    }
};
