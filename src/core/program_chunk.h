// The program chunk: the whole state of a program as one byte block, which is also the content of
// a preset file.
//
// Layout as written (N parameters, all multi-byte numbers big-endian):
//   0        16  vendor field "Quorvandelis####" (no terminator)
//   16        8  product field "Brume###"
//   24        8  version field "20080818"
//   32       16  kind field "Program#########" (never examined by the reader)
//   48       4N  crc32NoCase of each parameter ID, in registry order
//   48+4N     4  0, the end of the ID list
//   52+4N    64  program name, NUL-terminated
//   116+4N   4N  stored value of each parameter (Parameter::getStoredValue)
//   116+8N       sections: a tag with its NUL, a 4-byte length L, then L bytes. The writer emits
//                one, "CRC-Dictionary": the names of the selected options, so that a value that no
//                longer resolves can be reported by name.
//
// Parameters are named by the hash of their ID, so chunks keep loading when parameters are added,
// removed or reordered. The reader also takes three older layouts: version "########" and
// "20071202" list the IDs as NUL-terminated texts (ended by an empty text) and have a 24-byte name,
// "20080723" lists hashes but has a 24-byte name. A "########" chunk stored the modulation routing
// as named entries, which OldRouting turns into today's matrix slots.
//
// Every read is bounds-checked, and the whole chunk is validated before anything changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ParameterRegistry;

namespace chunk {
constexpr char kVendor[] = "Quorvandelis####"; // 16 bytes at offset 0
constexpr char kProduct[] = "Brume###";        // 8 bytes at offset 16
constexpr char kVersion[] = "20080818";        // 8 bytes at offset 24, the version written
constexpr char kKind[] = "Program#########";   // 16 bytes at offset 32
constexpr char kDictionaryTag[] = "CRC-Dictionary";
constexpr int32_t kHeaderSize = 48;
constexpr int32_t kNameSize = 64;
constexpr int32_t kOldNameSize = 24;   // the name field of the three older versions
constexpr int32_t kSpareBytes = 16000; // room for the sections behind the values

// 116 + 8N: header, N ID hashes, the end word, the name field and N values.
constexpr int32_t baseSize(int32_t parameterCount) {
    return 116 + 8 * parameterCount;
}
// Offset of the 64-byte name field: after the header, the N hashes and the end word.
constexpr int32_t nameOffset(int32_t parameterCount) {
    return kHeaderSize + 4 * parameterCount + 4;
}
// Offset of the value list.
constexpr int32_t valuesOffset(int32_t parameterCount) {
    return 116 + 4 * parameterCount;
}

void writeBigEndian32(uint8_t* at, uint32_t value);
uint32_t readBigEndian32(const uint8_t* at);

// Writes the current-version layout into buffer (baseSize(N) bytes at least): header, the ID
// hashes in registry order, the end word, the name field holding name, and the stored values.
void writeLayout(uint8_t* buffer, const ParameterRegistry& registry, const char* name);
// Rewrites the value list from the parameters' current stored values.
void storeValues(uint8_t* buffer, const ParameterRegistry& registry);

// The complete "CRC-Dictionary" section: the tag with its NUL, the big-endian length of the data,
// then the name of the selected option (value rounded to the nearest integer, halves upward; only
// valid indices) of every parameter that has options, each distinct name once, in order of first
// appearance in registry order, each with its NUL.
std::vector<uint8_t> writeCrcDictionary(const ParameterRegistry& registry);

// A whole current-version chunk of the registry's present state (layout, values and dictionary).
std::vector<uint8_t> writeProgram(const ParameterRegistry& registry, const char* name);

// Appends every NUL-terminated text of a dictionary section's data to dictionary. The walk starts
// at the second byte (so a NUL in the first byte does not end a text); a text without its NUL
// inside the data is dropped.
void readCrcDictionary(std::vector<std::string>& dictionary, const uint8_t* data, int32_t length);

// Shows one message listing every dictionary text whose hash is one of the unresolved values
// (values in ascending order, texts in dictionary order), followed by a blank line and
// "above external dependencies for\nthis patch could not be found" (caption "Tolvar Brume").
// Nothing is shown when no text explains any value.
void reportMissingDependencies(const std::set<uint32_t>& unresolved,
                               const std::vector<std::string>& dictionary);
// The text reportMissingDependencies shows; empty when it shows nothing.
std::string missingDependenciesText(const std::set<uint32_t>& unresolved,
                                    const std::vector<std::string>& dictionary);

// What one listed ID of a chunk being read maps to: parameters, each with an optional conversion
// of the stored value.
struct ChunkValueTarget {
    struct Entry {
        int32_t index;                 // registry index
        uint32_t (*convert)(uint32_t); // may be null
    };
    std::vector<Entry> entries;

    // Gives each parameter the stored value, converted by that entry's own conversion (a
    // conversion never sees another entry's result). False when any parameter did not resolve the
    // value exactly; an empty target answers true.
    bool apply(const ParameterRegistry& registry, uint32_t value, bool force) const;
};

// Every parameter whose ID hash equals hash, from the last parameter to the first, unconverted.
ChunkValueTarget findChunkTargetsByCrc(const ParameterRegistry& registry, uint32_t hash);
// Every alias named exactly text (case sensitive), from the last alias to the first, with its
// conversion; only when no alias matches, every parameter whose ID or long name is exactly text,
// from the last to the first, unconverted.
ChunkValueTarget findChunkTargetsByName(const ParameterRegistry& registry, std::string_view text);

// The modulation routing of a version "########" chunk. Its ID list names routing entries ("Mod Matrix
// <destination> += <source>"), which become today's 36 matrix slots, and the values of some kept IDs
// were stored in hundredths. The reader gives it the entries of the first record in list order (only
// that record is ever applied) and reads the kept IDs with the words it answers; after the list, the
// slots are read as 252 more IDs, "MM0SRC" .. "MM35SCAL", with their words.
class OldRouting {
public:
    static constexpr int32_t kSlotIds = 36 * 7; // per slot: SRC, AMT1, DST1, AMT2, DST2, AMTS, SCAL

    // Takes the next entry with its stored word. A routing entry goes into the slots and answers
    // false; a kept entry answers true, with the word it stands for in kept.
    bool take(std::string_view id, uint32_t word, uint32_t& kept);
    // The k-th slot ID and its word, 0 <= k < kSlotIds: a slot's source and destinations are the
    // hashes of their names, 0 where unused.
    static std::string_view slotId(int32_t k);
    uint32_t slotWord(int32_t k) const { return slots_[k / 7][k % 7]; }

private:
    uint32_t slots_[36][7] = {};
};

// The first position within the first length bytes of buffer where text (without its NUL) begins
// and fits whole; null when there is none, or for a null buffer, a null or empty text or a
// length below 1.
const uint8_t* findInBuffer(const void* buffer, const char* text, int32_t length);

// Reads a chunk into the registry: validates it whole (answer -1, nothing changed, when the
// header is wrong, it is 48 bytes or less, its ID list is unterminated, or it lacks room for the
// name and the values), then computes every parameter's new value (its default, for global ones
// only when force, overridden by the listed values) and writes each parameter once, copies the
// program name into nameField (64 bytes; a 24-byte name clears the rest; the last byte is always
// NUL), reads the sections and reports values that no longer resolve. The result equals a reset to
// defaults followed by the listed values, without the defaults ever being visible. Answers 1.
int32_t readProgram(ParameterRegistry& registry, const uint8_t* data, int32_t size, bool force,
                    uint8_t* nameField);
// The working memory of readProgram, kept by a caller that reads programs where nothing may be allocated
// (a program change on the audio thread): sized for the registry once (reserve), a read of a current
// chunk then allocates nothing unless values fail to resolve or the chunk has an older layout. One read
// at a time.
struct ProgramScratch {
    std::vector<float> values;
    std::vector<uint8_t> written;
    std::vector<uint32_t> unresolved;

    void reserve(int32_t parameterCount);
};
int32_t readProgram(ParameterRegistry& registry, const uint8_t* data, int32_t size, bool force,
                    uint8_t* nameField, ProgramScratch& scratch);
// Whether readProgram would take the chunk: its checks alone, nothing is changed.
bool isReadable(const uint8_t* data, int32_t size);
} // namespace chunk
