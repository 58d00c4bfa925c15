// The factory preset library: its folder layout as the preset browser scans it, and every program
// rendered on the built-in phrase through brume-render.
#include <gtest/gtest.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_os_temp_dir.h"
#include "test_render_program.h"

namespace {

namespace fs = std::filesystem;

// A program of the factory tree: patches\bank\category\name.brz.
struct FactoryProgram {
    // bank, category and name come from the path; a file at the wrong depth leaves bank empty.
    std::string bank, category, name;
    fs::path file;
};

fs::path factoryPatches() {
    // The patches folder inside the data folder that sits beside the built module.
    return fs::path(BRUME_MODULE_PATH).parent_path() / "tolvar_brume_data" / "patches";
}

std::vector<FactoryProgram> factoryPrograms() {
    std::vector<FactoryProgram> programs;
    std::error_code error;
    // With an error_code, a missing folder gives an empty walk and an empty list instead of
    // throwing.
    for (const auto& entry : fs::recursive_directory_iterator(factoryPatches(), error)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), factoryPatches());
        std::vector<std::string> parts;
        for (const fs::path& part : relative) parts.push_back(part.string());
        FactoryProgram program;
        program.file = entry.path();
        program.name = relative.string(); // reported as it is when the depth is wrong
        // Only files exactly three levels deep get bank, category and a name taken from the file
        // stem.
        if (parts.size() == 3) program = {parts[0], parts[1], entry.path().stem().string(), entry.path()};
        programs.push_back(program);
    }
    // Sorting by path keeps the program order, and so the output table, the same from run to run.
    std::sort(programs.begin(), programs.end(),
              [](const FactoryProgram& a, const FactoryProgram& b) { return a.file < b.file; });
    return programs;
}

// Programs meant to sound on after their keys are released are kept in a category of this name.
constexpr char kDroneCategory[] = "drones";

// The program name stored in a preset file's chunk ("" when the file holds no chunk).
std::string storedProgramName(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = bytes.find("Quorvandelis####Brume###");
    if (start == std::string::npos) return {};
    // Skips the 48-byte header, then 4-byte words up to the first all-zero word; the name follows
    // that word.
    size_t at = start + 48;
    while (at + 4 <= bytes.size() && bytes.compare(at, 4, std::string(4, '\0')) != 0) at += 4;
    at += 4;
    // A name field needs at least 64 bytes left in the file; otherwise the result is "".
    if (at + 64 > bytes.size()) return {};
    // The name is read as a C string, ending at its first NUL.
    return std::string(bytes.c_str() + at);
}

TEST(FactoryLibrary, FolderLayoutFitsThePresetBrowser) {
    const std::vector<FactoryProgram> programs = factoryPrograms();
    std::set<std::string> banks, categories;
    size_t own = 0;
    for (const FactoryProgram& p : programs) {
        ASSERT_FALSE(p.bank.empty()) << "not at bank\\category\\name: " << p.name;
        EXPECT_EQ(p.file.extension(), ".brz") << p.file;
        // Five characters is the least a file name can have: one character plus ".brz".
        EXPECT_GE(p.file.filename().string().size(), 5u) << p.file;
        // The name stored in the chunk must match the file stem.
        EXPECT_EQ(storedProgramName(p.file), p.name) << p.file;
        banks.insert(p.bank);
        categories.insert(p.category);
        // Counts every program except the start preset.
        if (p.name != "ZX beautiful sync-stutter") ++own;
    }
    // The start preset stays where the plug-in loads it.
    EXPECT_TRUE(fs::exists(factoryPatches() / "Kelvane - Ambient Voltage" / "arps" /
                           "ZX beautiful sync-stutter.brz"));
    EXPECT_GE(own, 48u);
    for (const char* expected : {"arps", "bass", "fx", "keys", "lead", "pad", "pluck", "sequence"})
        EXPECT_TRUE(categories.count(expected)) << expected;
    // The browser sorts banks holding "Kelvane" first: exactly one factory bank does, and others follow.
    ASSERT_GE(banks.size(), 3u);
    // Exactly one bank name may contain "Kelvane".
    EXPECT_EQ(std::count_if(banks.begin(), banks.end(),
                            [](const std::string& b) { return b.find("Kelvane") != std::string::npos; }),
              1);
}

struct Measures {
    bool rendered = false, finite = true;
    double peak = 0, rms = 0, dcLeft = 0, dcRight = 0, tailPeak = 0, centroid = 0;
};

// The 1e-12 floor maps silence to -240 dB instead of minus infinity.
double dbfs(double x) {
    return 20.0 * std::log10(std::max(x, 1e-12));
}

// Level, offset and brightness while the phrase plays (up to phraseEnd seconds), and the peak from
// tailStart seconds to the end.
Measures measure(const Wav& wav, double phraseEnd, double tailStart) {
    Measures m;
    m.rendered = wav.info.channels == 2 && wav.info.frames > 0;
    if (!m.rendered) return m;
    const size_t frames = static_cast<size_t>(wav.info.frames);
    // The phrase window is capped at the file length.
    const size_t phraseFrames = std::min(frames, static_cast<size_t>(phraseEnd * wav.info.samplerate));
    const size_t tailFrame = static_cast<size_t>(tailStart * wav.info.samplerate);
    double sum2 = 0;
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const double x = wav.samples[2 * i + c];
            // Non-finite samples are flagged and skipped, so the sums below stay finite.
            if (!std::isfinite(x)) {
                m.finite = false;
                continue;
            }
            m.peak = std::max(m.peak, std::abs(x));
            if (i < phraseFrames) {
                (c == 0 ? m.dcLeft : m.dcRight) += x;
                sum2 += x * x;
            }
            if (i >= tailFrame) m.tailPeak = std::max(m.tailPeak, std::abs(x));
        }
    }
    // max with 1 avoids dividing by zero when the phrase window is empty.
    m.dcLeft /= static_cast<double>(std::max<size_t>(phraseFrames, 1));
    m.dcRight /= static_cast<double>(std::max<size_t>(phraseFrames, 1));
    // RMS over both channels: the sum of squares divided by 2 × phraseFrames samples.
    m.rms = std::sqrt(sum2 / (2.0 * static_cast<double>(std::max<size_t>(phraseFrames, 1))));
    // Spectral centroid of the mid channel over the eight bars, 8192-point frames.
    const int n = 8192;
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<float> in(n);
    std::vector<kiss_fft_cpx> bins(n / 2 + 1);
    double weighted = 0, total = 0;
    // Only whole 8192-frame windows inside the phrase are used; a partial window at the end is
    // dropped.
    for (size_t start = 0; start + n <= phraseFrames; start += n) {
        for (int i = 0; i < n; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
            // The mid signal is L + R without halving; the centroid is a ratio, so the scale
            // cancels.
            in[i] =
                static_cast<float>(hann * (wav.samples[2 * (start + i)] + wav.samples[2 * (start + i) + 1]));
        }
        kiss_fftr(cfg, in.data(), bins.data());
        // Bin 0 (DC) is skipped. Bin k stands for k × rate / 8192 Hz, about 5.86 Hz per bin at 48
        // kHz.
        for (int k = 1; k <= n / 2; ++k) {
            const double power = double(bins[k].r) * bins[k].r + double(bins[k].i) * bins[k].i;
            weighted += power * k * wav.info.samplerate / n;
            total += power;
        }
    }
    kiss_fftr_free(cfg);
    // The centroid is 0 when no full window fitted in the phrase.
    m.centroid = total > 0 ? weighted / total : 0;
    return m;
}

// The sanitizer build renders about 3 to 5 times slower: there every third program is rendered.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kRenderStride = 3;
#else
constexpr size_t kRenderStride = 1;
#endif

// The built-in phrase is eight bars at 120 BPM: its last key is released just before 16 s.
constexpr double kPhraseEnd = 16.0;
// Passed to brume-render as --tail. The tail peak is measured from kPhraseEnd + 10 s, that is from
// 26 s to the end.
constexpr double kTail = 12.0;

TEST(FactoryLibrary, EveryProgramRendersTheBuiltInPhraseCleanly) {
    std::vector<FactoryProgram> all = factoryPrograms();
    std::vector<FactoryProgram> programs;
    // Takes every kRenderStride-th program of the sorted list.
    for (size_t i = 0; i < all.size(); i += kRenderStride) programs.push_back(all[i]);
    ASSERT_FALSE(programs.empty());

    OsTempDir temp;
    std::vector<Measures> results(programs.size());
    std::vector<std::string> logs(programs.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each thread claims the next index from the shared counter, so each program is rendered
        // by exactly one thread.
        for (size_t i = next++; i < programs.size(); i = next++) {
            const fs::path out = fs::path(temp.real()) / (std::to_string(i) + ".wav");
            const ProgramRun run = runRenderProgram("--preset '" + programs[i].file.string() + "' --tail " +
                                                    std::to_string(kTail) + " --out '" + out.string() + "'");
            Wav wav;
            // A failed run or an unreadable WAV leaves rendered false, and the assertion below
            // then reports the log.
            if (run.exitCode == 0 && readWav(out, &wav))
                results[i] = measure(wav, kPhraseEnd, kPhraseEnd + 10.0);
            if (run.exitCode != 0) logs[i] = run.output;
            std::error_code ignored;
            fs::remove(out, ignored);
        }
    };
    // hardware_concurrency may return 0; the clamp keeps between 1 and 4 threads.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();

    for (size_t i = 0; i < programs.size(); ++i) {
        const FactoryProgram& p = programs[i];
        const Measures& m = results[i];
        const std::string label = p.bank + " / " + p.category + " / " + p.name;
        // Each program's measures are printed before its checks run.
        std::printf(
            "%-60s peak %6.1f dBFS  rms %6.1f dBFS  dc %+.4f %+.4f  tail %6.1f dBFS  centroid %5.0f Hz\n",
            label.c_str(), dbfs(m.peak), dbfs(m.rms), m.dcLeft, m.dcRight, dbfs(m.tailPeak), m.centroid);
        ASSERT_TRUE(m.rendered) << label << "\n" << logs[i];
        EXPECT_TRUE(m.finite) << label;
        // The peak must lie between -12 and -1 dBFS.
        EXPECT_GE(dbfs(m.peak), -12.0) << label;
        EXPECT_LE(dbfs(m.peak), -1.0) << label;
        EXPECT_GE(dbfs(m.rms), -40.0) << label << ": hardly audible";
        EXPECT_LE(std::max(std::abs(m.dcLeft), std::abs(m.dcRight)), 0.01) << label;
        // Programs in the drones category may still sound at the end; every other program must be
        // below -80 dBFS in the tail window.
        if (p.category != kDroneCategory) {
            EXPECT_LT(dbfs(m.tailPeak), -80.0) << label << ": still sounding 10 s after the last key";
        }
    }
}

} // namespace
