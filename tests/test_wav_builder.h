// Builds RIFF WAVE files byte by byte for the sample tests: any format fields, any chunks, in any
// order, so malformed files are as easy to make as good ones.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class WavBuilder {
public:
    static void put16(std::string& s, uint32_t v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>((v >> 8) & 0xff);
    }
    static void put24(std::string& s, uint32_t v) {
        put16(s, v);
        s += static_cast<char>((v >> 16) & 0xff);
    }
    static void put32(std::string& s, uint32_t v) {
        put16(s, v);
        put16(s, v >> 16);
    }

    // A "fmt " chunk.
    WavBuilder& format(int code, int channels, int rate, int bits) {
        std::string f;
        put16(f, static_cast<uint32_t>(code));
        put16(f, static_cast<uint32_t>(channels));
        put32(f, static_cast<uint32_t>(rate));
        put32(f, static_cast<uint32_t>(rate * channels * bits / 8));
        put16(f, static_cast<uint32_t>(channels * bits / 8));
        put16(f, static_cast<uint32_t>(bits));
        return chunk("fmt ", f);
    }
    // Any chunk; size overrides the size field (the payload stays as given).
    WavBuilder& chunk(const char* id, const std::string& payload, int64_t size = -1) {
        body_ += id;
        put32(body_, static_cast<uint32_t>(size >= 0 ? size : static_cast<int64_t>(payload.size())));
        body_ += payload;
        return *this;
    }
    WavBuilder& data(const std::string& bytes, int64_t size = -1) { return chunk("data", bytes, size); }
    // A "cue " chunk of (id, position) points.
    WavBuilder& cues(const std::vector<std::pair<int32_t, int32_t>>& points) {
        std::string c;
        put32(c, static_cast<uint32_t>(points.size()));
        for (auto [id, position] : points) {
            put32(c, static_cast<uint32_t>(id));
            put32(c, static_cast<uint32_t>(position));
            c += "data";
            put32(c, 0);
            put32(c, 0);
            put32(c, static_cast<uint32_t>(position));
        }
        return chunk("cue ", c);
    }
    // A "LIST" "adtl" chunk with one "ltxt" (cue id, sample length).
    WavBuilder& labelledText(int32_t id, int32_t length) {
        std::string l = "adtl";
        l += "ltxt";
        put32(l, 20);
        put32(l, static_cast<uint32_t>(id));
        put32(l, static_cast<uint32_t>(length));
        l += "rgn ";
        put32(l, 0);
        put32(l, 0);
        return chunk("LIST", l);
    }
    // A "smpl" chunk with (id, start, end) loops.
    WavBuilder& samplerLoops(const std::vector<std::tuple<int32_t, int32_t, int32_t>>& loops) {
        std::string s;
        for (int i = 0; i < 7; ++i) put32(s, 0);
        put32(s, static_cast<uint32_t>(loops.size()));
        put32(s, 0);
        for (auto [id, start, end] : loops) {
            put32(s, static_cast<uint32_t>(id));
            put32(s, 0);
            put32(s, static_cast<uint32_t>(start));
            put32(s, static_cast<uint32_t>(end));
            put32(s, 0);
            put32(s, 0);
        }
        return chunk("smpl", s);
    }

    std::string bytes() const {
        std::string file = "RIFF";
        put32(file, static_cast<uint32_t>(body_.size() + 4));
        file += "WAVE";
        return file + body_;
    }
    bool write(const std::string& realPath) const {
        FILE* f = std::fopen(realPath.c_str(), "wb");
        if (!f) return false;
        const std::string b = bytes();
        const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
        return std::fclose(f) == 0 && ok;
    }

private:
    std::string body_;
};

// 16-bit mono PCM bytes of the values given.
inline std::string pcm16(const std::vector<int16_t>& values) {
    std::string s;
    for (int16_t v : values) WavBuilder::put16(s, static_cast<uint16_t>(v));
    return s;
}

// A mono 16-bit file of the given frames of a constant value, with optional cue loop points.
inline bool writeMonoWav(const std::string& realPath, int frames, int16_t value = 1000, int rate = 44100) {
    return WavBuilder()
        .format(1, 1, rate, 16)
        .data(pcm16(std::vector<int16_t>(frames, value)))
        .write(realPath);
}
