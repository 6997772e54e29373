// A writer of Ogg pages (RFC 3533) for one logical stream. A page holds at most 255 lacing
// values; it is closed when its lacing table is full and a further value must be written, or
// when a packet's end mode closes it. A packet that does not fit continues on the next page.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

namespace velkin::finalize {

// Where finished pages go.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
};

enum class PacketEnd {
    Normal,       // append to the open page
    EndOfPage,    // append, then close the page
    EndOfStream,  // append, then close the page with the end-of-stream flag
};

// The Ogg CRC-32 (polynomial 0x04C11DB7, initial value 0, no reflection, no final inversion).
std::uint32_t ogg_crc32(std::span<const std::uint8_t> bytes);

class OggPageWriter {
  public:
    OggPageWriter(ByteSink& sink, std::uint32_t serial) : sink_(sink), serial_(serial) {}

    // Appends one packet whose granule position is `granule`.
    Status write_packet(std::span<const std::uint8_t> packet, std::int64_t granule, PacketEnd end);

    std::uint32_t pages_written() const { return sequence_; }

  private:
    Status close_page(bool end_of_stream);

    ByteSink& sink_;
    std::uint32_t serial_;
    std::uint32_t sequence_ = 0;
    std::vector<std::uint8_t> lacing_;
    std::vector<std::uint8_t> body_;
    std::int64_t page_granule_ = -1;  // of the last packet completed on the open page
    bool continued_ = false;          // the open page begins inside a packet
};

}  // namespace velkin::finalize
