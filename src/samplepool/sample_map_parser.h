// The sample-map parser: a subset of the SFZ text format that lays samples out over keys and
// velocities.
//
// The text is searched for fixed key texts, nothing more: "default_path=" (first occurrence anywhere,
// a folder prefix for every sample), "<region>" (each starts a region, whose text runs to the next
// "<region>" or the end), and inside a region "key=", "sample=", "lokey=", "hikey=", "lovel=", "hivel=",
// "pitch_keycenter=", "tune=", "loop_start=" and "loop_end=". The first occurrence of a key in a region's
// text counts, even as the tail of a longer key ("key=" also matches "lokey="); other headers and
// comments are not skipped, so their keys count for the region before them. Every search stays inside
// its region.
//
// Values run to the first tab, line feed, carriage return, blank or the end of the region; a "sample="
// value runs up to and including the first ".wav", else ".WAV", else ".ogg", else ".OGG" (so it may hold
// blanks). Numbers are read in the C locale whatever the process's locale: integers in decimal only
// (saturating), decimals as the runtime's strtod reads them (hexadecimal, exponents, "inf" and "nan"
// included); a non-finite tuning reads 0, and a loop point that is not a number is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "samplepool/sample_pool.h"

// The longest sample path (map folder, default path and sample value) the parser loads: Linux's
// PATH_MAX, beyond what Windows opens without its long-path prefix. A longer path names no file.
constexpr size_t maxSamplePathLength = 4096;

// What the parser needs from the pool, so that it can be run on its own (tests, fuzzing).
class SampleMapLoader {
public:
    virtual ~SampleMapLoader() = default;
    // Loads (or finds) a sample; 0 when none could be given a slot.
    virtual SampleHandle loadSample(const std::string& fullPath, int32_t loopStart, int32_t loopEnd) = 0;
    // The loaded sample's data, null when the handle reads nothing.
    virtual const SampleData* sample(SampleHandle handle) = 0;
    // Whether the parse should stop before the next region.
    virtual bool shouldAbort() = 0;
};

// Parses the map file at mapPath (relative to the "samples" data folder, '\'-separated) into regions,
// loading every sample it names. Runs on the loader thread. A file that cannot be opened (only regular
// files are opened) leaves regions empty.
void parseSampleMap(SampleMapLoader& loader, SampleRegionList& regions, const std::string& mapPath);

// Parses the map text (length bytes, ending earlier at a NUL) with baseFolder (ending in '\') as the
// map's own folder; the default path is appended to it.
void parseSampleMapText(SampleMapLoader& loader, SampleRegionList& regions, const char* text, size_t length,
                        const std::string& baseFolder);

// The parse of one map text a region at a time, so that the loading of a map's samples can be carried
// out in steps (the pool's work goes on between them, on whichever thread takes the next step). The
// text must outlive the parse.
class SampleMapParse {
public:
    // Over the text as parseSampleMapText takes it; a null text has no regions.
    SampleMapParse(const char* text, size_t length, const std::string& baseFolder);
    // Parses the next region into regions, loading its sample. False, with nothing added, when no
    // region is left or the loader asks to stop (it is asked before each region's sample is loaded).
    bool next(SampleMapLoader& loader, SampleRegionList& regions);

private:
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    std::string base_;
    float fileLength_ = 0.0f;
    const char* region_ = nullptr; // the next region's "<region>"; null when none is left
};

// Reads the map file at mapPath (as parseSampleMap takes it) whole into text, and sets baseFolder to
// the map's own folder; false when the file cannot be opened (only regular files are opened).
bool readSampleMapFile(const std::string& mapPath, std::vector<char>& text, std::string& baseFolder);

// The value of key inside [begin, end), by the rules above; false (target unchanged) when the key is
// absent.
bool getRegionValue(std::string& target, const char* begin, const char* end, const char* key, bool sample);

// A note: fewer than 2 characters read as a decimal integer; otherwise a name c, c#, d, ... b (first
// letter in any case) followed by one octave digit gives index + 12 * octave (c5 = 60); anything else
// reads as a decimal integer.
int parseNoteNumber(const std::string& text);
// The C runtime's atoi (saturating) and strtod, in the C locale.
int32_t parseMapInteger(const std::string& text);
double parseMapDecimal(const std::string& text);
