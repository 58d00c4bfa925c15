// The reader of one sample file: a RIFF WAVE file or an Ogg Vorbis file, handed out as 32-bit floats
// with its channel count, sample rate, frame count and its cue and loop points.
//
// WAV: integer PCM of 8, 16, 24 or 32 bits or 32-bit IEEE float, mono or stereo, with "cue ", "LIST"
// "adtl" labelled-text ("ltxt") and sampler ("smpl") loop chunks. The chunk walk, the format checks and
// the conversion to float are our own; chunks are taken as packed (no pad byte after an odd size). Ogg
// Vorbis (any file whose name ends in "ogg", whatever letter case) is decoded by libvorbis through
// vorbisfile, which reads the runtime stream through our callback from start to end, never seeking. A
// chained stream is read link after link; its channel count and rate are its first link's. Opening an
// Ogg file decodes it once, to count its frames, and a stream of one or two channels keeps that audio
// for its first whole read.
//
// Malformed input never reads or writes out of bounds: chunk sizes are unsigned 32-bit, positions
// 64-bit, a walk ends when it would pass the end of the file, a data size beyond the file is clamped to
// what is there, and a cue count reserves no memory. A file is usable (isValid) when it has at least one
// frame; the reads answer the frames delivered, 0 on failure.
//
// Threads: one thread at a time per file (the sample pool's loader, or the thread building the wave
// cycles).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One cue or loop point, in frames of the file: end -1 means none.
struct SampleCue {
    int32_t id = 0;
    int32_t start = 0;
    int32_t end = -1;
};

class SampleFileImpl;

class SampleFile {
public:
    // Opens the file at the logical path and examines it; never throws for a bad file.
    explicit SampleFile(const std::string& path);
    ~SampleFile();
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    bool isValid() const;
    int getFrameCount() const;
    int getChannelCount() const;
    int getSampleRate() const;
    // The cue and loop points in file order; null when there are none.
    const SampleCue* getCues() const;
    int getCueCount() const;

    // Read from the start of the audio and answer the frames delivered, 0 on failure. The count is
    // first limited to the frame count. readMono refuses files with more than one channel, readStereo
    // any file without exactly two (it writes left and right interleaved). For WAV a short read answers
    // 0; for Ogg the frames the stream actually delivered (the rest of the destination is untouched).
    int readMono(float* destination, int frames);
    int readStereo(float* destination, int frames);
    // Reads the whole audio into out (replacing what it held): frames times channels floats, left and
    // right interleaved for stereo; answers the frames read, 0 (out empty) on failure. out keeps its
    // storage when it has room for the audio, else it gets storage of exactly the audio's size. An Ogg
    // stream's audio is the one decoded when the file was opened, taken by the first whole read (a later
    // one decodes it again); it was decoded into storage that grew with the frames the stream really
    // delivered, so the memory taken stays in proportion to the audio there is, whatever length the
    // stream claims. May throw std::bad_alloc. (An Ogg file that runs out of memory while it is opened
    // is unusable.)
    int readAll(std::vector<float>& out);

private:
    std::unique_ptr<SampleFileImpl> impl_;
};

// The most frames an Ogg Vorbis stream may decode to: oggFramesPerFileByte frames per byte of its file,
// and maxOggFrames in all. An Ogg stream's frame count is counted by decoding it when the file is
// opened, never taken from the length its pages claim; a stream that delivers more than its file may
// is refused whole (the file is not usable, and a message names it), so that a small file of tiny
// packets cannot make the pool hold gigabytes.
//
// Real encoders stay far below the first bound: the factory samples deliver 3 to 9 frames per byte,
// oggenc's lowest quality 7 to 19 on full-scale noise and 20 to 40 on noise of one step (dither) at
// 22.05 to 96 kHz; only digital silence comes near (about 200 frames per byte for 20 s of it, the
// headers included, 700 to 900 for minutes of it), against about 1950 for a stream built of one-byte
// packets. The total is more than a minute and a half at 44.1 or 48 kHz (a sample player's samples are
// notes and hits of seconds), and keeps the memory one sample takes under about 200 MB.
constexpr int64_t maxOggFrames = int64_t{1} << 22;
constexpr int64_t oggFramesPerFileByte = 256;
