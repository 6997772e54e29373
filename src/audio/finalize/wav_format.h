// The 44-byte RIFF/WAVE header of a 16 kHz signed 16-bit PCM file. Both size fields saturate at
// 0xFFFFFFFF; the sample data itself may run past 4 GiB.
#pragma once

#include <array>
#include <cstdint>

#include "common/result.h"

namespace velkin::finalize {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The header for `channels` (1 or 2) and `data_bytes` of samples.
std::array<std::uint8_t, kWavHeaderBytes> build_wav_header(std::uint16_t channels,
                                                           std::uint64_t data_bytes);

// Writes the RIFF size (offset 4) and the data size (offset 40) of an open WAV file.
Status patch_wav_header(int fd, std::uint64_t data_bytes);

// The data size field for `data_bytes`, and the RIFF size field.
std::uint32_t wav_data_size_field(std::uint64_t data_bytes);
std::uint32_t wav_riff_size_field(std::uint64_t data_bytes);

// frames * 1000 / 16000 rounded to the nearest millisecond, halves away from zero.
std::uint64_t duration_ms_for_frames(std::uint64_t frames);

}  // namespace velkin::finalize
