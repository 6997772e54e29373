/*
 * Fills the fixed-size OpusHead and OpusTags packets with multi-byte fields in little-endian
 * order. The arrays are zero-initialised, so every field not set explicitly is 0.
 */
#include "audio/finalize/opus_headers.h"

#include <cstring>

namespace velkin::finalize {

std::array<std::uint8_t, 19> build_opus_head(std::uint32_t input_rate, std::uint16_t pre_skip) {
    std::array<std::uint8_t, 19> p{};
    std::memcpy(p.data(), "OpusHead", 8);
    p[8] = 1;
    p[9] = 1;
    // The pre-skip goes at bytes 10..11 and the input rate at bytes 12..15, both low byte first.
    p[10] = static_cast<std::uint8_t>(pre_skip);
    p[11] = static_cast<std::uint8_t>(pre_skip >> 8);
    for (int i = 0; i < 4; ++i) p[12 + i] = static_cast<std::uint8_t>(input_rate >> (8 * i));
    // Output gain (16..17) and mapping family (18) stay 0.
    return p;
}

std::array<std::uint8_t, 30> build_opus_tags() {
    std::array<std::uint8_t, 30> p{};
    std::memcpy(p.data(), "OpusTags", 8);
    const std::size_t vendor_length = std::strlen(kOpusVendor);
    // The vendor length is a 32-bit little-endian field at bytes 8..11, and only its low byte is
    // set. The 14-byte vendor string fills bytes 12..25, which leaves bytes 26..29 for the comment
    // count.
    p[8] = static_cast<std::uint8_t>(vendor_length);
    std::memcpy(p.data() + 12, kOpusVendor, vendor_length);
    // User comment count (26..29) stays 0.
    return p;
}

}  // namespace velkin::finalize
