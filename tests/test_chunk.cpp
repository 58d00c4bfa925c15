// The program chunk on a small registry built here: the layout as written, the reader of every
// version, aliases, the dictionary and its report, sections, the old routing conversion, and
// malformed input.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "os/message.h"

namespace {

uint32_t invert(uint32_t stored) {
    return floatToBits(1.0f - bitsToFloat(stored));
}
uint32_t same(uint32_t stored) {
    return stored;
}

// Six parameters: a continuous one, an option list, a global, two that share one ID hash ("Twin"
// and "TWIN"), and a second option list. Two aliases of one name point at the continuous one and the
// first twin, both inverting.
struct SmallPatch {
    float level = 0.5f;
    float wave = 1.0f;
    float master = 1.0f;
    float twinA = 0.0f;
    float twinB = 0.0f;
    float shape = 0.0f;
    std::atomic<uint8_t> dirty{0};
    ParameterRegistry registry;

    SmallPatch() {
        registry.addAlias("Old Q", invert);
        registry.add(new Parameter(1, 1, "LVL|Level", "", &level, CurveLinear, 0.5f, 0.5f, &dirty));
        registry.add(new Parameter(1, 1, "WAVE|Wave Form", "", &wave, CurveStepped, 1.0f, 1.0f, &dirty))
            ->setOptions("Saw|Square|Noise");
        registry.add(new Parameter(1, 1, "MVol|Master", "", &master, CurveLinear, 1.0f, 1.0f, &dirty))
            ->isGlobal = 1;
        registry.addAlias("Old Q", invert);
        registry.add(new Parameter(1, 1, "Twin|Twin A", "", &twinA, CurveLinear, 0.0f, 10.0f, &dirty));
        registry.add(new Parameter(1, 1, "TWIN|Twin B", "", &twinB, CurveLinear, 0.0f, 10.0f, &dirty));
        registry.add(new Parameter(1, 1, "SHP|Shape", "", &shape, CurveStepped, 1.0f, 1.0f, &dirty))
            ->setOptions("Saw|Sine|Square");
    }
    std::vector<float> values() const { return {level, wave, master, twinA, twinB, shape}; }
    void setValues(const std::vector<float>& v) {
        for (size_t i = 0; i < v.size(); ++i) registry.parameters[i]->setValue(v[i]);
    }
};

void appendWord(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t w[4];
    chunk::writeBigEndian32(w, value);
    out.insert(out.end(), w, w + 4);
}
void appendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
void appendName(std::vector<uint8_t>& out, const std::string& name, size_t size) {
    std::string field = name;
    field.resize(size, '\0');
    out.insert(out.end(), field.begin(), field.end());
}
std::vector<uint8_t> header(const char* version) {
    std::vector<uint8_t> out;
    const std::string h = std::string("Quorvandelis####Brume###") + version + "Program#########";
    out.assign(h.begin(), h.end());
    return out;
}
std::vector<uint8_t> section(const std::string& tag, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    appendText(out, tag);
    appendWord(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string nameOf(const uint8_t* field) {
    return std::string(reinterpret_cast<const char*>(field),
                       strnlen(reinterpret_cast<const char*>(field), 64));
}

int32_t read(SmallPatch& patch, const std::vector<uint8_t>& bytes, uint8_t* name, bool force = true) {
    return chunk::readProgram(patch.registry, bytes.data(), static_cast<int32_t>(bytes.size()), force, name);
}

} // namespace

TEST(ProgramChunk, WritesTheExactLayout) {
    SmallPatch patch;
    patch.setValues({0.25f, 2.0f, 1.5f, -3.0f, 4.0f, 2.0f}); // "Noise", then "Square"
    const std::vector<uint8_t> bytes = chunk::writeProgram(patch.registry, "Pad");

    std::vector<uint8_t> expected = header("20080818");
    for (const char* id : {"LVL", "WAVE", "MVol", "Twin", "TWIN", "SHP"})
        appendWord(expected, crc32NoCase(id));
    appendWord(expected, 0);
    appendName(expected, "Pad", 64);
    for (uint32_t v :
         {0x3E800000u, crc32NoCase("Noise"), 0x3FC00000u, 0xC0400000u, 0x40800000u, crc32NoCase("Square")})
        appendWord(expected, v);
    const std::vector<uint8_t> texts = {'N', 'o', 'i', 's', 'e', 0, 'S', 'q', 'u', 'a', 'r', 'e', 0};
    const std::vector<uint8_t> dictionary = section("CRC-Dictionary", texts);
    expected.insert(expected.end(), dictionary.begin(), dictionary.end());
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(chunk::baseSize(6), 116 + 48);

    // A name shared by two option parameters is listed once; a value that selects no option is left out.
    patch.setValues({0.25f, 0.0f, 1.5f, 0.0f, 0.0f, 0.0f});
    patch.wave = 0.0f;
    patch.shape = 0.0f;
    EXPECT_EQ(chunk::writeCrcDictionary(patch.registry), section("CRC-Dictionary", {'S', 'a', 'w', 0}));
    patch.shape = 7.0f;
    patch.wave = 1.5f; // rounds upward to "Noise"
    EXPECT_EQ(chunk::writeCrcDictionary(patch.registry),
              section("CRC-Dictionary", {'N', 'o', 'i', 's', 'e', 0}));
}

TEST(ProgramChunk, RoundTripRestoresValuesAndName) {
    SmallPatch patch;
    // (The twins share one ID hash, so each receives both listed values: they round-trip when equal.)
    const std::vector<float> saved = {0.75f, 0.0f, 0.5f, 7.0f, 7.0f, 2.0f};
    patch.setValues(saved);
    const std::vector<uint8_t> bytes = chunk::writeProgram(patch.registry, "Round trip");

    patch.setValues({0.1f, 2.0f, 1.9f, 1.0f, 1.0f, 0.0f});
    uint8_t name[64];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(read(patch, bytes, name), 1);
    EXPECT_EQ(patch.values(), saved);
    EXPECT_EQ(nameOf(name), "Round trip");
    EXPECT_EQ(name[63], 0);

    // Without force the global parameter keeps its value.
    patch.master = 1.9f;
    ASSERT_EQ(read(patch, bytes, name, false), 1);
    EXPECT_EQ(patch.master, 1.9f);
    EXPECT_EQ(patch.level, 0.75f);
}

TEST(ProgramChunk, RefusesMalformedChunksWithoutChangingAnything) {
    SmallPatch reference;
    reference.setValues({0.75f, 0.0f, 0.5f, 7.0f, -7.0f, 2.0f});
    const std::vector<uint8_t> good = chunk::writeProgram(reference.registry, "Good");
    const size_t valuesEnd = chunk::baseSize(6);

    std::vector<uint8_t> wrongVendor = good;
    wrongVendor[3] = 'x';
    std::vector<uint8_t> wrongProduct = good;
    wrongProduct[20] = 'x';
    std::vector<uint8_t> unterminatedHashes = header("20080818");
    for (int i = 0; i < 3; ++i) appendWord(unterminatedHashes, crc32NoCase("LVL"));
    unterminatedHashes.push_back(0); // a partial word is no end word
    std::vector<uint8_t> unterminatedTexts = header("20071202");
    appendText(unterminatedTexts, "LVL");
    unterminatedTexts.insert(unterminatedTexts.end(), {'W', 'A', 'V', 'E'});
    std::vector<uint8_t> unterminatedOld = unterminatedTexts;
    std::memcpy(unterminatedOld.data() + 24, "########", 8);
    std::vector<uint8_t> idsOnly = header("20080818");
    appendWord(idsOnly, 0); // 52 bytes: no room for the name
    std::vector<uint8_t> shortName = good;
    shortName.resize(chunk::nameOffset(6) + 63);
    std::vector<uint8_t> shortValues = good;
    shortValues.resize(valuesEnd - 1);
    std::vector<uint8_t> oldShort = header("20080723");
    appendWord(oldShort, crc32NoCase("LVL"));
    appendWord(oldShort, 0);
    appendName(oldShort, "Old", 24);
    oldShort.push_back(0x3F); // three bytes short of the value

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"48 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 48)},
        {"wrong vendor", wrongVendor},
        {"wrong product", wrongProduct},
        {"hash list without its end word", unterminatedHashes},
        {"text list without its end (20071202)", unterminatedTexts},
        {"text list without its end (########)", unterminatedOld},
        {"no room for the name", idsOnly},
        {"name cut short", shortName},
        {"values cut short", shortValues},
        {"24-byte name, value cut short", oldShort},
    };
    for (const auto& c : cases) {
        SmallPatch patch;
        const std::vector<float> before = {0.1f, 2.0f, 1.9f, 1.0f, 1.0f, 0.0f};
        patch.setValues(before);
        patch.dirty = 0;
        uint8_t name[64];
        std::memset(name, 'n', sizeof name);
        EXPECT_EQ(read(patch, c.bytes, name), -1) << c.what;
        EXPECT_EQ(patch.values(), before) << c.what;
        EXPECT_EQ(patch.dirty.load(), 0) << c.what;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 64), std::string(64, 'n')) << c.what;
    }
    SmallPatch patch;
    EXPECT_EQ(chunk::readProgram(patch.registry, nullptr, 200, true, nullptr), -1);

    // An empty ID list with a name is a valid program: everything returns to its default.
    std::vector<uint8_t> empty = idsOnly;
    appendName(empty, "Empty", 64);
    patch.setValues({0.1f, 2.0f, 1.9f, 1.0f, 1.0f, 0.0f});
    uint8_t name[64];
    ASSERT_EQ(read(patch, empty, name), 1);
    EXPECT_EQ(patch.values(), (std::vector<float>{0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(nameOf(name), "Empty");
}

TEST(ProgramChunk, OlderVersionsNameLengthAndLookup) {
    // "20080723": hashes, then a 24-byte name that clears the rest of the field.
    {
        SmallPatch patch;
        std::vector<uint8_t> bytes = header("20080723");
        appendWord(bytes, crc32NoCase("LVL"));
        appendWord(bytes, crc32NoCase("Twin")); // reaches both twins
        appendWord(bytes, 0);
        bytes.insert(bytes.end(), 24, 'A'); // a name of exactly 24 characters
        appendWord(bytes, floatToBits(0.125f));
        appendWord(bytes, floatToBits(3.0f));
        uint8_t name[64];
        std::memset(name, 'z', sizeof name);
        ASSERT_EQ(read(patch, bytes, name), 1);
        EXPECT_EQ(nameOf(name), std::string(24, 'A'));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name) + 24, 40), std::string(40, '\0'));
        EXPECT_EQ(patch.level, 0.125f);
        EXPECT_EQ(patch.twinA, 3.0f);
        EXPECT_EQ(patch.twinB, 3.0f);
        EXPECT_EQ(patch.wave, 1.0f); // not listed: its default
    }
    // "20071202" and "########": texts, each looked up as an alias, then as an ID, then as a long name.
    for (const char* version : {"20071202", "########"}) {
        SmallPatch patch;
        std::vector<uint8_t> bytes = header(version);
        appendText(bytes, "Old Q");      // alias of LVL and Twin, both inverting
        appendText(bytes, "WAVE");       // an ID
        appendText(bytes, "Master");     // a long name
        appendText(bytes, "wave");       // texts match exactly: nothing
        appendText(bytes, "Old Detune"); // matches nothing: skipped
        appendText(bytes, "");
        appendName(bytes, "Older", 24);
        appendWord(bytes, floatToBits(0.25f));
        appendWord(bytes, crc32NoCase("Saw"));
        appendWord(bytes, floatToBits(0.5f));
        appendWord(bytes, crc32NoCase("Noise"));
        appendWord(bytes, floatToBits(0.5f)); // kept as 0.5 × 100 by the "########" conversion: no target
        uint8_t name[64];
        ASSERT_EQ(read(patch, bytes, name), 1) << version;
        EXPECT_EQ(nameOf(name), "Older") << version;
        // Each alias target gets its own conversion of the stored value, not a converted one.
        EXPECT_EQ(patch.level, 0.75f) << version;
        EXPECT_EQ(patch.twinA, 0.75f) << version;
        EXPECT_EQ(patch.twinB, 0.0f) << version;
        EXPECT_EQ(patch.wave, 0.0f) << version;
        EXPECT_EQ(patch.master, 0.5f) << version;
    }
}

TEST(ProgramChunk, TargetsByHashAndByName) {
    SmallPatch patch;
    const chunk::ChunkValueTarget twins = chunk::findChunkTargetsByCrc(patch.registry, crc32NoCase("twin"));
    ASSERT_EQ(twins.entries.size(), 2u);
    EXPECT_EQ(twins.entries[0].index, 4); // from the last parameter to the first
    EXPECT_EQ(twins.entries[1].index, 3);
    EXPECT_TRUE(chunk::findChunkTargetsByCrc(patch.registry, 12345).entries.empty());

    const chunk::ChunkValueTarget aliases = chunk::findChunkTargetsByName(patch.registry, "Old Q");
    ASSERT_EQ(aliases.entries.size(), 2u);
    EXPECT_EQ(aliases.entries[0].index, 3); // the last alias first
    EXPECT_EQ(aliases.entries[1].index, 0);
    EXPECT_EQ(aliases.entries[0].convert, &invert);

    // The registry's index, once declared, answers the same; an alias added later makes it stale,
    // and the lookups then build their own.
    patch.registry.endDeclaration();
    ASSERT_NE(patch.registry.lookup(), nullptr);
    EXPECT_EQ(chunk::findChunkTargetsByName(patch.registry, "Old Q").entries.size(), 2u);
    EXPECT_EQ(chunk::findChunkTargetsByCrc(patch.registry, crc32NoCase("twin")).entries[0].index, 4);

    // An alias that shares its name with an ID hides the ID; an alias after the last parameter
    // names nothing and is skipped when applied.
    patch.registry.addAlias("LVL", same);
    EXPECT_EQ(patch.registry.lookup(), nullptr);
    const chunk::ChunkValueTarget hidden = chunk::findChunkTargetsByName(patch.registry, "LVL");
    ASSERT_EQ(hidden.entries.size(), 1u);
    EXPECT_EQ(hidden.entries[0].index, 6);
    EXPECT_TRUE(hidden.apply(patch.registry, 0, true));
    EXPECT_EQ(chunk::findChunkTargetsByName(patch.registry, "Wave Form").entries.size(), 1u);

    // An empty target resolves; an option name that no longer exists does not.
    EXPECT_TRUE(chunk::ChunkValueTarget{}.apply(patch.registry, 7, true));
    EXPECT_FALSE(
        chunk::findChunkTargetsByCrc(patch.registry, crc32NoCase("SHP")).apply(patch.registry, 99, true));
}

TEST(ProgramChunk, ReportsMissingDependenciesByName) {
    os::takeShownMessages();
    SmallPatch patch;
    std::vector<uint8_t> bytes = header("20080818");
    appendWord(bytes, crc32NoCase("WAVE"));
    appendWord(bytes, crc32NoCase("SHP"));
    appendWord(bytes, crc32NoCase("LVL"));
    appendWord(bytes, 0);
    appendName(bytes, "Deps", 64);
    appendWord(bytes, crc32NoCase("Triangle")); // gone from both lists
    appendWord(bytes, crc32NoCase("Pulse"));
    appendWord(bytes, floatToBits(0.3f));
    std::vector<uint8_t> texts;
    for (const char* t : {"Pulse", "Triangle", "Saw", "Triangle"}) appendText(texts, t);
    const std::vector<uint8_t> dictionary = section("CRC-Dictionary", texts);
    bytes.insert(bytes.end(), dictionary.begin(), dictionary.end());
    patch.setValues({0.1f, 2.0f, 1.0f, 0.0f, 0.0f, 2.0f});
    uint8_t name[64];
    ASSERT_EQ(read(patch, bytes, name), 1);
    EXPECT_EQ(patch.wave, 1.0f); // unresolved: the default
    EXPECT_EQ(patch.shape, 0.0f);
    EXPECT_EQ(patch.level, 0.3f);

    // Values in ascending order, each with every dictionary text of that hash, in dictionary order.
    const uint32_t triangle = crc32NoCase("Triangle"), pulse = crc32NoCase("Pulse");
    const std::string first = triangle < pulse ? "Triangle\nTriangle\n" : "Pulse\n";
    const std::string second = triangle < pulse ? "Pulse\n" : "Triangle\nTriangle\n";
    const std::vector<std::string> shown = os::takeShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], first + second + "\nabove external dependencies for\nthis patch could not be found");

    // Unresolved values that no dictionary text explains stay silent.
    bytes.resize(bytes.size() - dictionary.size());
    ASSERT_EQ(read(patch, bytes, name), 1);
    EXPECT_TRUE(os::takeShownMessages().empty());
}

TEST(ProgramChunk, ReadsTheDictionaryFromItsSecondByte) {
    std::vector<std::string> dictionary;
    const uint8_t data[] = {'A', 0, 0, 'B', 'C', 0, 'D', 'E'};
    chunk::readCrcDictionary(dictionary, data, sizeof data);
    EXPECT_EQ(dictionary, (std::vector<std::string>{"A", "", "BC"})); // "DE" has no NUL: dropped
    dictionary.clear();
    const uint8_t leading[] = {0, 'X', 0};
    chunk::readCrcDictionary(dictionary, leading, sizeof leading);
    ASSERT_EQ(dictionary.size(), 1u); // the first byte never ends a text
    EXPECT_EQ(dictionary[0], std::string("\0X", 2));
    chunk::readCrcDictionary(dictionary, leading, 1);
    chunk::readCrcDictionary(dictionary, nullptr, 5);
    EXPECT_EQ(dictionary.size(), 1u);
}

TEST(ProgramChunk, SkipsUnknownSectionsByTheirLength) {
    os::takeShownMessages();
    SmallPatch patch;
    patch.wave = 2.0f;
    std::vector<uint8_t> base = chunk::writeProgram(patch.registry, "Sections");
    base.resize(chunk::baseSize(6));
    // The stored wave names an option that this registry does not have.
    chunk::writeBigEndian32(base.data() + chunk::valuesOffset(6) + 4, crc32NoCase("Organ"));
    std::vector<uint8_t> organ;
    appendText(organ, "Organ");

    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> sections;
        bool reported;
    } cases[] = {
        {"dictionary alone", {section("CRC-Dictionary", organ)}, true},
        {"after an unknown section",
         {section("Extra", {'C', 'R', 'C', '-', 0, 1, 2}), section("CRC-Dictionary", organ)},
         true},
        {"tag must match with its NUL", {section("CRC-Dictionary2", organ)}, false},
        {"negative length ends the reading",
         {{'X', 0, 0xFF, 0xFF, 0xFF, 0xFF}, section("CRC-Dictionary", organ)},
         false},
        {"length past the end", {{'X', 0, 0, 0, 0, 200, 1, 2}}, false},
        {"tag without NUL", {{'C', 'R', 'C'}}, false},
        {"stray bytes", {{0, 0, 0}}, false},
        // Zero bytes read as empty sections of five bytes each (an empty tag, a zero length), in
        // runs long and short: three left over make a length of the next tag's first bytes.
        {"after a run of empty sections",
         {std::vector<uint8_t>(5 * 301, 0), section("CRC-Dictionary", organ)},
         true},
        {"after a run of zero bytes with three left over",
         {std::vector<uint8_t>(5 * 301 + 3, 0), section("CRC-Dictionary", organ)},
         false},
        {"after two empty sections", {std::vector<uint8_t>(10, 0), section("CRC-Dictionary", organ)}, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = base;
        for (const auto& s : c.sections) bytes.insert(bytes.end(), s.begin(), s.end());
        uint8_t name[64];
        ASSERT_EQ(read(patch, bytes, name), 1) << c.what;
        EXPECT_EQ(os::takeShownMessages().size(), c.reported ? 1u : 0u) << c.what;
    }
}

TEST(ProgramChunk, ConvertsOldRoutingIntoMatrixSlots) {
    const char* ids[] = {"Osc 0 Detune",
                         "Mod Matrix O0-PITCH += LFO1",
                         "Level",
                         "Mod Matrix O1-AMP += LFO1",
                         "Mod Matrix O2-AMP += LFO1",
                         "Mod Matrix F2-FREQ += CC100",
                         "Mod Matrix F0-FREQ += EG0",
                         "Mod Matrix nonsense",
                         "Osc 1 Super Spread",
                         "Osc 1 Wave"};
    const uint32_t nan = 0x7FC00001u; // an option name's hash may read as a NaN
    const uint32_t words[] = {
        floatToBits(0.5f), floatToBits(0.25f), floatToBits(0.75f),  floatToBits(0.5f),  floatToBits(-2.0f),
        floatToBits(3.0f), floatToBits(1e-9f), floatToBits(0.125f), floatToBits(0.02f), nan};
    chunk::OldRouting routing;
    std::vector<uint32_t> kept;
    for (size_t i = 0; i < std::size(ids); ++i) {
        uint32_t word = 0;
        if (routing.take(ids[i], words[i], word)) kept.push_back(word);
    }
    // The kept entries, a detune or spread stored in hundredths; a NaN passes unchanged.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(bitsToFloat(kept[0]), 50.0f);
    EXPECT_EQ(bitsToFloat(kept[1]), 0.75f);
    EXPECT_EQ(bitsToFloat(kept[2]), 0.02f * 100.0f);
    EXPECT_EQ(kept[3], nan);

    // The slots, read as 252 IDs after the kept ones.
    EXPECT_EQ(chunk::OldRouting::slotId(0), "MM0SRC");
    EXPECT_EQ(chunk::OldRouting::slotId(6), "MM0SCAL");
    EXPECT_EQ(chunk::OldRouting::slotId(7), "MM1SRC");
    EXPECT_EQ(chunk::OldRouting::slotId(chunk::OldRouting::kSlotIds - 1), "MM35SCAL");
    auto word = [&](int32_t k) { return routing.slotWord(k); };
    auto number = [&](int32_t k) { return bitsToFloat(routing.slotWord(k)); };
    // Slot 0: LFO1 to O0-PITCH (scale 1), then to O1-AMP (scale 100) in its second pair.
    EXPECT_EQ(word(0), crc32NoCase("LFO1"));
    EXPECT_EQ(number(1), 0.25f);
    EXPECT_EQ(word(2), crc32NoCase("O0-PITCH"));
    EXPECT_EQ(number(3), 50.0f);
    EXPECT_EQ(word(4), crc32NoCase("O1-AMP"));
    EXPECT_EQ(word(5), 0u);
    // Slot 1: the same source with no free pair left takes a new slot.
    EXPECT_EQ(word(7), crc32NoCase("LFO1"));
    EXPECT_EQ(number(8), -200.0f);
    EXPECT_EQ(word(9), crc32NoCase("O2-AMP"));
    // Slot 2: CC100; the value below 2^-23 adds nothing; slot 3: the entry without " += " reads as
    // EG0 to O0-AMP, scaled like a kept entry.
    EXPECT_EQ(word(14), crc32NoCase("CC100"));
    EXPECT_EQ(number(15), 3.0f);
    EXPECT_EQ(word(16), crc32NoCase("F2-FREQ"));
    EXPECT_EQ(word(21), crc32NoCase("EG0"));
    EXPECT_EQ(number(22), 0.125f);
    EXPECT_EQ(word(23), crc32NoCase("O0-AMP"));
    for (int32_t k = 28; k < chunk::OldRouting::kSlotIds; ++k) EXPECT_EQ(word(k), 0u) << k;
}

TEST(ProgramChunk, FindsTextOnlyWhereItFitsWhole) {
    const std::string file = "junkQQuorvandelis####Brume###";
    const uint8_t* base = reinterpret_cast<const uint8_t*>(file.data());
    const int32_t size = static_cast<int32_t>(file.size());
    EXPECT_EQ(chunk::findInBuffer(file.data(), "Quorvandelis####", size), base + 5);
    EXPECT_EQ(chunk::findInBuffer(file.data() + 5, "Quorvandelis####", size - 5), base + 5);
    EXPECT_EQ(chunk::findInBuffer(file.data(), "Brume###", size), base + 21);
    EXPECT_EQ(chunk::findInBuffer(file.data(), "Brume###", size - 1), nullptr); // would end past the length
    EXPECT_EQ(chunk::findInBuffer(file.data(), "Quorvandelis####", 12), nullptr);
    EXPECT_EQ(chunk::findInBuffer(nullptr, "Q", 10), nullptr);
    EXPECT_EQ(chunk::findInBuffer(file.data(), nullptr, size), nullptr);
    EXPECT_EQ(chunk::findInBuffer(file.data(), "", size), nullptr);
    EXPECT_EQ(chunk::findInBuffer(file.data(), "j", 0), nullptr);
    EXPECT_EQ(chunk::findInBuffer(file.data(), "j", -3), nullptr);
}

// Every prefix of a valid chunk of each version, and thousands of single-byte changes, are read
// within their bounds (run under the sanitizers). A prefix that ends inside the values is refused.
TEST(ProgramChunk, TruncatedAndMutatedChunksStayInBounds) {
    SmallPatch source;
    source.setValues({0.75f, 2.0f, 0.5f, 7.0f, -7.0f, 2.0f});
    std::vector<std::vector<uint8_t>> chunks = {chunk::writeProgram(source.registry, "Current")};
    for (const char* version : {"20071202", "########"}) {
        std::vector<uint8_t> bytes = header(version);
        for (const char* id : {"Old Q", "WAVE", "Mod Matrix O0-AMP += EG1", "SHP", ""}) appendText(bytes, id);
        appendName(bytes, "Text", 24);
        for (uint32_t v : {floatToBits(0.5f), crc32NoCase("Saw"), floatToBits(1.0f), crc32NoCase("Sine")})
            appendWord(bytes, v);
        const std::vector<uint8_t> s = section("CRC-Dictionary", {'S', 'a', 'w', 0});
        bytes.insert(bytes.end(), s.begin(), s.end());
        chunks.push_back(bytes);
    }

    SmallPatch patch;
    uint8_t name[64] = {};
    for (const std::vector<uint8_t>& full : chunks) {
        for (size_t length = 0; length <= full.size(); ++length) {
            // An exact-size copy, so that the sanitizer sees every read past its end.
            const std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
            const int32_t answer = chunk::readProgram(patch.registry, length ? prefix.data() : nullptr,
                                                      static_cast<int32_t>(length), true, name);
            if (length == full.size()) {
                EXPECT_EQ(answer, 1);
            } else if (length <= 48) {
                EXPECT_EQ(answer, -1);
            }
        }
    }
    const size_t valuesEnd = chunk::baseSize(6);
    for (size_t length = 0; length < valuesEnd; ++length) {
        const std::vector<uint8_t> prefix(chunks[0].begin(),
                                          chunks[0].begin() + static_cast<ptrdiff_t>(length));
        EXPECT_EQ(chunk::readProgram(patch.registry, prefix.data(), static_cast<int32_t>(length), true, name),
                  -1)
            << length;
    }

    std::mt19937 generator(20240611u);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes = chunks[static_cast<size_t>(i) % chunks.size()];
        const size_t at = generator() % bytes.size();
        const int kind = static_cast<int>(generator() % 4);
        bytes[at] = kind == 0 ? 0 : kind == 1 ? 0xFF : static_cast<uint8_t>(generator());
        const int32_t answer = chunk::readProgram(patch.registry, bytes.data(),
                                                  static_cast<int32_t>(bytes.size()), (i & 1) != 0, name);
        EXPECT_TRUE(answer == 1 || answer == -1);
        EXPECT_EQ(name[63], 0);
    }
    os::takeShownMessages();
}

TEST(ProgramChunk, OldestVersionReadsTheBytesAfterItsFirstRecordAsSections) {
    SmallPatch patch;
    os::takeShownMessages();
    std::vector<uint8_t> bytes = header("########");
    appendText(bytes, "WAVE");
    appendText(bytes, "");
    appendName(bytes, "First", 24);
    appendWord(bytes, crc32NoCase("Gone"));
    const std::vector<uint8_t> texts = {'G', 'o', 'n', 'e', 0};
    const std::vector<uint8_t> dictionary = section("CRC-Dictionary", texts);
    bytes.insert(bytes.end(), dictionary.begin(), dictionary.end());
    uint8_t name[64];
    ASSERT_EQ(read(patch, bytes, name), 1);
    EXPECT_EQ(nameOf(name), "First");
    EXPECT_EQ(patch.wave, 1.0f); // the default: "Gone" is no option
    const std::vector<std::string> shown = os::takeShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Gone\n", 0), 0u);
}
