// Two multi-sampled instruments and a few single-cycle waves, all computed here:
//
// - "Brume Glass Organ" (WAV, mono, 24-bit): an additive organ of whole-hertz partials with a chorus
//   voice one hertz apart, so that every sample loops seamlessly over exactly one second. The loop is
//   written both as a sampler ("smpl") loop and as a cue point with a labelled-text length, and the
//   map's tuning corrects each sample's whole-hertz pitch to the tempered one. One sample per six
//   semitones, in a subfolder named by the map's default path.
// - "Brume Ogg Harp" (Ogg Vorbis, stereo): plucked strings from a Karplus-Strong model, one slightly
//   detuned string per channel, in two velocity layers (a soft, dark pluck and a hard, bright one).
// - Three single-cycle waves below "cycles\Brume".
//
// The WAV files are written by our own writer (the chunks are the point); the Ogg files and the cycles
// by libsndfile.
#include "factory_samples.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Note names as the map parser reads them: c5 is MIDI note 60.
std::string noteName(int note) {
    static const char* names[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    return std::string(names[note % 12]) + std::to_string(note / 12);
}

double noteFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

} // namespace

bool writeLoopedWav(const std::filesystem::path& path, const std::vector<float>& samples, int loopStart,
                    int loopEnd) {
    std::string fmt, data, cue, list, smpl;
    put16(fmt, 1);
    put16(fmt, 1);
    put32(fmt, kRate);
    put32(fmt, kRate * 3);
    put16(fmt, 3);
    put16(fmt, 24);
    for (float s : samples) {
        const double clipped = std::clamp(static_cast<double>(s), -1.0, 1.0);
        const int32_t v = static_cast<int32_t>(std::lround(clipped * 8388607.0));
        data += static_cast<char>(v & 0xff);
        data += static_cast<char>((v >> 8) & 0xff);
        data += static_cast<char>((v >> 16) & 0xff);
    }
    put32(cue, 1);                                // one cue point
    put32(cue, 1);                                // id
    put32(cue, static_cast<uint32_t>(loopStart)); // position
    cue += "data";
    put32(cue, 0);
    put32(cue, 0);
    put32(cue, static_cast<uint32_t>(loopStart));
    list += "adtl";
    list += "ltxt";
    put32(list, 20);
    put32(list, 1); // cue id
    put32(list, static_cast<uint32_t>(loopEnd - loopStart));
    list += "rgn ";
    put32(list, 0);
    put32(list, 0); // country, language, dialect, code page
    for (int i = 0; i < 7; ++i) put32(smpl, i == 2 ? 1000000000u / kRate : 0); // manufacturer .. SMPTE offset
    put32(smpl, 1);                                                            // loops
    put32(smpl, 0);                                                            // sampler data
    put32(smpl, 0);                                                            // loop id
    put32(smpl, 0);                                                            // forward
    put32(smpl, static_cast<uint32_t>(loopStart));
    put32(smpl, static_cast<uint32_t>(loopEnd));
    put32(smpl, 0);
    put32(smpl, 0);

    std::string body = "WAVE";
    auto chunk = [&body](const char* id, const std::string& payload) {
        body += id;
        put32(body, static_cast<uint32_t>(payload.size()));
        body += payload;
        if (payload.size() % 2) body += '\0'; // RIFF pads odd chunks; ours are all even
    };
    chunk("fmt ", fmt);
    chunk("cue ", cue);
    chunk("LIST", list);
    chunk("smpl", smpl);
    chunk("data", data);
    std::string file = "RIFF";
    put32(file, static_cast<uint32_t>(body.size()));
    file += body;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return out && out.write(file.data(), static_cast<std::streamsize>(file.size())) && out.flush();
}

bool writeWithSndfile(const std::filesystem::path& path, int format, int channels,
                      const std::vector<float>& v, double vorbisQuality, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "make_factory_data: cannot write '%s': %s\n", path.string().c_str(),
                     sf_strerror(nullptr));
        return false;
    }
    if (vorbisQuality >= 0.0)
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &vorbisQuality, sizeof vorbisQuality);
    const sf_count_t frames = static_cast<sf_count_t>(v.size() / static_cast<size_t>(channels));
    const bool ok = sf_writef_float(file, v.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

namespace {

// The organ: drawbar-like whole-hertz partials, each doubled by a chorus partial one hertz higher, under
// a short attack; 1.5 s, looping over the last second.
std::vector<float> organSample(int hertz) {
    const int frames = kRate * 3 / 2;
    const double amplitudes[] = {1.0, 0.55, 0.32, 0.22, 0.0, 0.12, 0.0, 0.07};
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double s = 0.0;
        for (int h = 1; h <= 8; ++h) {
            const double a = amplitudes[h - 1];
            if (a == 0.0 || h * hertz > kRate / 2 - 1000) continue;
            s += a * (std::sin(2 * kPi * h * hertz * t) + 0.5 * std::sin(2 * kPi * (h * hertz + 1) * t + h));
        }
        const double attack = std::min(1.0, t / 0.04);
        out[static_cast<size_t>(i)] = static_cast<float>(0.22 * attack * s);
    }
    return out;
}

// One plucked string: a delay line of the note's period fed by a noise burst (lowpassed for a soft
// pluck), with a two-point average and a slight loss in the loop.
std::vector<float> pluck(double frequency, bool hard, uint32_t seed) {
    const int frames = kRate * 5 / 2;
    const double period = kRate / frequency;
    const int length = std::max(2, static_cast<int>(period));
    const double fraction = period - length; // tuned by a first-order allpass
    const double c = (1.0 - fraction) / (1.0 + fraction);
    std::vector<double> line(static_cast<size_t>(length));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double smooth = 0.0;
    const double brightness = hard ? 0.9 : 0.35;
    for (double& x : line) {
        smooth += (noise(random) - smooth) * brightness;
        x = smooth;
    }
    std::vector<float> out(static_cast<size_t>(frames));
    const double loss = std::pow(0.5, 1.0 / (frequency * (hard ? 1.1 : 0.8))); // per period
    double previous = 0.0, allpassIn = 0.0, allpassOut = 0.0;
    size_t at = 0;
    for (int i = 0; i < frames; ++i) {
        const double x = line[at];
        const double averaged = 0.5 * (x + previous) * loss;
        previous = x;
        const double y = c * (averaged - allpassOut) + allpassIn;
        allpassIn = averaged;
        allpassOut = y;
        line[at] = y;
        at = at + 1 == line.size() ? 0 : at + 1;
        out[static_cast<size_t>(i)] = static_cast<float>(x * (hard ? 0.5 : 0.35));
    }
    return out;
}

bool writeGlassOrgan(const std::filesystem::path& samples) {
    const std::filesystem::path folder = samples / "Brume Glass Organ";
    std::filesystem::create_directories(folder / "wav");
    std::string map = "// Brume Glass Organ: additive organ, one looped sample per six semitones.\n"
                      "default_path=wav\\\n\n";
    const int loopStart = kRate / 2, loopEnd = kRate * 3 / 2;
    for (int root = 36; root <= 96; root += 6) {
        const double exact = noteFrequency(root);
        const int hertz = static_cast<int>(std::lround(exact));
        const std::string name = "organ " + noteName(root) + ".wav";
        if (!writeLoopedWav(folder / "wav" / name, organSample(hertz), loopStart, loopEnd)) return false;
        // The whole-hertz pitch is off by a few cents; tune= brings it back.
        const double cents = 1200.0 * std::log2(exact / hertz);
        char line[256];
        std::snprintf(line, sizeof line,
                      "<region> sample=%s lokey=%d hikey=%d pitch_keycenter=%s tune=%.2f\n", name.c_str(),
                      root == 36 ? 0 : root - 3, root == 96 ? 127 : root + 2, noteName(root).c_str(), cents);
        map += line;
    }
    std::ofstream out(folder / "glass organ.sfz", std::ios::binary | std::ios::trunc);
    return out && out << map && out.flush();
}

bool writeOggHarp(const std::filesystem::path& samples) {
    const std::filesystem::path folder = samples / "Brume Ogg Harp";
    std::filesystem::create_directories(folder);
    std::string map = "// Brume Ogg Harp: plucked strings in Ogg Vorbis, two velocity layers.\n";
    uint32_t seed = 1;
    for (int root = 36; root <= 92; root += 7) {
        for (int layer = 0; layer < 2; ++layer) {
            const bool hard = layer == 1;
            const double f = noteFrequency(root);
            const std::vector<float> left = pluck(f * std::pow(2.0, 1.5 / 1200), hard, seed++);
            const std::vector<float> right = pluck(f * std::pow(2.0, -1.5 / 1200), hard, seed++);
            std::vector<float> stereo(left.size() * 2);
            for (size_t i = 0; i < left.size(); ++i) {
                stereo[2 * i] = left[i];
                stereo[2 * i + 1] = right[i];
            }
            const std::string name =
                std::string("harp ") + (hard ? "hard " : "soft ") + noteName(root) + ".ogg";
            if (!writeWithSndfile(folder / name, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, stereo, 0.5))
                return false;
            char line[256];
            std::snprintf(line, sizeof line,
                          "<region> sample=%s lokey=%d hikey=%d pitch_keycenter=%d lovel=%d hivel=%d\n",
                          name.c_str(), root == 36 ? 0 : root - 3, root == 92 ? 127 : root + 3, root,
                          hard ? 80 : 0, hard ? 127 : 79);
            map += line;
        }
    }
    std::ofstream out(folder / "ogg harp.sfz", std::ios::binary | std::ios::trunc);
    return out && out << map && out.flush();
}

} // namespace

bool writeFactorySampleMaps(const std::filesystem::path& root, std::vector<std::string>& maps) {
    const std::filesystem::path samples = root / "samples";
    if (!writeGlassOrgan(samples) || !writeOggHarp(samples)) return false;
    maps.push_back(kGlassOrganMap);
    maps.push_back(kOggHarpMap);
    return true;
}

bool writeFactoryCycles(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / "cycles" / "Brume";
    std::filesystem::create_directories(folder);
    constexpr int n = 2048;
    struct Cycle {
        const char* name;
        double (*harmonic)(int h); // amplitude of sine harmonic h
    };
    const Cycle cycles[] = {
        // Formants near 700 Hz and 1200 Hz over a 110 Hz fundamental: an open vowel.
        {"Vowel A.wav",
         [](int h) {
             const double f = 110.0 * h;
             return std::exp(-std::pow((f - 700) / 180, 2)) + 0.6 * std::exp(-std::pow((f - 1200) / 220, 2)) +
                    0.3 / h;
         }},
        // A quarter-width pulse with the harmonics a soft filter leaves.
        {"Soft Pulse.wav", [](int h) { return std::sin(kPi * h * 0.25) / h * std::exp(-h / 24.0); }},
        // Drawbars 16', 8', 4' and 2 2/3'.
        {"Drawbar.wav",
         [](int h) {
             return h == 1 ? 1.0 : h == 2 ? 0.8 : h == 4 ? 0.6 : h == 3 ? 0.5 : 0.0;
         }},
    };
    for (const Cycle& cycle : cycles) {
        std::vector<float> wave(n);
        double peak = 0.0;
        std::vector<double> values(n);
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int h = 1; h <= 64; ++h) s += cycle.harmonic(h) * std::sin(2 * kPi * h * i / n);
            values[static_cast<size_t>(i)] = s;
            peak = std::max(peak, std::fabs(s));
        }
        for (int i = 0; i < n; ++i)
            wave[static_cast<size_t>(i)] = static_cast<float>(0.9 * values[static_cast<size_t>(i)] / peak);
        if (!writeWithSndfile(folder / cycle.name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, wave)) return false;
    }
    return true;
}
