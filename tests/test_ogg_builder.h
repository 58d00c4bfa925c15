// Builds Ogg Vorbis files page by page for the reader tests, with libogg: silent streams of any channel
// count and rate, chains of them, and pages of any content, so that streams that no encoder writes are
// as easy to make as honest ones. No encoder is needed (the Windows builds have none).
//
// The streams are as small as Vorbis allows: one codebook, one floor (type 1, no partitions), one
// residue that codes nothing, one mapping and one mode of short blocks (256 samples unless asked for
// more). An audio packet of one zero byte decodes to silence: the first packet of a stream primes the
// decoder, every further one adds half a block (framesPerPacket).
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_ogg {

// The frames each silent packet after the first adds, for blocks of 2^blockBits samples.
constexpr int64_t framesPerPacket(int blockBits = 8) {
    return int64_t{1} << (blockBits - 1);
}

// Bits written least significant first, as Vorbis packs them.
class BitWriter {
public:
    BitWriter() { oggpack_writeinit(&buffer_); }
    ~BitWriter() { oggpack_writeclear(&buffer_); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    BitWriter& put(uint32_t value, int bits) {
        oggpack_write(&buffer_, value, bits);
        return *this;
    }
    // A header packet's type byte and the word "vorbis".
    BitWriter& header(int type) {
        put(static_cast<uint32_t>(type), 8);
        for (char c : std::string("vorbis")) put(static_cast<unsigned char>(c), 8);
        return *this;
    }
    std::string bytes() {
        return std::string(reinterpret_cast<const char*>(oggpack_get_buffer(&buffer_)),
                           static_cast<size_t>(oggpack_bytes(&buffer_)));
    }

private:
    oggpack_buffer buffer_;
};

// The identification, comment and setup packets of a silent stream of blocks of 2^blockBits samples
// (8 to 13).
inline std::vector<std::string> vorbisHeaders(int channels, int rate, int blockBits = 8) {
    BitWriter id;
    id.header(1).put(0, 32).put(static_cast<uint32_t>(channels), 8).put(static_cast<uint32_t>(rate), 32);
    id.put(0, 32).put(0, 32).put(0, 32); // bit rates
    // The short and the long block size (the long one unused), and the framing bit.
    id.put(static_cast<uint32_t>(blockBits), 4)
        .put(static_cast<uint32_t>(blockBits < 11 ? 11 : blockBits), 4);
    id.put(1, 1);

    BitWriter comment;
    comment.header(3).put(4, 32);
    for (char c : std::string("test")) comment.put(static_cast<unsigned char>(c), 8);
    comment.put(0, 32).put(1, 1); // no user comments, framing bit

    BitWriter setup;
    setup.header(5);
    setup.put(0, 8).put(0x564342, 24).put(1, 16).put(2, 24);  // one codebook: 1 dimension, 2 entries,
    setup.put(0, 1).put(0, 1).put(0, 5).put(0, 5).put(0, 4);  // both of length 1, no value mapping
    setup.put(0, 6).put(0, 16);                               // one time slot, unused
    setup.put(0, 6).put(1, 16).put(0, 5).put(0, 2).put(7, 4); // floor 1: no partitions, range 128
    setup.put(0, 6).put(0, 16).put(0, 24).put(0, 24).put(15, 24).put(0, 6).put(0, 8).put(0, 3).put(0, 1);
    setup.put(0, 6).put(0, 16).put(0, 1).put(0, 1).put(0, 2).put(0, 8).put(0, 8).put(0, 8); // mapping
    setup.put(0, 6).put(0, 1).put(0, 16).put(0, 16).put(0, 8);                              // mode
    setup.put(1, 1);                                                                        // framing bit
    return {id.bytes(), comment.bytes(), setup.bytes()};
}

// The pages of one logical stream (one serial number), each flushed as it is given.
class OggPages {
public:
    explicit OggPages(uint32_t serial) { ogg_stream_init(&stream_, static_cast<int>(serial)); }
    ~OggPages() { ogg_stream_clear(&stream_); }
    OggPages(const OggPages&) = delete;
    OggPages& operator=(const OggPages&) = delete;

    // One page of these packets (the stream's first page is marked as such), with this granule
    // position; last marks the stream's last page. Answers the page's bytes.
    std::string page(const std::vector<std::string>& packets, int64_t granule, bool last = false) {
        for (size_t i = 0; i < packets.size(); ++i) {
            ogg_packet packet{};
            packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data()));
            packet.bytes = static_cast<long>(packets[i].size());
            packet.b_o_s = packetNumber_ == 0;
            packet.e_o_s = last && i + 1 == packets.size();
            packet.granulepos = granule;
            packet.packetno = packetNumber_++;
            ogg_stream_packetin(&stream_, &packet);
        }
        std::string bytes;
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page)) {
            bytes.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
            bytes.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
        }
        return bytes;
    }
    // The header pages: the identification packet alone, then the comment and setup packets.
    std::string headers(int channels, int rate, int blockBits = 8) {
        const std::vector<std::string> packets = vorbisHeaders(channels, rate, blockBits);
        std::string bytes = page({packets[0]}, 0);
        return bytes + page({packets[1], packets[2]}, 0);
    }

private:
    ogg_stream_state stream_;
    int64_t packetNumber_ = 0;
};

// A whole silent stream: its headers, then pages of packetsPerPage (at most 255) silent packets, the
// last page marked; (pages * packetsPerPage - 1) * framesPerPacket(blockBits) frames.
inline std::string silentStream(uint32_t serial, int channels, int rate, int pages, int packetsPerPage,
                                int blockBits = 8) {
    OggPages stream(serial);
    std::string bytes = stream.headers(channels, rate, blockBits);
    const std::vector<std::string> packets(static_cast<size_t>(packetsPerPage), std::string(1, '\0'));
    for (int p = 1; p <= pages; ++p)
        bytes += stream.page(packets, (p * packetsPerPage - 1) * framesPerPacket(blockBits), p == pages);
    return bytes;
}

} // namespace test_ogg
