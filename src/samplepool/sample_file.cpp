#include "samplepool/sample_file.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/data_files.h"
#include "os/file_io.h"
#include "os/message.h"
#include "os/path.h"

namespace {

// A whole number of frames of either width (64 KB).
constexpr size_t decodedBlockFloats = 16384;
using DecodedBlock = std::unique_ptr<float[]>;

// Blocks of decoded audio given back by earlier reads, kept for the next ones (at most limit of them,
// 2 MB: the blocks of a few seconds of stereo). A heap that hands freed memory back to the system once
// a region of it is empty (wine's does) would otherwise give the next file's blocks pages to be mapped
// and zeroed anew, one fault per page.
class SpareBlocks {
public:
    static constexpr size_t limit = 32;
    SpareBlocks() { blocks_.reserve(limit); }
    DecodedBlock take() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!blocks_.empty()) {
                DecodedBlock block = std::move(blocks_.back());
                blocks_.pop_back();
                return block;
            }
        }
        return DecodedBlock(new float[decodedBlockFloats]);
    }
    // Keeps what there is room for; the rest is freed.
    void give(std::vector<DecodedBlock>& blocks) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (DecodedBlock& block : blocks)
            if (blocks_.size() < limit) blocks_.push_back(std::move(block));
    }

private:
    std::mutex mutex_;
    std::vector<DecodedBlock> blocks_;
};

SpareBlocks& spareBlocks() {
    static SpareBlocks spares;
    return spares;
}

// Decoded audio, interleaved floats of one or two channels, kept in blocks of a fixed size as the
// decoder delivers it: the storage grows with the frames the stream really delivers (never more than one
// block beyond them), nothing decoded is copied as it grows, and the whole is copied once into storage of
// its exact size when it is read.
class DecodedAudio {
public:
    DecodedAudio() = default;
    DecodedAudio(const DecodedAudio&) = delete;
    DecodedAudio& operator=(const DecodedAudio&) = delete;
    ~DecodedAudio() { release(); }
    // Appends n frames of the decoder's channels: channel 0 alone, or channels 0 and 1 in pairs.
    void append(float* const* pcm, int n, int channels);
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Copies the first count floats (count <= size()) to to.
    void copyTo(float* to, size_t count) const;
    // The first count floats (count <= size()) into out, replacing what it held; its storage is kept
    // when it has room for them, else it gets storage of exactly count floats.
    void copyTo(std::vector<float>& out, size_t count) const;
    // Empties it, its blocks given to the spares.
    void release() {
        spareBlocks().give(blocks_);
        std::vector<DecodedBlock>().swap(blocks_);
        size_ = 0;
    }

private:
    static constexpr size_t blockFloats = decodedBlockFloats;
    std::vector<DecodedBlock> blocks_;
    size_t size_ = 0; // floats
};

} // namespace

class SampleFileImpl {
public:
    explicit SampleFileImpl(const std::string& path);
    ~SampleFileImpl() {
        if (file) std::fclose(file);
    }

    int read(float* destination, int frames, int wantedChannels);
    int readAll(std::vector<float>& out);

    FILE* file = nullptr;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bytesPerSample = 0;
    bool floatFormat = false;
    std::vector<SampleCue> cues;
    int64_t dataOffset = 0; // -1 for an Ogg file
    int32_t frameCount = 0;
    // An Ogg stream of one or two channels: its audio as the examination decoded it, interleaved,
    // until the first whole read takes it.
    DecodedAudio oggAudio;

private:
    // An "ltxt" label: the end of the first cue with its id among the cues read before it.
    struct CueLabel {
        int32_t id;
        int32_t length;
        size_t cuesBefore;
    };
    void examineWav();
    void walkWav(std::vector<CueLabel>& labels);
    void applyCueLabels(const std::vector<CueLabel>& labels);
    void openOgg();
    // Opens the decoder at the start of the stream; false (with the message) when it is no Ogg Vorbis.
    bool openDecoder(OggVorbis_File& vf);
    // Decodes up to frames frames from the start of the stream, handing each run of n frames to
    // store(pcm, n, frames delivered before them); answers the frames delivered.
    template <typename Store> int decodeOgg(int frames, int wantedChannels, Store store);
    template <typename Store>
    static int decodeFrom(OggVorbis_File& vf, int frames, int wantedChannels, Store store);
    int readWav(float* destination, int frames);

    std::string path_; // logical
    int64_t fileSize = 0;
};

namespace {

uint32_t readLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t readLE16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t asInt32(uint32_t v) {
    return static_cast<int32_t>(v);
}

// Start + length of an "ltxt" record, kept inside the int32 range.
int32_t addSaturated(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

bool readExact(FILE* file, void* to, size_t bytes) {
    return std::fread(to, 1, bytes, file) == bytes;
}

// vorbisfile callbacks over a runtime stream: a read and nothing else. Without a seek callback
// vorbisfile takes the stream as it would a pipe and reads it once from start to end; its seekable
// open, which bisects the file for the links of a chain and their lengths, never runs (on a crafted
// chain it can loop for ever without calling a callback, so none of ours could stop it). Close is left
// out on purpose: clearing the decoder must leave the file open.
size_t oggRead(void* to, size_t size, size_t count, void* source) {
    return std::fread(to, size, count, static_cast<FILE*>(source));
}

const ov_callbacks kOggCallbacks = {oggRead, nullptr, nullptr, nullptr};

// Clears an open decoder however the code using it ends (a store may run out of memory).
struct ClearDecoder {
    OggVorbis_File& vf;
    ~ClearDecoder() { ov_clear(&vf); }
};

// Copies n decoded frames to interleaved floats: channel 0 alone, or channels 0 and 1 in pairs.
void copyDecoded(float* to, const float* const* pcm, int n, int channels) {
    if (channels == 1) {
        std::memcpy(to, pcm[0], sizeof(float) * static_cast<size_t>(n));
        return;
    }
    for (int i = 0; i < n; ++i) {
        to[2 * i] = pcm[0][i];
        to[2 * i + 1] = pcm[1][i];
    }
}

void DecodedAudio::append(float* const* pcm, int n, int channels) {
    const size_t width = static_cast<size_t>(channels);
    const float* const from[2] = {pcm[0], channels == 2 ? pcm[1] : nullptr};
    size_t done = 0; // frames
    while (done < static_cast<size_t>(n)) {
        const size_t inBlock = size_ % blockFloats;
        if (inBlock == 0 && size_ / blockFloats == blocks_.size()) {
            DecodedBlock block = spareBlocks().take();
            blocks_.push_back(std::move(block));
        }
        const size_t frames = std::min(static_cast<size_t>(n) - done, (blockFloats - inBlock) / width);
        const float* const part[2] = {from[0] + done, from[1] ? from[1] + done : nullptr};
        copyDecoded(blocks_[size_ / blockFloats].get() + inBlock, part, static_cast<int>(frames), channels);
        size_ += frames * width;
        done += frames;
    }
}

void DecodedAudio::copyTo(float* to, size_t count) const {
    for (size_t block = 0; count > 0; ++block) {
        const size_t part = std::min(count, blockFloats);
        std::memcpy(to, blocks_[block].get(), sizeof(float) * part);
        to += part;
        count -= part;
    }
}

void DecodedAudio::copyTo(std::vector<float>& out, size_t count) const {
    out.clear();
    if (out.capacity() < count) std::vector<float>().swap(out);
    out.reserve(count);
    for (size_t block = 0; out.size() < count; ++block) {
        const float* from = blocks_[block].get();
        out.insert(out.end(), from, from + std::min(count - out.size(), blockFloats));
    }
}

} // namespace

SampleFileImpl::SampleFileImpl(const std::string& path) : path_(path) {
    file = os::openFile(path, "rb");
    if (!file) return;
    fileSize = os::fileLength(file);
    if (fileSize < 0) return;
    if (endsWithNoCase(path, "ogg")) {
        openOgg();
        return;
    }
    examineWav();
}

void SampleFileImpl::examineWav() {
    std::vector<CueLabel> labels;
    walkWav(labels);
    applyCueLabels(labels);
}

void SampleFileImpl::applyCueLabels(const std::vector<CueLabel>& labels) {
    if (labels.empty() || cues.empty()) return;
    // The cues sorted by id and then by position, so the first cue of each id leads its run: each
    // label finds its cue in logarithmic time, and a file of many cues and labels costs in proportion
    // to its size. Applied in file order, a later label of the same cue wins, as it would have had
    // each label searched the cues read before it.
    std::vector<std::pair<int32_t, size_t>> byId(cues.size());
    for (size_t i = 0; i < cues.size(); ++i) byId[i] = {cues[i].id, i};
    std::sort(byId.begin(), byId.end());
    for (const CueLabel& label : labels) {
        const auto found =
            std::lower_bound(byId.begin(), byId.end(), std::pair<int32_t, size_t>{label.id, 0});
        if (found == byId.end() || found->first != label.id || found->second >= label.cuesBefore) continue;
        SampleCue& cue = cues[found->second];
        cue.end = addSaturated(cue.start, label.length);
    }
}

void SampleFileImpl::walkWav(std::vector<CueLabel>& labels) {
    unsigned char header[12];
    if (!readExact(file, header, 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return;
    const uint64_t riffSize = readLE32(header + 4);
    bool formatAccepted = false;
    uint64_t dataSize = 0;

    // p counts the bytes read or skipped, which is also the stream position while the walk goes on.
    uint64_t p = 12;
    // Moves to position p; false when p lies beyond the end of the file or the seek fails, which ends
    // the walk.
    auto seekTo = [&](uint64_t position) {
        if (position > static_cast<uint64_t>(fileSize)) return false;
        return os::seekFile(file, static_cast<int64_t>(position), SEEK_SET) == 0;
    };

    while (p < riffSize) {
        unsigned char chunk[8];
        if (!readExact(file, chunk, 8)) break;
        const uint64_t n = readLE32(chunk + 4);
        const uint64_t chunkStart = p;
        p += 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (n < 16 || !readExact(file, fmt, 16)) return;
            const uint16_t code = readLE16(fmt);
            if (code != 1 && code != 3) return;
            floatFormat = code == 3;
            channels = readLE16(fmt + 2);
            if (channels < 1 || channels > 2) return;
            sampleRate = asInt32(readLE32(fmt + 4));
            if (sampleRate < 1) return;
            const uint16_t bits = readLE16(fmt + 14);
            if (floatFormat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return;
            bytesPerSample = bits / 8;
            formatAccepted = true;
            p += n;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataOffset = static_cast<int64_t>(p);
            dataSize =
                std::min<uint64_t>(n, static_cast<uint64_t>(fileSize) - std::min<uint64_t>(p, fileSize));
            p += n;
        } else if (std::memcmp(chunk, "cue ", 4) == 0) {
            unsigned char countBytes[4];
            if (!readExact(file, countBytes, 4)) return;
            p += 4;
            const uint32_t count = readLE32(countBytes);
            // No memory is reserved by the count: a forged count ends at the first short read.
            for (uint32_t i = 0; i < count; ++i) {
                unsigned char record[24];
                if (!readExact(file, record, 24)) return;
                p += 24;
                cues.push_back({asInt32(readLE32(record)), asInt32(readLE32(record + 4)), -1});
            }
            // Nothing after the records is skipped.
            continue;
        } else if (std::memcmp(chunk, "LIST", 4) == 0) {
            unsigned char type[4];
            if (!readExact(file, type, 4)) return;
            p += 4;
            if (std::memcmp(type, "adtl", 4) != 0)
                continue; // other lists: their contents are walked as chunks
            const uint64_t listEnd = chunkStart + 8 + n;
            bool walkEnded = false;
            while (p < listEnd) {
                unsigned char sub[8];
                if (!readExact(file, sub, 8)) {
                    walkEnded = true;
                    break;
                }
                const uint64_t m = readLE32(sub + 4);
                p += 8;
                const uint64_t subEnd = p + m;
                if (std::memcmp(sub, "ltxt", 4) == 0) {
                    unsigned char label[8];
                    if (!readExact(file, label, 8)) {
                        walkEnded = true;
                        break;
                    }
                    labels.push_back({asInt32(readLE32(label)), asInt32(readLE32(label + 4)), cues.size()});
                    p = std::max(subEnd, p + 8);
                } else {
                    p = subEnd;
                }
                if (!seekTo(p)) {
                    walkEnded = true;
                    break;
                }
            }
            if (walkEnded) break;
            continue;
        } else if (std::memcmp(chunk, "smpl", 4) == 0) {
            unsigned char smpl[36];
            if (!readExact(file, smpl, 36)) return;
            p += 36;
            const uint32_t loops = readLE32(smpl + 28);
            const uint32_t extra = readLE32(smpl + 32);
            for (uint32_t i = 0; i < loops; ++i) {
                unsigned char record[24];
                if (!readExact(file, record, 24)) return;
                p += 24;
                cues.push_back({asInt32(readLE32(record)), asInt32(readLE32(record + 8)),
                                asInt32(readLE32(record + 12))});
            }
            p += extra;
        } else {
            p += n;
        }
        if (!seekTo(p)) break;
    }

    if (!formatAccepted) return;
    const uint64_t frames =
        dataSize / (static_cast<uint64_t>(bytesPerSample) * static_cast<uint64_t>(channels));
    frameCount = static_cast<int32_t>(std::min<uint64_t>(frames, INT32_MAX));
}

void SampleFileImpl::openOgg() {
    OggVorbis_File vf;
    if (!openDecoder(vf)) return;
    const ClearDecoder clear{vf};
    if (const vorbis_comment* comment = ov_comment(&vf, -1)) {
        for (int i = 0; i < comment->comments; ++i)
            if (comment->user_comments[i]) std::fprintf(stderr, "%s\n", comment->user_comments[i]);
    }
    dataOffset = -1;
    const vorbis_info* info = ov_info(&vf, -1);
    if (!info) return;
    channels = info->channels;
    sampleRate = static_cast<int32_t>(std::min<long>(info->rate, INT32_MAX));
    if (channels < 1 || sampleRate < 1) return;
    // The length is counted by decoding: the frames a whole read delivers, never what a page's granule
    // position claims. A stream read without seeking has no other length to offer, and a count cannot
    // overstate the audio there is. A stream the reads can deliver keeps what was decoded for the first
    // whole read, cut to its length, so that loading it decodes it once. One frame past the bound is
    // decoded, to tell a stream that ends at the bound from one that goes on.
    const int64_t bound = std::min<int64_t>(maxOggFrames, fileSize * oggFramesPerFileByte);
    const int cap = static_cast<int>(bound + 1);
    int decoded = 0;
    if (channels > 2) {
        decoded = decodeFrom(vf, cap, channels, [](float* const*, int, int) {});
    } else {
        decoded = decodeFrom(vf, cap, channels,
                             [this](float* const* pcm, int n, int) { oggAudio.append(pcm, n, channels); });
    }
    if (decoded > bound) {
        oggAudio.release();
        const std::string text = "The sample \"" + os::displayPath(path_) +
                                 "\" is not loaded: its Ogg Vorbis stream decodes to more than " +
                                 std::to_string(bound) + " frames, the most a file of " +
                                 std::to_string(fileSize) + " bytes may hold (" +
                                 std::to_string(oggFramesPerFileByte) + " frames per byte, and " +
                                 std::to_string(maxOggFrames) + " frames in all).";
        showMessage(text.c_str(), "Tolvar Brume");
        return;
    }
    frameCount = decoded;
}

int SampleFileImpl::read(float* destination, int frames, int wantedChannels) {
    if (!file || !destination || frameCount <= 0 || channels != wantedChannels) return 0;
    frames = std::min(frames, frameCount);
    if (frames <= 0) return 0;
    if (dataOffset != -1) return readWav(destination, frames);
    if (!oggAudio.empty()) {
        oggAudio.copyTo(destination, static_cast<size_t>(frames) * static_cast<size_t>(wantedChannels));
        return frames;
    }
    return decodeOgg(frames, wantedChannels, [&](float* const* pcm, int n, int at) {
        copyDecoded(destination + static_cast<size_t>(at) * wantedChannels, pcm, n, wantedChannels);
    });
}

int SampleFileImpl::readAll(std::vector<float>& out) {
    out.clear();
    if (!file || frameCount <= 0 || channels < 1 || channels > 2) return 0;
    const size_t width = static_cast<size_t>(channels);
    if (dataOffset != -1) {
        // The data size is clamped to the file, so this is in proportion to the file.
        out.resize(static_cast<size_t>(frameCount) * width);
        const int got = readWav(out.data(), frameCount);
        if (got <= 0) std::vector<float>().swap(out);
        return got;
    }
    if (!oggAudio.empty()) {
        // The examination's decode, taken by this read; a later read decodes again.
        oggAudio.copyTo(out, oggAudio.size());
        oggAudio.release();
        return frameCount;
    }
    // Up to the counted length.
    DecodedAudio audio;
    const int got = decodeOgg(frameCount, channels, [&audio, this](float* const* pcm, int n, int) {
        audio.append(pcm, n, channels);
    });
    if (got <= 0) {
        std::vector<float>().swap(out);
        return got;
    }
    audio.copyTo(out, static_cast<size_t>(got) * width);
    return got;
}

int SampleFileImpl::readWav(float* destination, int frames) {
    if (os::seekFile(file, dataOffset, SEEK_SET) != 0) return 0;
    const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    const size_t bytes = values * static_cast<size_t>(bytesPerSample);
    unsigned char* raw = reinterpret_cast<unsigned char*>(destination);
    if (std::fread(raw, 1, bytes, file) != bytes) return 0;
    // Converted in place from the last value to the first, so the wider floats never overwrite bytes
    // not yet converted.
    for (size_t k = values; k-- > 0;) {
        const unsigned char* b = raw + k * static_cast<size_t>(bytesPerSample);
        float value = 0.0f;
        switch (bytesPerSample) {
        case 1: value = static_cast<float>((static_cast<double>(b[0]) - 127.5) * (1.0 / 127.5)); break;
        case 2: {
            const int16_t x = static_cast<int16_t>(readLE16(b));
            value = static_cast<float>(x * (1.0 / 32767.0));
            break;
        }
        case 3: {
            int32_t x = b[0] | (b[1] << 8) | (b[2] << 16);
            if (b[2] & 0x80) x -= 1 << 24;
            value = static_cast<float>(x * (1.0 / 8388607.0));
            break;
        }
        default: {
            const uint32_t bits = readLE32(b);
            if (floatFormat) {
                float f;
                std::memcpy(&f, &bits, 4);
                value = std::isfinite(f) ? f : 0.0f;
            } else {
                value = static_cast<float>(asInt32(bits) * (1.0 / 2147483647.0));
            }
            break;
        }
        }
        destination[k] = value;
    }
    return frames;
}

bool SampleFileImpl::openDecoder(OggVorbis_File& vf) {
    if (os::seekFile(file, 0, SEEK_SET) != 0) return false;
    os::setStandardStreamsBinary();
    if (ov_open_callbacks(file, &vf, nullptr, 0, kOggCallbacks) < 0) {
        std::fprintf(stderr, "Input does not appear to be an Ogg bitstream.\n");
        return false;
    }
    return true;
}

template <typename Store> int SampleFileImpl::decodeOgg(int frames, int wantedChannels, Store store) {
    OggVorbis_File vf;
    if (!openDecoder(vf)) return 0;
    const ClearDecoder clear{vf};
    return decodeFrom(vf, frames, wantedChannels, store);
}

template <typename Store>
int SampleFileImpl::decodeFrom(OggVorbis_File& vf, int frames, int wantedChannels, Store store) {
    int delivered = 0;
    while (delivered < frames) {
        float** pcm = nullptr;
        int link = 0;
        const int linkBefore = vf.current_link;
        const long got = ov_read_float(&vf, &pcm, frames - delivered, &link);
        // Read as a stream, a chain reports a hole where the next link begins (vorbisfile hands the page
        // that ended the link's headers to the decoder a second time), and that link's audio follows.
        // Each such hole starts a new link, so skipping them ends with the file. Any other hole ends the
        // audio, as an error or the end of the stream does.
        if (got == OV_HOLE && vf.current_link != linkBefore) continue;
        if (got <= 0 || !pcm) break;
        // A chained stream may change its channel count from one link to the next.
        const vorbis_info* info = ov_info(&vf, link);
        if (!info || info->channels < wantedChannels) break;
        const int n = static_cast<int>(std::min<long>(got, frames - delivered));
        store(pcm, n, delivered);
        delivered += n;
    }
    return delivered;
}

SampleFile::SampleFile(const std::string& path) {
    try {
        impl_ = std::make_unique<SampleFileImpl>(path);
    } catch (...) {
        impl_.reset();
    }
}

SampleFile::~SampleFile() = default;

bool SampleFile::isValid() const {
    return impl_ && impl_->frameCount > 0;
}
int SampleFile::getFrameCount() const {
    return impl_ ? impl_->frameCount : 0;
}
int SampleFile::getChannelCount() const {
    return impl_ ? impl_->channels : 0;
}
int SampleFile::getSampleRate() const {
    return impl_ ? impl_->sampleRate : 0;
}
const SampleCue* SampleFile::getCues() const {
    return impl_ && !impl_->cues.empty() ? impl_->cues.data() : nullptr;
}
int SampleFile::getCueCount() const {
    return impl_ ? static_cast<int>(std::min<size_t>(impl_->cues.size(), INT32_MAX)) : 0;
}
int SampleFile::readMono(float* destination, int frames) {
    return impl_ ? impl_->read(destination, frames, 1) : 0;
}
int SampleFile::readStereo(float* destination, int frames) {
    return impl_ ? impl_->read(destination, frames, 2) : 0;
}
int SampleFile::readAll(std::vector<float>& out) {
    if (!impl_) {
        out.clear();
        return 0;
    }
    return impl_->readAll(out);
}
