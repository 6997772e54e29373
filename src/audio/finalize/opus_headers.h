// The two header packets of an Ogg Opus stream (RFC 7845): OpusHead and OpusTags.
#pragma once

#include <array>
#include <cstdint>

namespace velkin::finalize {

// The fixed serial number of our Ogg streams: "VELK" read as a big-endian number.
inline constexpr std::uint32_t kOggSerial = 0x56454C4B;
inline constexpr const char* kOpusVendor = "Velkin Desktop";

// 19 bytes: "OpusHead", version 1, one channel, pre-skip, input rate, gain 0, mapping family 0.
std::array<std::uint8_t, 19> build_opus_head(std::uint32_t input_rate, std::uint16_t pre_skip);

// 30 bytes: "OpusTags", the vendor string "Velkin Desktop", no user comments.
std::array<std::uint8_t, 30> build_opus_tags();

}  // namespace velkin::finalize
