#include "core/program_chunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/crc32.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_lookup.h"
#include "core/parameter_registry.h"
#include "os/message.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chunk {

namespace {

constexpr char kTextListVersion[] = "########"; // IDs as texts, routing as named entries
constexpr char kOldTextVersion[] = "20071202";  // IDs as texts
constexpr char kOldHashVersion[] = "20080723";  // IDs as hashes, 24-byte name

bool versionIs(const uint8_t* data, const char* version) {
    return std::memcmp(data + 24, version, 8) == 0;
}

// The position of the first NUL in data[from, size), or -1. A scan of our own, 16 bytes a step where
// the target has SSE2, else a machine word at a time (a word holds a zero byte when subtracting one from
// each byte borrows into a high bit that was clear): the texts are IDs of a few dozen bytes, and some C
// runtimes' memchr (msvcrt's, wine's) reads byte by byte. Pointers, not 64-bit offsets, step through the
// bytes, which a 32-bit build would otherwise carry in register pairs.
int64_t findNul(const uint8_t* data, int64_t from, int64_t size) {
    const uint8_t* p = data + from;
    const uint8_t* const end = data + size;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const int mask =
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero));
        if (mask != 0) return (p - data) + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    using Word = size_t;
    constexpr Word ones = ~Word{0} / 0xFF;
    constexpr Word highBits = ones * 0x80;
    for (; end - p >= static_cast<ptrdiff_t>(sizeof(Word)); p += sizeof(Word)) {
        Word word;
        std::memcpy(&word, p, sizeof word);
        if ((word - ones) & ~word & highBits) break;
    }
    for (; p < end; ++p)
        if (*p == 0) return p - data;
    return -1;
}

// The number of zero bytes from data[from] on, before data[size]: 64 bytes a step where the target has
// SSE2, else four machine words.
int64_t zeroRunLength(const uint8_t* data, int64_t from, int64_t size) {
    const uint8_t* p = data + from;
    const uint8_t* const end = data + size;
#if defined(__SSE2__)
    const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    for (; end - p >= 64; p += 64) {
        const __m128i any =
            _mm_or_si128(_mm_or_si128(load(p), load(p + 16)), _mm_or_si128(load(p + 32), load(p + 48)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) break;
    }
#else
    using Word = size_t;
    for (; end - p >= static_cast<ptrdiff_t>(4 * sizeof(Word)); p += 4 * sizeof(Word)) {
        Word words[4];
        std::memcpy(words, p, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
    }
#endif
    while (p < end && *p == 0) ++p;
    return p - (data + from);
}

// The registry's own lookup index, or one built for this reader when the registry has none (still
// declaring, or changed since): one build per chunk, never a scan per listed ID.
class LookupFor {
public:
    explicit LookupFor(const ParameterRegistry& registry) : shared_(registry.lookup()) {
        if (!shared_) own_.emplace(registry);
    }
    const ParameterLookup* operator->() const { return shared_ ? shared_ : &*own_; }

private:
    const ParameterLookup* shared_;
    std::optional<ParameterLookup> own_;
};

// The modulation routing of version "########" chunks: sources and destinations by name.
constexpr const char* kOldSources[] = {"EG0",  "EG1",  "EG2",   "EG3",    "LFO0",   "LFO1",   "LFO2", "LFO3",
                                       "SEQ0", "KBD0", "EG100", "LFO100", "LFO101", "SEQ100", "CC100"};
constexpr const char* kOldDestinationRows[] = {"AMP", "PAN", "HARM", "MORPH", "PITCH", "SPREAD"};
constexpr int kOldDestinationCount = 27; // six rows for each of four oscillators, three filter frequencies
constexpr int kMatrixSlots = 36;
constexpr int kMatrixColumns = 7; // SRC, AMT1, DST1, AMT2, DST2, AMTS, SCAL
constexpr char kRoutingPrefix[] = "Mod Matrix ";
constexpr char kRoutingArrow[] = " += ";

// "O0-AMP" .. "O3-SPREAD", then "F0-FREQ" .. "F2-FREQ", built once.
const std::string& oldDestinationName(int d) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (int k = 0; k < kOldDestinationCount; ++k) {
            std::string name(1, k < 24 ? 'O' : 'F');
            name += std::to_string(k < 24 ? k / 6 : k - 24);
            name += '-';
            name += k < 24 ? kOldDestinationRows[k % 6] : "FREQ";
            list.push_back(std::move(name));
        }
        return list;
    }();
    return names[static_cast<size_t>(d)];
}

// Amounts of the amplitude, pan, morph and spread destinations were stored in hundredths.
float oldDestinationScale(int d) {
    if (d >= 24) return 1.0f;
    const int row = d % 6;
    return (row == 0 || row == 1 || row == 3 || row == 5) ? 100.0f : 1.0f;
}

// Whether text holds " Super Spread" or " Detune": one walk for both, each candidate starting at a
// space, compared by a loop of our own (the search of the standard library goes through the C runtime's
// memchr for each candidate).
bool hasScaledName(std::string_view text) {
    static constexpr std::string_view names[] = {" Super Spread", " Detune"};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        for (const std::string_view name : names)
            if (text.size() - i >= name.size() &&
                std::equal(name.begin() + 1, name.end(), text.begin() + i + 1))
                return true;
    }
    return false;
}

float keptEntryScale(std::string_view text) {
    return hasScaledName(text) ? 100.0f : 1.0f;
}

// One entry of an old ID list.
struct OldEntry {
    std::string_view text;
    bool routing = false;
    int source = 0;      // position in kOldSources
    int destination = 0; // position in the old destination list
    float scale = 1.0f;
};

OldEntry classifyOldEntry(std::string_view text) {
    OldEntry entry;
    entry.text = text;
    const std::string_view prefix(kRoutingPrefix);
    if (text.substr(0, prefix.size()) != prefix) {
        entry.scale = keptEntryScale(text);
        return entry;
    }
    entry.routing = true;
    const std::string_view rest = text.substr(prefix.size());
    const size_t arrow = rest.find(kRoutingArrow);
    if (arrow == std::string_view::npos) {
        entry.scale = keptEntryScale(text);
        return entry;
    }
    const std::string_view destination = rest.substr(0, arrow);
    const std::string_view source = rest.substr(arrow + std::strlen(kRoutingArrow));
    for (int s = 0; s < static_cast<int>(std::size(kOldSources)); ++s)
        if (source == kOldSources[s]) {
            entry.source = s;
            break;
        }
    for (int d = 0; d < kOldDestinationCount; ++d)
        if (destination == oldDestinationName(d)) {
            entry.destination = d;
            break;
        }
    entry.scale = oldDestinationScale(entry.destination);
    return entry;
}

void appendText(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void appendWord(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t word[4];
    writeBigEndian32(word, value);
    out.insert(out.end(), word, word + 4);
}

// The report of values that no longer resolve, built while the dictionary is read: only the texts
// whose hash is one of the unresolved values are kept, each appended to its value's part, so the
// memory is at most the size of the dictionary sections and the work one hash per text.
class DependencyReport {
public:
    explicit DependencyReport(const std::vector<uint32_t>& unresolved) : unresolved_(unresolved) {
        parts_.resize(unresolved_.size());
    }
    // The texts of one dictionary section, walked as readCrcDictionary walks them.
    void readDictionary(const uint8_t* data, int32_t length) {
        if (unresolved_.empty()) return;
        int32_t start = 0;
        for (int32_t i = 1; i < length; ++i) {
            if (data[i] != 0) continue;
            const char* text = reinterpret_cast<const char*>(data + start);
            const size_t size = static_cast<size_t>(i - start);
            // Hashed as a C text: a first text that starts with a NUL hashes as the empty text.
            const uint32_t hash = crc32NoCaseRange(text, text + strnlen(text, size));
            const auto it = std::lower_bound(unresolved_.begin(), unresolved_.end(), hash);
            if (it != unresolved_.end() && *it == hash) {
                std::string& part = parts_[static_cast<size_t>(it - unresolved_.begin())];
                part.append(text, size);
                part += '\n';
            }
            start = i + 1;
        }
    }
    // Unresolved values in ascending order, each with its texts in dictionary order: the text of
    // missingDependenciesText. Takes the parts, freeing each once copied (a part found alone is
    // moved), so the message never needs much more room than its own.
    std::string takeText() {
        size_t total = 0;
        size_t filled = 0;
        for (const std::string& part : parts_)
            if (!part.empty()) {
                total += part.size();
                ++filled;
            }
        if (total == 0) return std::string();
        static constexpr char kTail[] = "\nabove external dependencies for\nthis patch could not be found";
        std::string message;
        for (std::string& part : parts_) {
            if (part.empty()) continue;
            if (filled == 1) {
                message = std::move(part);
            } else {
                if (message.empty()) message.reserve(total + sizeof kTail);
                message += part;
            }
            std::string().swap(part);
        }
        message += kTail;
        return message;
    }

private:
    const std::vector<uint32_t>& unresolved_; // ascending, each once
    std::vector<std::string> parts_;
};

} // namespace

void writeBigEndian32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t readBigEndian32(const uint8_t* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

void writeLayout(uint8_t* buffer, const ParameterRegistry& registry, const char* name) {
    const int32_t n = registry.size();
    std::memcpy(buffer, kVendor, 16);
    std::memcpy(buffer + 16, kProduct, 8);
    std::memcpy(buffer + 24, kVersion, 8);
    std::memcpy(buffer + 32, kKind, 16);
    for (int32_t i = 0; i < n; ++i)
        writeBigEndian32(buffer + kHeaderSize + 4 * i, registry.parameters[i]->idCrc);
    writeBigEndian32(buffer + kHeaderSize + 4 * n, 0);
    uint8_t* nameField = buffer + nameOffset(n);
    std::memset(nameField, 0, kNameSize);
    if (name) std::strncpy(reinterpret_cast<char*>(nameField), name, kNameSize - 1);
    storeValues(buffer, registry);
}

void storeValues(uint8_t* buffer, const ParameterRegistry& registry) {
    const int32_t n = registry.size();
    uint8_t* values = buffer + valuesOffset(n);
    for (int32_t i = 0; i < n; ++i)
        writeBigEndian32(values + 4 * i, registry.parameters[i]->getStoredValue());
}

std::vector<uint8_t> writeCrcDictionary(const ParameterRegistry& registry) {
    // The selected option names, each once, in the parameters' order. The names seen are kept in a
    // table of open addressing (a null view marks a free slot) at most half full: three allocations in
    // all, where a node set would make one per name.
    size_t tableSize = 16;
    while (tableSize < 2 * registry.parameters.size()) tableSize *= 2;
    std::vector<std::string_view> seen(tableSize);
    std::vector<std::string_view> names;
    names.reserve(registry.parameters.size());
    size_t bytes = 0;
    for (const Parameter* p : registry.parameters) {
        if (!p || !p->hasOptions()) continue;
        const int32_t k = roundHalfUp(p->getValue());
        const char* name = p->optionName(k);
        if (!name) continue;
        const std::string_view text(name);
        size_t slot = std::hash<std::string_view>{}(text) & (tableSize - 1);
        while (seen[slot].data() != nullptr && seen[slot] != text) slot = (slot + 1) & (tableSize - 1);
        if (seen[slot].data() != nullptr) continue;
        seen[slot] = text;
        names.push_back(text);
        bytes += text.size() + 1;
    }
    std::vector<uint8_t> section;
    section.reserve(sizeof kDictionaryTag + 4 + bytes);
    section.assign(kDictionaryTag, kDictionaryTag + sizeof kDictionaryTag);
    appendWord(section, static_cast<uint32_t>(bytes));
    for (const std::string_view name : names) appendText(section, name);
    return section;
}

std::vector<uint8_t> writeProgram(const ParameterRegistry& registry, const char* name) {
    std::vector<uint8_t> program(static_cast<size_t>(baseSize(registry.size())));
    writeLayout(program.data(), registry, name);
    const std::vector<uint8_t> dictionary = writeCrcDictionary(registry);
    program.insert(program.end(), dictionary.begin(), dictionary.end());
    return program;
}

void readCrcDictionary(std::vector<std::string>& dictionary, const uint8_t* data, int32_t length) {
    if (!data) return;
    int32_t start = 0;
    for (int32_t i = 1; i < length; ++i) {
        if (data[i] != 0) continue;
        dictionary.emplace_back(reinterpret_cast<const char*>(data + start), static_cast<size_t>(i - start));
        start = i + 1;
    }
}

std::string missingDependenciesText(const std::set<uint32_t>& unresolved,
                                    const std::vector<std::string>& dictionary) {
    std::vector<uint32_t> hashes;
    hashes.reserve(dictionary.size());
    for (const std::string& text : dictionary) hashes.push_back(crc32NoCase(text.c_str()));
    std::string message;
    for (uint32_t value : unresolved)
        for (size_t i = 0; i < dictionary.size(); ++i)
            if (hashes[i] == value) message += dictionary[i] + "\n";
    if (!message.empty()) message += "\nabove external dependencies for\nthis patch could not be found";
    return message;
}

void reportMissingDependencies(const std::set<uint32_t>& unresolved,
                               const std::vector<std::string>& dictionary) {
    const std::string message = missingDependenciesText(unresolved, dictionary);
    if (!message.empty()) showMessage(message.c_str(), "Tolvar Brume");
}

bool ChunkValueTarget::apply(const ParameterRegistry& registry, uint32_t value, bool force) const {
    bool resolved = true;
    for (const Entry& entry : entries) {
        Parameter* p = registry.at(entry.index);
        if (!p) continue; // an alias declared after the last parameter names nothing
        const uint32_t converted = entry.convert ? entry.convert(value) : value;
        if (!p->setStoredValue(converted, force)) resolved = false;
    }
    return resolved;
}

ChunkValueTarget findChunkTargetsByCrc(const ParameterRegistry& registry, uint32_t hash) {
    const LookupFor lookup(registry);
    ChunkValueTarget target;
    for (int32_t i : lookup->byCrc(hash)) target.entries.push_back({i, nullptr});
    return target;
}

ChunkValueTarget findChunkTargetsByName(const ParameterRegistry& registry, std::string_view text) {
    const LookupFor lookup(registry);
    ChunkValueTarget target;
    const ParameterLookup::Named named = lookup->named(text);
    for (int32_t a : named.aliases) {
        const ParameterAlias& alias = registry.aliases[static_cast<size_t>(a)];
        target.entries.push_back({alias.index, alias.convert});
    }
    if (!target.entries.empty()) return target;
    for (int32_t i : named.parameters) target.entries.push_back({i, nullptr});
    return target;
}

bool OldRouting::take(std::string_view id, uint32_t word, uint32_t& kept) {
    const OldEntry entry = classifyOldEntry(id);
    const float value = bitsToFloat(word);
    if (!entry.routing) {
        // Unscaled words pass unchanged: an option name's hash may read as a NaN, which an arithmetic
        // operation would be free to alter.
        kept = entry.scale == 1.0f ? word : floatToBits(value * entry.scale);
        return true;
    }
    if (!(std::fabs(value) > 1.0f / 8388608.0f)) return false;
    // Source and destination are stored as the hashes of their names, which the matrix parameters
    // resolve as option names; names that no longer exist fall to the default. A source fills the
    // free destination pairs of its slots in order, then takes the first unused slot.
    const uint32_t source = crc32NoCase(kOldSources[entry.source]);
    const uint32_t destination = crc32NoCase(oldDestinationName(entry.destination).c_str());
    const uint32_t amount = floatToBits(value * entry.scale);
    for (auto& slot : slots_) {
        if (slot[0] != source) continue;
        if (slot[2] == 0) {
            slot[1] = amount;
            slot[2] = destination;
            return false;
        }
        if (slot[4] == 0) {
            slot[3] = amount;
            slot[4] = destination;
            return false;
        }
    }
    for (auto& slot : slots_) {
        if (slot[0] != 0) continue;
        slot[0] = source;
        slot[1] = amount;
        slot[2] = destination;
        break;
    }
    return false;
}

std::string_view OldRouting::slotId(int32_t k) {
    static const std::vector<std::string> ids = [] {
        static const char* const columns[kMatrixColumns] = {"SRC",  "AMT1", "DST1", "AMT2",
                                                            "DST2", "AMTS", "SCAL"};
        std::vector<std::string> list;
        for (int slot = 0; slot < kMatrixSlots; ++slot)
            for (const char* column : columns) list.push_back("MM" + std::to_string(slot) + column);
        return list;
    }();
    return ids[static_cast<size_t>(k)];
}

const uint8_t* findInBuffer(const void* buffer, const char* text, int32_t length) {
    if (!buffer || !text || !*text || length < 1) return nullptr;
    const size_t textLength = std::strlen(text);
    const size_t size = static_cast<size_t>(length);
    if (textLength > size) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    const size_t lastStart = size - textLength;
    for (size_t at = 0; at <= lastStart;) {
        const void* found = std::memchr(bytes + at, static_cast<unsigned char>(text[0]), lastStart - at + 1);
        if (!found) return nullptr;
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
        if (std::memcmp(bytes + at, text, textLength) == 0) return bytes + at;
        ++at;
    }
    return nullptr;
}

namespace {

static_assert(OldRouting::kSlotIds == kMatrixSlots * kMatrixColumns);

// What the checks of a readable chunk found: how its IDs are listed and how many, whether it holds
// old routing entries, and where its name begins. The values follow the name, the sections the values.
struct ChunkLayout {
    bool textIds = false;
    bool oldRouting = false;
    int64_t nameLength = 0;
    int64_t listed = 0;
    int64_t nameAt = 0;
};

// Checks the whole chunk before anything changes: the header, then the ID list, then room for the
// name and one value per listed ID. Nothing is looked up yet, so a refused chunk costs one walk.
bool examineChunk(const uint8_t* data, int32_t size, ChunkLayout& layout) {
    if (!data || size <= kHeaderSize || std::memcmp(data, kVendor, 16) != 0 ||
        std::memcmp(data + 16, kProduct, 8) != 0)
        return false;

    layout.oldRouting = versionIs(data, kTextListVersion);
    layout.textIds = versionIs(data, kTextListVersion) || versionIs(data, kOldTextVersion);
    layout.nameLength = (layout.textIds || versionIs(data, kOldHashVersion)) ? kOldNameSize : kNameSize;
    int64_t pos = kHeaderSize;
    while (true) {
        if (layout.textIds) {
            const int64_t nul = findNul(data, pos, size);
            if (nul < 0) return false;
            const bool end = nul == pos;
            pos = nul + 1;
            if (end) break;
        } else {
            if (size - pos < 4) return false;
            const uint32_t hash = readBigEndian32(data + pos);
            pos += 4;
            if (hash == 0) break;
        }
        ++layout.listed;
    }
    layout.nameAt = pos;
    return size - pos >= layout.nameLength + 4 * layout.listed;
}

} // namespace

bool isReadable(const uint8_t* data, int32_t size) {
    ChunkLayout layout;
    return examineChunk(data, size, layout);
}

void ProgramScratch::reserve(int32_t parameterCount) {
    const size_t n = parameterCount > 0 ? static_cast<size_t>(parameterCount) : 0;
    values.reserve(n);
    written.reserve(n);
    unresolved.reserve(n);
}

int32_t readProgram(ParameterRegistry& registry, const uint8_t* data, int32_t size, bool force,
                    uint8_t* nameField) {
    ProgramScratch scratch;
    return readProgram(registry, data, size, force, nameField, scratch);
}

int32_t readProgram(ParameterRegistry& registry, const uint8_t* data, int32_t size, bool force,
                    uint8_t* nameField, ProgramScratch& scratch) {
    ChunkLayout layout;
    if (!examineChunk(data, size, layout)) return -1;
    const bool textIds = layout.textIds;
    const int64_t nameLength = layout.nameLength;
    const int64_t listed = layout.listed;
    int64_t pos = layout.nameAt;
    const int64_t valuesAt = pos + nameLength;

    // Every new value is computed first and written in one pass afterwards, so that an audio block
    // rendered meanwhile sees the old program or the new one, never the defaults in between. The
    // parameters that a reset to defaults would write (all, or the non-global ones) start at their
    // default; each listed value then overrides its targets, the last one winning.
    const int32_t count = registry.size();
    std::vector<float>& next = scratch.values;
    std::vector<uint8_t>& written = scratch.written;
    next.assign(static_cast<size_t>(count), 0.0f);
    written.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        const Parameter* p = registry.parameters[static_cast<size_t>(i)];
        if (!p || (p->isGlobal && !force)) continue;
        next[static_cast<size_t>(i)] = p->defaultValue;
        written[static_cast<size_t>(i)] = 1;
    }
    if (nameField) {
        std::memset(nameField, 0, kNameSize);
        std::memcpy(nameField, data + pos, static_cast<size_t>(nameLength));
        nameField[kNameSize - 1] = 0;
    }

    // Each listed ID with its value, in order, through the registry's hash index.
    const LookupFor lookup(registry);
    std::vector<uint32_t>& unresolved = scratch.unresolved;
    unresolved.clear();
    auto give = [&](int32_t index, uint32_t value) {
        const Parameter* p = registry.at(index);
        if (!p) return true; // an alias past the last parameter names nothing
        const Parameter::StoredValue resolved = p->resolveStoredValue(value, force);
        if (resolved.writes) {
            next[static_cast<size_t>(index)] = resolved.value;
            written[static_cast<size_t>(index)] = 1;
        }
        return resolved.exact;
    };
    // A text ID names the aliases of that name, each with its own conversion, or when there is none,
    // the parameters whose ID or long name it is.
    auto giveNamed = [&](std::string_view text, uint32_t value) {
        bool resolved = true;
        const ParameterLookup::Named named = lookup->named(text);
        for (int32_t a : named.aliases) {
            const ParameterAlias& alias = registry.aliases[static_cast<size_t>(a)];
            if (!give(alias.index, alias.convert ? alias.convert(value) : value)) resolved = false;
        }
        if (named.aliases.empty())
            for (int32_t i : named.parameters)
                if (!give(i, value)) resolved = false;
        if (!resolved) unresolved.push_back(value);
    };
    // The oldest layout's routing entries become matrix slots, read after the kept IDs.
    OldRouting routing;
    pos = kHeaderSize;
    for (int64_t k = 0; k < listed; ++k) {
        uint32_t value = readBigEndian32(data + valuesAt + 4 * k);
        if (textIds) {
            const int64_t nul = findNul(data, pos, size);
            const std::string_view text(reinterpret_cast<const char*>(data + pos),
                                        static_cast<size_t>(nul - pos));
            pos = nul + 1;
            if (!layout.oldRouting || routing.take(text, value, value)) giveNamed(text, value);
        } else {
            const uint32_t hash = readBigEndian32(data + pos);
            pos += 4;
            bool resolved = true;
            for (int32_t i : lookup->byCrc(hash))
                if (!give(i, value)) resolved = false;
            if (!resolved) unresolved.push_back(value);
        }
    }
    if (layout.oldRouting)
        for (int32_t k = 0; k < OldRouting::kSlotIds; ++k)
            giveNamed(OldRouting::slotId(k), routing.slotWord(k));
    for (int32_t i = 0; i < count; ++i)
        if (written[static_cast<size_t>(i)])
            registry.parameters[static_cast<size_t>(i)]->setValue(next[static_cast<size_t>(i)]);

    std::sort(unresolved.begin(), unresolved.end());
    unresolved.erase(std::unique(unresolved.begin(), unresolved.end()), unresolved.end());

    // Sections: a tag up to its NUL, a 4-byte length, the data. Only the dictionary is read, and of
    // it only the texts that explain an unresolved value are kept.
    DependencyReport report(unresolved);
    pos = valuesAt + 4 * listed;
    while (pos < size) {
        // A run of zero bytes is a run of empty sections, five bytes each (the tag's NUL and a zero
        // length): the whole ones are passed at once, and what is left of the run is read below.
        if (data[pos] == 0) pos += zeroRunLength(data, pos, size) / 5 * 5;
        if (pos >= size) break;
        // An empty tag needs no search.
        const int64_t nul = data[pos] == 0 ? pos : findNul(data, pos, size);
        // A tag without its NUL counts as empty, and the length is read where the tag began.
        const int64_t lengthAt = nul < 0 ? pos : nul + 1;
        const bool isDictionary = nul >= 0 && nul - pos == static_cast<int64_t>(sizeof kDictionaryTag - 1) &&
                                  std::memcmp(data + pos, kDictionaryTag, sizeof kDictionaryTag) == 0;
        if (size - lengthAt < 4) break;
        const int32_t length = static_cast<int32_t>(readBigEndian32(data + lengthAt));
        const int64_t dataAt = lengthAt + 4;
        if (length < 0 || size - dataAt < length) break;
        if (isDictionary) report.readDictionary(data + dataAt, length);
        pos = dataAt + length;
    }

    const std::string message = report.takeText();
    if (!message.empty()) showMessage(message.c_str(), "Tolvar Brume");
    return 1;
}

} // namespace chunk
