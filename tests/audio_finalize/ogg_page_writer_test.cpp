// The Ogg page writer: header bytes, CRC (checked against libogg), lacing, packets spanning
// pages, and the granule position of pages on which no packet ends.
#include "audio/finalize/ogg_page_writer.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>

#include "audio/finalize/opus_headers.h"

namespace velkin::finalize {
namespace {

// Stores each write call as its own entry, so the tests can count and inspect pages only on the
// condition that the writer hands over one whole page per write.
struct PageSink : ByteSink {
    std::vector<std::vector<std::uint8_t>> pages;
    Status write(std::span<const std::uint8_t> bytes) override {
        pages.emplace_back(bytes.begin(), bytes.end());
        return {};
    }
};

struct PageView {
    std::uint8_t flags;
    std::int64_t granule;
    std::uint32_t sequence;
    std::vector<std::uint8_t> lacing;
};

// Reads the fixed Ogg header offsets: the flags at byte 5, the granule position in bytes 6 to 13,
// the sequence number in bytes 18 to 21, the segment count at byte 26 and that many lacing values
// from byte 27 on.
PageView view(const std::vector<std::uint8_t>& page) {
    PageView v{};
    v.flags = page[5];
    std::uint64_t g = 0;
    for (int i = 0; i < 8; ++i) g |= std::uint64_t{page[6 + i]} << (8 * i);
    // The unsigned value is cast to signed, so a granule field of eight 0xFF bytes reads as -1,
    // the value the tests expect on pages where no packet ends.
    v.granule = static_cast<std::int64_t>(g);
    // The top byte is widened to 32 bits before the shift by 24; a plain int promotion could shift
    // a set high bit into the sign bit.
    v.sequence = page[18] | (page[19] << 8) | (page[20] << 16) | (std::uint32_t{page[21]} << 24);
    v.lacing.assign(page.begin() + 27, page.begin() + 27 + page[26]);
    return v;
}

// libogg's own checksum of the page, computed on a copy.
std::uint32_t libogg_crc(const std::vector<std::uint8_t>& page) {
    // ogg_page_checksum_set writes its result into the CRC field of the header bytes it is given,
    // so it works on a copy and leaves the page under test untouched.
    std::vector<std::uint8_t> copy = page;
    const std::size_t header_len = 27 + copy[26];
    ogg_page p{};
    p.header = copy.data();
    p.header_len = static_cast<long>(header_len);
    p.body = copy.data() + header_len;
    p.body_len = static_cast<long>(copy.size() - header_len);
    ogg_page_checksum_set(&p);
    // Reads back the checksum that libogg just stored in bytes 22 to 25 of the copy.
    return copy[22] | (copy[23] << 8) | (copy[24] << 16) | (std::uint32_t{copy[25]} << 24);
}

std::uint32_t stored_crc(const std::vector<std::uint8_t>& page) {
    return page[22] | (page[23] << 8) | (page[24] << 16) | (std::uint32_t{page[25]} << 24);
}

TEST(OggPageWriter, HeaderPagesGoldenBytes) {
    PageSink sink;
    OggPageWriter writer(sink, kOggSerial);
    // Both header packets are written with EndOfPage, so each gets a page of its own with a single
    // lacing value.
    ASSERT_TRUE(writer.write_packet(build_opus_head(16000, 312), 0, PacketEnd::EndOfPage).ok());
    ASSERT_TRUE(writer.write_packet(build_opus_tags(), 0, PacketEnd::EndOfPage).ok());
    ASSERT_EQ(sink.pages.size(), 2u);

    const std::vector<std::uint8_t> first_header = {
        'O',  'g',  'g',  'S',  0, 0x02,        // version, beginning of stream
        0,    0,    0,    0,    0, 0,    0, 0,  // granule position 0
        0x4B, 0x4C, 0x45, 0x56,                 // serial "VELK" big-endian, stored LE
        0,    0,    0,    0,                    // sequence 0
        0xB4, 0x55, 0x98, 0xDF,                 // CRC
        1,    19};                              // one lacing value
    // 27 header bytes, one lacing byte and the 19-byte OpusHead body.
    ASSERT_EQ(sink.pages[0].size(), 27u + 1 + 19);
    EXPECT_EQ(std::vector<std::uint8_t>(sink.pages[0].begin(), sink.pages[0].begin() + 28),
              first_header);
    EXPECT_EQ(stored_crc(sink.pages[0]), libogg_crc(sink.pages[0]));

    const PageView second = view(sink.pages[1]);
    // The 30-byte OpusTags body is 8 magic bytes, a 4-byte length, the 14-byte vendor string and a
    // 4-byte comment count.
    ASSERT_EQ(sink.pages[1].size(), 27u + 1 + 30);
    // The second page has neither the beginning-of-stream bit nor the end-of-stream bit, because
    // EndOfPage does not end the stream.
    EXPECT_EQ(second.flags, 0);
    EXPECT_EQ(second.sequence, 1u);
    EXPECT_EQ(second.granule, 0);
    EXPECT_EQ(std::memcmp(sink.pages[1].data() + 14, "\x4B\x4C\x45\x56", 4), 0);
    EXPECT_EQ(stored_crc(sink.pages[1]), libogg_crc(sink.pages[1]));
}

TEST(OggPageWriter, LacingAndPageBoundaries) {
    struct Case {
        const char* name;
        std::vector<std::size_t> packet_sizes;          // the last one ends the stream
        std::vector<std::vector<std::uint8_t>> lacing;  // per page
        std::vector<std::uint8_t> flags;
        std::vector<std::int64_t> granules;
    };
    // Appends n copies of v after an optional head, for lacing tables of repeated values.
    auto repeat = [](std::uint8_t v, std::size_t n, std::vector<std::uint8_t> head = {}) {
        head.insert(head.end(), n, v);
        return head;
    };
    // Packet i gets granule position i + 1. For example, in the first case, 255 bytes lace as 255,
    // 0 and 510 bytes as 255, 255, 0. Both fit on one page with flags 0x06 (beginning and end of
    // stream) and the granule of the last packet, 2.
    const Case cases[] = {
        {"a multiple of 255 ends with a 0 value", {255, 510}, {{255, 0, 255, 255, 0}}, {0x06}, {2}},
        {"300 small packets: the table fills, the rest follow on a new page",
         std::vector<std::size_t>(300, 1),
         {repeat(1, 255), repeat(1, 45)},
         {0x02, 0x04},
         {255, 300}},
        {"a packet longer than a page continues with the continuation flag",
         {255 * 255 + 10},
         {repeat(255, 255), {10}},
         {0x02, 0x05},
         {-1, 1}},
        {"exactly a full table of 255s: the closing 0 goes to the next page",
         {255 * 255},
         {repeat(255, 255), {0}},
         {0x02, 0x05},
         {-1, 1}},
        {"a packet ending on a page that also starts the next one",
         {100, 254 * 255 + 20},
         {repeat(255, 254, {100}), {20}},
         {0x02, 0x05},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageSink sink;
        OggPageWriter writer(sink, kOggSerial);
        for (std::size_t i = 0; i < c.packet_sizes.size(); ++i) {
            // Each packet is filled with its own index byte, so its bytes differ from those of its
            // neighbours.
            std::vector<std::uint8_t> packet(c.packet_sizes[i], static_cast<std::uint8_t>(i));
            const bool last = i + 1 == c.packet_sizes.size();
            ASSERT_TRUE(writer
                            .write_packet(packet, static_cast<std::int64_t>(i + 1),
                                          last ? PacketEnd::EndOfStream : PacketEnd::Normal)
                            .ok());
        }
        ASSERT_EQ(sink.pages.size(), c.lacing.size());
        for (std::size_t p = 0; p < sink.pages.size(); ++p) {
            const PageView v = view(sink.pages[p]);
            EXPECT_EQ(v.lacing, c.lacing[p]) << "page " << p;
            EXPECT_EQ(v.flags, c.flags[p]) << "page " << p;
            EXPECT_EQ(v.granule, c.granules[p]) << "page " << p;
            // Page sequence numbers start at 0 and have no gaps.
            EXPECT_EQ(v.sequence, p);
            EXPECT_EQ(stored_crc(sink.pages[p]), libogg_crc(sink.pages[p]));
        }
    }
}

}  // namespace
}  // namespace velkin::finalize
