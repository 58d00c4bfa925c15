// The Ogg reader's target mutates its inputs as Ogg streams: it splits the bytes into pages, changes
// one thing (the bytes of one packet on a page, a field of the Vorbis identification header, a page
// header field, the order or number of the pages, or any bytes), and writes the pages back with their
// checksums computed anew by libogg. libogg drops a page whose checksum is wrong, so mutated bytes
// without new checksums never reach the Vorbis decoder or the reader behind it. It crosses two inputs
// the same way, page by page (crossOver).
//
// byteMutator is libFuzzer's LLVMFuzzerMutate in the target (any function of its shape elsewhere): it
// mutates size bytes in place, up to maxSize, and answers the new size.
#pragma once

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace ogg_mutator {

using Bytes = std::vector<uint8_t>;
using ByteMutator = size_t (*)(uint8_t* data, size_t size, size_t maxSize);

constexpr size_t kPageHeaderSize = 27;
constexpr size_t kMaxSegments = 255;

// One page. Its lacing values give the sizes of the packet pieces in its body: a value below 255 ends a
// packet; a page whose last value is 255 ends inside a packet that goes on on the next page.
struct Page {
    Bytes skipped; // the bytes before this page that were no page
    uint8_t version = 0;
    uint8_t flags = 0; // 1 continued packet, 2 first page of its stream, 4 last page
    uint64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    Bytes lacing; // at most 255 values, adding up to the body's size
    Bytes body;
};

struct Stream {
    std::vector<Page> pages;
    Bytes tail; // the bytes after the last page
};

inline uint32_t readLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void writeLE(uint8_t* p, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Every whole page in the bytes, whatever its checksum; what lies between pages is kept with them.
inline Stream parseStream(const uint8_t* data, size_t size) {
    Stream stream;
    size_t at = 0;
    size_t unused = 0; // start of the bytes not yet taken into a page
    while (at + kPageHeaderSize <= size) {
        const uint8_t* p = data + at;
        if (std::memcmp(p, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const size_t segments = p[26];
        size_t bodySize = 0;
        if (at + kPageHeaderSize + segments <= size)
            for (size_t i = 0; i < segments; ++i) bodySize += p[kPageHeaderSize + i];
        if (at + kPageHeaderSize + segments + bodySize > size) {
            ++at;
            continue;
        }
        Page page;
        page.skipped.assign(data + unused, p);
        page.version = p[4];
        page.flags = p[5];
        page.granule = readLE32(p + 6) | (static_cast<uint64_t>(readLE32(p + 10)) << 32);
        page.serial = readLE32(p + 14);
        page.sequence = readLE32(p + 18);
        page.lacing.assign(p + kPageHeaderSize, p + kPageHeaderSize + segments);
        page.body.assign(p + kPageHeaderSize + segments, p + kPageHeaderSize + segments + bodySize);
        stream.pages.push_back(std::move(page));
        at += kPageHeaderSize + segments + bodySize;
        unused = at;
    }
    stream.tail.assign(data + unused, data + size);
    return stream;
}

inline size_t writtenSize(const Stream& stream) {
    size_t size = stream.tail.size();
    for (const Page& page : stream.pages)
        size += page.skipped.size() + kPageHeaderSize + page.lacing.size() + page.body.size();
    return size;
}

// The stream's bytes, each page with its checksum.
inline Bytes writeStream(const Stream& stream) {
    Bytes out;
    out.reserve(writtenSize(stream));
    for (const Page& page : stream.pages) {
        out.insert(out.end(), page.skipped.begin(), page.skipped.end());
        const size_t start = out.size();
        out.resize(start + kPageHeaderSize);
        uint8_t* h = out.data() + start;
        std::memcpy(h, "OggS", 4);
        h[4] = page.version;
        h[5] = page.flags;
        writeLE(h + 6, page.granule, 8);
        writeLE(h + 14, page.serial, 4);
        writeLE(h + 18, page.sequence, 4);
        writeLE(h + 22, 0, 4);
        h[26] = static_cast<uint8_t>(page.lacing.size());
        out.insert(out.end(), page.lacing.begin(), page.lacing.end());
        out.insert(out.end(), page.body.begin(), page.body.end());
        ogg_page view;
        view.header = out.data() + start;
        view.header_len = static_cast<long>(kPageHeaderSize + page.lacing.size());
        view.body = out.data() + start + view.header_len;
        view.body_len = static_cast<long>(page.body.size());
        ogg_page_checksum_set(&view);
    }
    out.insert(out.end(), stream.tail.begin(), stream.tail.end());
    return out;
}

// A packet piece of a page: its place in the body and whether its packet goes on on the next page.
struct Piece {
    size_t offset = 0;
    size_t size = 0;
    size_t firstSegment = 0;
    size_t segments = 0;
    bool open = false;
};

inline std::vector<Piece> pieces(const Page& page) {
    std::vector<Piece> found;
    Piece piece;
    for (size_t i = 0; i < page.lacing.size(); ++i) {
        piece.size += page.lacing[i];
        ++piece.segments;
        if (page.lacing[i] < 255 || i + 1 == page.lacing.size()) {
            piece.open = page.lacing[i] == 255;
            found.push_back(piece);
            piece = Piece{piece.offset + piece.size, 0, i + 1, 0, false};
        }
    }
    return found;
}

// The lacing values of a piece of size bytes: an open piece is whole segments of 255 bytes.
inline Bytes lacingOf(size_t size, bool open) {
    Bytes values(size / 255, 255);
    if (!open) values.push_back(static_cast<uint8_t>(size % 255));
    return values;
}

// What the mutator can do; mutate picks one at random.
enum class Mutation {
    PacketBytes,      // the bytes of one packet piece, by byteMutator, its lacing rewritten
    IdentHeader,      // the channels, rate, block sizes or framing of a Vorbis identification header
    Granule,          // a page's granule position (the length a reader believes the stream has)
    HeaderField,      // a page's flags, serial number, sequence number or version
    PageOrder,        // a page duplicated, dropped or moved
    ChainedCopy,      // the first pages again behind the stream under a new serial number: a chained stream
    AnyBytes,         // any bytes of the whole input by byteMutator, then the checksums computed anew
    AnyBytesAsTheyAre // the same, the checksums left as they come (libogg's own checks)
};

constexpr Mutation kMutations[] = {Mutation::PacketBytes, Mutation::PacketBytes, Mutation::PacketBytes,
                                   Mutation::PacketBytes, Mutation::IdentHeader, Mutation::Granule,
                                   Mutation::HeaderField, Mutation::PageOrder,   Mutation::ChainedCopy,
                                   Mutation::AnyBytes,    Mutation::AnyBytes,    Mutation::AnyBytesAsTheyAre};

class Mutator {
public:
    Mutator(unsigned seed, ByteMutator byteMutator) : rng_(seed), byteMutator_(byteMutator) {}

    // Mutates the size bytes at data (room for maxSize) by one randomly chosen mutation and answers the
    // new size.
    size_t mutate(uint8_t* data, size_t size, size_t maxSize) {
        const Mutation m = kMutations[below(std::size(kMutations))];
        return mutate(m, data, size, maxSize);
    }

    // The same by the given mutation. When it cannot apply (no page, nothing of its kind, no room),
    // any bytes are mutated instead.
    size_t mutate(Mutation m, uint8_t* data, size_t size, size_t maxSize) {
        if (m == Mutation::AnyBytesAsTheyAre) return byteMutator_(data, size, maxSize);
        Stream stream = parseStream(data, size);
        if (m == Mutation::AnyBytes) {
            const size_t mutated = byteMutator_(data, size, maxSize);
            stream = parseStream(data, mutated);
            if (stream.pages.empty()) return mutated;
        } else if (stream.pages.empty() || !apply(m, stream, maxSize)) {
            return byteMutator_(data, size, maxSize);
        }
        while (writtenSize(stream) > maxSize && !stream.pages.empty()) {
            stream.pages.pop_back();
            stream.tail.clear();
        }
        if (stream.pages.empty()) return byteMutator_(data, size, maxSize);
        const Bytes out = writeStream(stream);
        std::memcpy(data, out.data(), out.size());
        return out.size();
    }

    // Crosses two inputs at page level into out (room for maxOut bytes) and answers its size, 0 when
    // either holds no page. The pages of the first input are the base: the second input's pages are
    // taken into its logical stream (its serial number, the sequence numbers counted anew) as a tail
    // after some of the first input's pages (the headers of one stream with the audio of another), or
    // as a run inserted among them; or the second input follows the whole first one as the next link
    // of a chain. Pages that do not fit are left off the end.
    size_t crossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2, uint8_t* out,
                     size_t maxOut) {
        Stream first = parseStream(data1, size1);
        Stream second = parseStream(data2, size2);
        if (first.pages.empty() || second.pages.empty()) return 0;
        const uint32_t serial = first.pages[0].serial;
        auto intoFirstStream = [&](std::vector<Page>::iterator from, std::vector<Page>::iterator to) {
            for (auto page = from; page != to; ++page) page->serial = serial;
        };
        auto countSequence = [&] {
            uint32_t sequence = 0;
            for (Page& page : first.pages)
                if (page.serial == serial) page.sequence = sequence++;
        };
        switch (below(3)) {
        case 0: { // splice: the first input's first pages, then the second's from some page on
            first.pages.resize(1 + below(first.pages.size()));
            const size_t from = below(second.pages.size());
            intoFirstStream(second.pages.begin() + static_cast<long>(from), second.pages.end());
            first.pages.insert(first.pages.end(), second.pages.begin() + static_cast<long>(from),
                               second.pages.end());
            first.tail = std::move(second.tail);
            countSequence();
            break;
        }
        case 1: { // a run of the second input's pages among the first's
            const size_t from = below(second.pages.size());
            const size_t to = from + 1 + below(second.pages.size() - from);
            intoFirstStream(second.pages.begin() + static_cast<long>(from),
                            second.pages.begin() + static_cast<long>(to));
            first.pages.insert(first.pages.begin() + static_cast<long>(1 + below(first.pages.size())),
                               second.pages.begin() + static_cast<long>(from),
                               second.pages.begin() + static_cast<long>(to));
            countSequence();
            break;
        }
        default: { // a chain: the second input whole behind the first, as a link of its own
            for (Page& page : second.pages)
                if (page.serial == serial) page.serial = ~serial;
            second.pages[0].skipped.insert(second.pages[0].skipped.begin(), first.tail.begin(),
                                           first.tail.end());
            first.pages.insert(first.pages.end(), second.pages.begin(), second.pages.end());
            first.tail = std::move(second.tail);
            break;
        }
        }
        while (writtenSize(first) > maxOut && !first.pages.empty()) {
            first.pages.pop_back();
            first.tail.clear();
        }
        if (first.pages.empty()) return 0;
        const Bytes written = writeStream(first);
        std::memcpy(out, written.data(), written.size());
        return written.size();
    }

private:
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    template <typename T, size_t N> T pick(const T (&values)[N]) { return values[below(N)]; }
    Page& anyPage(Stream& s) { return s.pages[below(s.pages.size())]; }

    bool apply(Mutation m, Stream& s, size_t maxSize) {
        switch (m) {
        case Mutation::PacketBytes: return mutatePacket(s, maxSize);
        case Mutation::IdentHeader: return mutateIdentHeader(s);
        case Mutation::Granule: {
            // Lengths at the limits a reader may meet, a random one, another page's, or a small step.
            static constexpr uint64_t kGranules[] = {
                0,          1,          ~uint64_t{0},  0x100000,         0x10000000,
                0x7FFFFFFF, 0x80000000, 0x10000000000, uint64_t{1} << 63};
            Page& page = anyPage(s);
            switch (below(4)) {
            case 0: page.granule = pick(kGranules); break;
            case 1: page.granule = static_cast<uint64_t>(rng_()) * 0x9E3779B97F4A7C15u; break;
            case 2: page.granule = anyPage(s).granule; break;
            default: page.granule += below(2048) - 1024; break;
            }
            return true;
        }
        case Mutation::HeaderField: {
            Page& page = anyPage(s);
            switch (below(6)) {
            case 0:
            case 1: page.flags ^= static_cast<uint8_t>(1u << below(3)); break;
            case 2: page.serial = static_cast<uint32_t>(rng_()); break;
            case 3:
            case 4: page.sequence += static_cast<uint32_t>(below(2) ? 1 + below(3) : -1 - below(3)); break;
            default: page.version = static_cast<uint8_t>(1 + below(255)); break;
            }
            return true;
        }
        case Mutation::PageOrder: {
            const size_t from = below(s.pages.size());
            const size_t to = below(s.pages.size());
            switch (below(3)) {
            case 0: s.pages.insert(s.pages.begin() + static_cast<long>(to), Page(s.pages[from])); break;
            case 1:
                if (s.pages.size() < 2) return false;
                s.pages.erase(s.pages.begin() + static_cast<long>(from));
                break;
            default: std::swap(s.pages[from], s.pages[to]); break;
            }
            return true;
        }
        case Mutation::ChainedCopy: {
            const size_t count = 1 + below(std::min<size_t>(s.pages.size(), 8));
            const uint32_t serial = static_cast<uint32_t>(rng_());
            for (size_t i = 0; i < count; ++i) {
                Page copy = s.pages[i];
                copy.serial = serial;
                copy.skipped.clear();
                s.pages.push_back(std::move(copy));
            }
            return true;
        }
        default: return false;
        }
    }

    // One packet piece of one page through byteMutator; its lacing values follow its new size, and an
    // open piece stays open (whole segments), so the packets around it keep their bounds.
    bool mutatePacket(Stream& s, size_t maxSize) {
        Page& page = anyPage(s);
        const std::vector<Piece> found = pieces(page);
        if (found.empty()) return false;
        const Piece piece = found[below(found.size())];
        const size_t room = kMaxSegments - (page.lacing.size() - piece.segments);
        size_t limit = room * 255 - (piece.open ? 0 : 1);
        const size_t others = writtenSize(s) - piece.size;
        if (others >= maxSize) return false;
        limit = std::min(limit, maxSize - others);
        if (limit == 0 || (piece.open && limit < 255)) return false;
        Bytes bytes(page.body.begin() + static_cast<long>(piece.offset),
                    page.body.begin() + static_cast<long>(piece.offset + piece.size));
        bytes.resize(limit);
        size_t size = byteMutator_(bytes.data(), std::min(piece.size, limit), limit);
        if (piece.open) size = std::max<size_t>(size / 255, 1) * 255;
        bytes.resize(size);
        const Bytes values = lacingOf(size, piece.open);
        if (page.lacing.size() - piece.segments + values.size() > kMaxSegments) return false;
        page.body.erase(page.body.begin() + static_cast<long>(piece.offset),
                        page.body.begin() + static_cast<long>(piece.offset + piece.size));
        page.body.insert(page.body.begin() + static_cast<long>(piece.offset), bytes.begin(), bytes.end());
        page.lacing.erase(page.lacing.begin() + static_cast<long>(piece.firstSegment),
                          page.lacing.begin() + static_cast<long>(piece.firstSegment + piece.segments));
        page.lacing.insert(page.lacing.begin() + static_cast<long>(piece.firstSegment), values.begin(),
                           values.end());
        return true;
    }

    // A field of a Vorbis identification header (packet type 1, "vorbis", 30 bytes): channels (byte
    // 11), rate (12..15), the two block sizes (28, a nibble each) or the framing bit (29).
    bool mutateIdentHeader(Stream& s) {
        std::vector<uint8_t*> headers;
        for (Page& page : s.pages)
            for (const Piece& piece : pieces(page))
                if (piece.size >= 30 && std::memcmp(page.body.data() + piece.offset, "\x01vorbis", 7) == 0)
                    headers.push_back(page.body.data() + piece.offset);
        if (headers.empty()) return false;
        uint8_t* h = headers[below(headers.size())];
        switch (below(4)) {
        case 0: {
            const uint8_t channels[] = {0, 1, 2, 3, 6, 8, 255, static_cast<uint8_t>(rng_())};
            h[11] = pick(channels);
            break;
        }
        case 1: {
            const uint32_t rates[] = {
                0, 1, 8000, 22050, 44100, 96000, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<uint32_t>(rng_())};
            writeLE(h + 12, pick(rates), 4);
            break;
        }
        case 2:
            h[28] = static_cast<uint8_t>(below(2) ? (6 + below(8)) | ((6 + below(8)) << 4) : rng_());
            break;
        default: h[29] ^= 1; break;
        }
        return true;
    }

    std::minstd_rand rng_;
    ByteMutator byteMutator_;
};

} // namespace ogg_mutator
