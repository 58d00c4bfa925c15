/*
 * Turns sample-map text into key and velocity regions and loads each region's sample through a
 * SampleMapLoader. SampleMapParse finds the default path and the first "<region>" once, when it is
 * built. Each call to next then cuts out one region's text, reads its values with getRegionValue
 * and converts them with the number helpers. It asks the loader whether to stop, then loads the
 * sample and fills any absent loop point from the sample's own. parseSampleMap reads the file,
 * runs the parse to its end, and sets the load progress to 0 before and -1 after. The parse keeps
 * pointers into the text, so the text must outlive it.
 */
#include "samplepool/sample_map_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/data_files.h"
#include "core/numeric.h"
#include "os/c_number.h"
#include "os/file_io.h"
#include "os/path.h"

namespace {

const char* findText(const char* begin, const char* end, const char* key) {
    const size_t n = std::strlen(key);
    // An empty key, or a range shorter than the key, answers null before searching; std::search
    // returns end when the key is not there.
    if (n == 0 || end < begin || static_cast<size_t>(end - begin) < n) return nullptr;
    const char* found = std::search(begin, end, key, key + n);
    return found == end ? nullptr : found;
}

bool isValueEnd(char c, bool allowBlank) {
    return c == '\t' || c == '\n' || c == '\r' || (!allowBlank && c == ' ');
}

constexpr char kRegionKey[] = "<region>";

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A loop point in level-0 frames (twice the file's frames). A value that reads as not a number ("nan"
// in any of its spellings) is absent, as a negative one is: it must neither reach the pool as an
// override of 0 (a one-shot would loop over its whole length, for every map naming the file) nor
// replace the sample's own loop point.
double loopPoint(const std::string& text) {
    const double value = parseMapDecimal(text);
    // Values are doubled, so "100" gives 200.0 and "-1" gives -2.0; NaN also becomes -2.0, so next
    // treats both as absent.
    return std::isnan(value) ? -2.0 : value * 2.0;
}

} // namespace

bool getRegionValue(std::string& target, const char* begin, const char* end, const char* key, bool sample) {
    const char* found = findText(begin, end, key);
    if (!found) return false;
    const char* value = found + std::strlen(key);
    if (sample) {
        // Each spelling is searched over the whole rest of the region in turn, so "sample=a.ogg
        // b.wav" yields "a.ogg b.wav"; ".Wav" matches none and falls back to a value that ends at
        // a blank.
        for (const char* extension : {".wav", ".WAV", ".ogg", ".OGG"}) {
            if (const char* at = findText(value, end, extension)) {
                // The 4 added characters keep the extension in the value.
                target.assign(value, at + 4);
                return true;
            }
        }
    }
    const char* stop = value;
    while (stop < end && !isValueEnd(*stop, false)) ++stop;
    target.assign(value, stop);
    return true;
}

int32_t parseMapInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is INT32_MAX + 1, so "-2147483648" still gives INT32_MIN, while a positive value
        // above the range clamps to INT32_MAX; with no digits the result is 0, and trailing text
        // is ignored.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1; // saturates
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

double parseMapDecimal(const std::string& text) {
    return os::parseDoubleC(text.c_str());
}

int parseNoteNumber(const std::string& text) {
    if (text.size() < 2) return parseMapInteger(text);
    static const char* const names[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    std::string name = text;
    // Only the first letter is lowered, so "C#4" gives "c#" and octave 4, which is 1 + 48 = 49.
    if (name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    const char last = name.back();
    // A last character that is not a digit still gets dropped, with octave 0: "c#" compares "c"
    // and gives 0. Only one octave digit is read: "c10" matches no name and reads as the integer
    // 0.
    const int octave = last >= '0' && last <= '9' ? last - '0' : 0;
    name.pop_back();
    for (int i = 0; i < 12; ++i)
        if (name == names[i]) return i + 12 * octave;
    return parseMapInteger(text);
}

SampleMapParse::SampleMapParse(const char* text, size_t length, const std::string& baseFolder)
    : base_(baseFolder), fileLength_(static_cast<float>(length)) {
    if (!text) return;
    begin_ = text;
    // Every later search stops at the first NUL.
    end_ = std::find(text, text + length, '\0');
    if (const char* found = findText(begin_, end_, "default_path=")) {
        const char* value = found + std::strlen("default_path=");
        const char* stop = value;
        while (stop < end_ && !isValueEnd(*stop, true)) ++stop;
        base_.append(value, stop);
    }
    region_ = findText(begin_, end_, kRegionKey);
}

bool SampleMapParse::next(SampleMapLoader& loader, SampleRegionList& regions) {
    if (!region_) return false;
    const char* region = region_;
    // Starting one past the current "<region>" keeps the search from finding it again.
    const char* next = findText(region + 1, end_, kRegionKey);
    const char* regionEnd = next ? next : end_;

    std::string sample, lokey = "0", hikey = "127", lovel = "0", hivel = "127", keycenter, tune = "0",
                        loopStart = "-1", loopEnd = "-1";
    std::string key;
    // "key=" is read first, so a later lokey, hikey or pitch_keycenter in the same region
    // overrides the values it set.
    if (getRegionValue(key, region, regionEnd, "key=", false)) {
        lokey = hikey = keycenter = key;
    } else {
        keycenter = "60";
    }
    getRegionValue(sample, region, regionEnd, "sample=", true);
    getRegionValue(lokey, region, regionEnd, "lokey=", false);
    getRegionValue(hikey, region, regionEnd, "hikey=", false);
    getRegionValue(lovel, region, regionEnd, "lovel=", false);
    getRegionValue(hivel, region, regionEnd, "hivel=", false);
    getRegionValue(keycenter, region, regionEnd, "pitch_keycenter=", false);
    getRegionValue(tune, region, regionEnd, "tune=", false);
    getRegionValue(loopStart, region, regionEnd, "loop_start=", false);
    getRegionValue(loopEnd, region, regionEnd, "loop_end=", false);

    SampleRegion r;
    const int center = parseNoteNumber(keycenter);
    r.lowestKey = parseNoteNumber(lokey);
    r.highestKey = parseNoteNumber(hikey);
    r.lowestVelocity = parseMapInteger(lovel);
    r.highestVelocity = parseMapInteger(hivel);
    float cents = static_cast<float>(parseMapDecimal(tune));
    if (!std::isfinite(cents)) cents = 0.0f;
    // Tuning is in cents: a center of 60 with tune=50 gives a root key of 59.5.
    r.rootKey = static_cast<float>(center) - cents * 0.01f;
    r.loopStart = loopPoint(loopStart);
    r.loopEnd = loopPoint(loopEnd);

    // The abort is checked after the values are read but before any sample is loaded. Clearing
    // region_ makes every later call answer false.
    if (loader.shouldAbort()) {
        region_ = nullptr;
        return false;
    }
    // The region's middle offset over the file length: a region at byte 500 of a 1000-byte file
    // reports about 0.5005.
    setSampleMapLoadProgress((static_cast<float>(region - begin_) + 0.5f) / fileLength_);

    // A path longer than any file system opens names no file: the region stays without a sample,
    // and the path is never built, so a default path that runs on over every region (it ends only
    // at a line break) costs nothing per region.
    if (base_.size() + sample.size() <= maxSamplePathLength) {
        r.sample = loader.loadSample(base_ + sample, saturateToInt(r.loopStart), saturateToInt(r.loopEnd));
        if (const SampleData* data = loader.sample(r.sample)) {
            // The negated test also catches NaN; only absent points take the sample's loop points.
            if (!(r.loopStart >= 0.0)) r.loopStart = data->loopStart;
            if (!(r.loopEnd >= 0.0)) r.loopEnd = data->loopEnd;
        }
    }
    regions.push_back(r);
    region_ = next;
    return true;
}

void parseSampleMapText(SampleMapLoader& loader, SampleRegionList& regions, const char* text, size_t length,
                        const std::string& baseFolder) {
    SampleMapParse parse(text, length, baseFolder);
    while (parse.next(loader, regions)) continue;
}

bool readSampleMapFile(const std::string& mapPath, std::vector<char>& text, std::string& baseFolder) {
    baseFolder = moduleFolder() + "\\" + kDataFolderName + "\\samples\\";
    std::string fileName = mapPath;
    const size_t cut = mapPath.rfind('\\');
    if (cut != std::string::npos) {
        baseFolder += mapPath.substr(0, cut) + "\\";
        fileName = mapPath.substr(cut + 1);
    }
    // Only regular files are opened, so a path naming a device or a pipe cannot block the loader.
    FILE* file = os::openFile(baseFolder + fileName, "rb");
    if (!file) return false;
    // The text is cleared only once the file has opened; a false return leaves it as it was.
    text.clear();
    const int64_t length = os::fileLength(file);
    try {
        if (length > 0) {
            text.assign(static_cast<size_t>(length), '\0');
            // A short read shrinks the text to the bytes actually read.
            text.resize(std::fread(text.data(), 1, static_cast<size_t>(length), file));
        }
    } catch (const std::bad_alloc&) {
        // With no memory the answer is still true, but with empty text, so there is nothing to
        // parse.
        text.clear();
    }
    std::fclose(file);
    return true;
}

void parseSampleMap(SampleMapLoader& loader, SampleRegionList& regions, const std::string& mapPath) {
    // An early abort returns before regions is cleared, so whatever regions held stays.
    if (loader.shouldAbort()) return;
    setSampleMapLoadProgress(0.0f);
    regions.clear();
    std::vector<char> text;
    std::string base;
    if (readSampleMapFile(mapPath, text, base) && !text.empty())
        parseSampleMapText(loader, regions, text.data(), text.size(), base);
    setSampleMapLoadProgress(-1.0f);
}
