// The Ogg reader fuzz target's mutator (fuzz/ogg_mutator.h): a factory Ogg file splits into pages and
// is written back byte for byte, checksums recomputed; every mutation that keeps pages, and every
// crossing of two files, leaves each page with a checksum libogg accepts, within the room given.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fuzz/ogg_mutator.h"
#include "core/data_files.h"

namespace {

using ogg_mutator::Bytes;
using ogg_mutator::Mutation;

// The factory's Ogg files in the finder's order: the skip-th one (empty when there are fewer).
Bytes factoryOgg(int skip = 0) {
    const std::filesystem::path samples =
        std::filesystem::path(BRUME_MODULE_PATH).parent_path() / kDataFolderName / "samples";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(samples))
        if (entry.path().extension() == ".ogg" && skip-- == 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return {};
}

// A stand-in for libFuzzer's byte mutator: changes one byte and sometimes adds or drops the last one.
size_t changeSomeBytes(uint8_t* data, size_t size, size_t maxSize) {
    static uint32_t state = 1;
    state = state * 1103515245u + 12345u;
    if (size > 0) data[state % size] ^= 0x5A;
    const uint32_t grow = (state >> 16) % 3;
    if (grow == 0 && size < maxSize) data[size++] = static_cast<uint8_t>(state >> 24);
    if (grow == 1 && size > 1) --size;
    return size;
}

// The pages libogg takes from the bytes, and how often it had to skip bytes (a bad checksum or no page).
struct Synced {
    int pages = 0;
    int skips = 0;
};

Synced syncPages(const Bytes& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    Synced synced;
    ogg_page page;
    for (int result; (result = ogg_sync_pageout(&sync, &page)) != 0;)
        (result > 0 ? synced.pages : synced.skips)++;
    ogg_sync_clear(&sync);
    return synced;
}

} // namespace

TEST(OggMutator, PagesRoundTripAndChecksumsAreWrittenAnew) {
    const Bytes file = factoryOgg();
    ASSERT_GT(file.size(), 1000u);
    const ogg_mutator::Stream stream = ogg_mutator::parseStream(file.data(), file.size());
    ASSERT_GT(stream.pages.size(), 2u);
    EXPECT_TRUE(stream.tail.empty());
    EXPECT_EQ(ogg_mutator::writeStream(stream), file);
    EXPECT_EQ(syncPages(file).pages, static_cast<int>(stream.pages.size()));

    // A wrong checksum on the first page and bytes between the second and the third: the checksum is
    // written right, the bytes stay where they were.
    const ogg_mutator::Page& first = stream.pages[0];
    const ogg_mutator::Page& second = stream.pages[1];
    const size_t third = 2 * ogg_mutator::kPageHeaderSize + first.lacing.size() + first.body.size() +
                         second.lacing.size() + second.body.size();
    Bytes expected = file;
    expected.insert(expected.begin() + static_cast<long>(third), {'j', 'u', 'n', 'k'});
    Bytes broken = expected;
    for (int i = 22; i < 26; ++i) broken[static_cast<size_t>(i)] ^= 0xFF;
    EXPECT_GT(syncPages(broken).skips, 0);
    EXPECT_EQ(ogg_mutator::writeStream(ogg_mutator::parseStream(broken.data(), broken.size())), expected);
    EXPECT_EQ(syncPages(expected).pages, static_cast<int>(stream.pages.size()));
}

TEST(OggMutator, MutationsKeepEveryPageValidWithinTheRoom) {
    const Bytes file = factoryOgg();
    ASSERT_FALSE(file.empty());
    struct Case {
        Mutation mutation;
        bool onlyPages; // the output is pages alone, nothing for libogg to skip
    };
    for (const Case c :
         {Case{Mutation::PacketBytes, true}, Case{Mutation::IdentHeader, true}, Case{Mutation::Granule, true},
          Case{Mutation::HeaderField, true}, Case{Mutation::PageOrder, true},
          Case{Mutation::ChainedCopy, true}, Case{Mutation::AnyBytes, false}}) {
        int changed = 0;
        for (unsigned seed = 1; seed <= 100; ++seed) {
            // Room for a tenth more, so that growing mutations meet the limit too.
            const size_t maxSize = file.size() + file.size() / 10;
            Bytes data = file;
            data.resize(maxSize);
            const size_t size = ogg_mutator::Mutator(seed, changeSomeBytes)
                                    .mutate(c.mutation, data.data(), file.size(), maxSize);
            ASSERT_LE(size, maxSize);
            data.resize(size);
            changed += data != file ? 1 : 0;
            // Every page already carries its right checksum: writing the pages again changes nothing.
            const ogg_mutator::Stream stream = ogg_mutator::parseStream(data.data(), data.size());
            ASSERT_EQ(ogg_mutator::writeStream(stream), data) << static_cast<int>(c.mutation) << " " << seed;
            if (c.onlyPages) {
                const Synced synced = syncPages(data);
                EXPECT_EQ(synced.skips, 0) << static_cast<int>(c.mutation) << " " << seed;
                EXPECT_EQ(synced.pages, static_cast<int>(stream.pages.size()));
            }
        }
        EXPECT_GE(changed, 80) << static_cast<int>(c.mutation);
    }
}

TEST(OggMutator, BytesWithoutPagesAreMutatedAsBytes) {
    Bytes text = {'n', 'o', ' ', 'p', 'a', 'g', 'e', 's'};
    const Bytes before = text;
    text.resize(16);
    const size_t size =
        ogg_mutator::Mutator(7, changeSomeBytes).mutate(Mutation::Granule, text.data(), 8, 16);
    text.resize(size);
    EXPECT_NE(text, before);
}

TEST(OggMutator, CrossingTwoStreamsKeepsEveryPageValidAndTheFirstStreamInSequence) {
    const Bytes first = factoryOgg(0), second = factoryOgg(1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const ogg_mutator::Stream a = ogg_mutator::parseStream(first.data(), first.size());
    const ogg_mutator::Stream b = ogg_mutator::parseStream(second.data(), second.size());
    ASSERT_NE(a.pages[0].serial, b.pages[0].serial);
    int mixed = 0, chained = 0;
    for (unsigned k = 1; k <= 100; ++k) {
        // Seeds spread over their range, as libFuzzer's are (a small seed's first draw is always small).
        const unsigned seed = k * 0x9E3779B9u;
        const size_t maxOut = first.size() + second.size() / 2;
        Bytes out(maxOut);
        const size_t size =
            ogg_mutator::Mutator(seed, changeSomeBytes)
                .crossOver(first.data(), first.size(), second.data(), second.size(), out.data(), maxOut);
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, maxOut);
        out.resize(size);
        const ogg_mutator::Stream crossed = ogg_mutator::parseStream(out.data(), out.size());
        const Synced synced = syncPages(out);
        EXPECT_EQ(synced.skips, 0) << seed;
        EXPECT_EQ(synced.pages, static_cast<int>(crossed.pages.size())) << seed;
        // The first input's stream starts it and counts its pages without a gap, whichever pages of
        // the second input joined it; any other serial number is the next link of a chain.
        ASSERT_EQ(crossed.pages[0].serial, a.pages[0].serial);
        uint32_t sequence = 0;
        bool foreign = false, chain = false;
        for (const ogg_mutator::Page& page : crossed.pages) {
            if (page.serial == a.pages[0].serial) {
                EXPECT_EQ(page.sequence, sequence++) << seed;
                foreign =
                    foreign || page.body != a.pages[std::min<size_t>(page.sequence, a.pages.size() - 1)].body;
            } else {
                chain = true;
            }
        }
        mixed += foreign ? 1 : 0;
        chained += chain ? 1 : 0;
    }
    EXPECT_GE(mixed, 50);
    EXPECT_GE(chained, 20);

    // An input without pages crosses to nothing.
    const Bytes text = {'n', 'o', ' ', 'p', 'a', 'g', 'e', 's'};
    Bytes out(first.size() + text.size());
    EXPECT_EQ(ogg_mutator::Mutator(3, changeSomeBytes)
                  .crossOver(first.data(), first.size(), text.data(), text.size(), out.data(), out.size()),
              0u);
}
