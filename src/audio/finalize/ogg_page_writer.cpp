/*
 * Builds Ogg pages for one logical stream. write_packet splits each packet into lacing values and
 * body bytes on the open page, and close_page writes the 27-byte header, lacing table and body,
 * fills in the CRC and hands the page to the sink. The two methods share lacing_, body_,
 * page_granule_, continued_ and sequence_, and close_page resets the first three after each page.
 * The first page closed gets the beginning-of-stream flag because sequence_ is still 0 at that
 * point.
 */
#include "audio/finalize/ogg_page_writer.h"

#include <array>
#include <cstring>

namespace velkin::finalize {
namespace {

// For each byte value, the CRC remainder after shifting it through eight MSB-first steps with the
// Ogg polynomial, computed at compile time.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}
constexpr auto kCrcTable = make_crc_table();

constexpr std::size_t kMaxLacingValues = 255;
constexpr std::uint8_t kFlagContinued = 0x01;
constexpr std::uint8_t kFlagBeginOfStream = 0x02;
constexpr std::uint8_t kFlagEndOfStream = 0x04;

}  // namespace

std::uint32_t ogg_crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0;
    // Each step shifts the top byte out of crc, combines it with the next input byte and looks the
    // result up in the table, so there is no bit reflection anywhere.
    for (std::uint8_t b : bytes) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ b) & 0xFF];
    return crc;
}

Status OggPageWriter::write_packet(std::span<const std::uint8_t> packet, std::int64_t granule,
                                   PacketEnd end) {
    std::size_t remaining = packet.size();
    std::size_t offset = 0;
    // One lacing value per 255 bytes, then the last value below 255 (0 when the length is a
    // multiple of 255) that marks the end of the packet.
    for (;;) {
        // The check comes before the push, so a full page closes only when another value must be
        // written. If offset > 0, the new page starts in the middle of this packet and gets the
        // continued flag; if offset is 0, the packet starts cleanly on the new page.
        if (lacing_.size() == kMaxLacingValues) {
            const bool packet_started = offset > 0;
            if (auto s = close_page(false); !s) return s;
            continued_ = packet_started;
        }
        // A 600-byte packet gives lacing values 255, 255 and 90. A 510-byte packet gives 255, 255
        // and then a third pass with take 0, which writes the terminating 0 and no body bytes.
        const std::size_t take = remaining < 255 ? remaining : 255;
        lacing_.push_back(static_cast<std::uint8_t>(take));
        body_.insert(body_.end(), packet.begin() + static_cast<std::ptrdiff_t>(offset),
                     packet.begin() + static_cast<std::ptrdiff_t>(offset + take));
        offset += take;
        remaining -= take;
        if (take < 255) break;
    }
    // The granule belongs to the page the packet ends on. Pages closed earlier in the loop went
    // out with page_granule_ as it stood then, which is -1 when no packet completed on them.
    page_granule_ = granule;
    if (end == PacketEnd::Normal) return {};
    if (auto s = close_page(end == PacketEnd::EndOfStream); !s) return s;
    // After an explicit close, the next page starts on a packet boundary.
    continued_ = false;
    return {};
}

Status OggPageWriter::close_page(bool end_of_stream) {
    // Lacing holds at most 255 values, so its count fits the single byte at offset 26.
    std::vector<std::uint8_t> page(27 + lacing_.size() + body_.size());
    std::uint8_t* h = page.data();
    std::memcpy(h, "OggS", 4);
    h[4] = 0;  // version
    h[5] = static_cast<std::uint8_t>((continued_ ? kFlagContinued : 0) |
                                     (sequence_ == 0 ? kFlagBeginOfStream : 0) |
                                     (end_of_stream ? kFlagEndOfStream : 0));
    // A granule of -1 becomes all 0xFF bytes. The granule, serial and sequence are each written
    // little-endian.
    const auto granule = static_cast<std::uint64_t>(page_granule_);
    for (int i = 0; i < 8; ++i) h[6 + i] = static_cast<std::uint8_t>(granule >> (8 * i));
    for (int i = 0; i < 4; ++i) h[14 + i] = static_cast<std::uint8_t>(serial_ >> (8 * i));
    for (int i = 0; i < 4; ++i) h[18 + i] = static_cast<std::uint8_t>(sequence_ >> (8 * i));
    // CRC field (22..25) stays zero while the checksum is computed.
    h[26] = static_cast<std::uint8_t>(lacing_.size());
    std::memcpy(h + 27, lacing_.data(), lacing_.size());
    std::memcpy(h + 27 + lacing_.size(), body_.data(), body_.size());
    // The vector is zero-initialised, so the CRC field is 0 while the checksum runs over the whole
    // page. The CRC is then stored little-endian.
    const std::uint32_t crc = ogg_crc32(page);
    for (int i = 0; i < 4; ++i) h[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));

    // State is reset before the sink write, so the sequence number advances even when the write
    // fails.
    ++sequence_;
    lacing_.clear();
    body_.clear();
    page_granule_ = -1;
    return sink_.write(page);
}

}  // namespace velkin::finalize
