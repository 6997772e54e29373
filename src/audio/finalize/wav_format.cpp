/*
 * Builds and patches the 44-byte PCM WAV header, with every multi-byte field little-endian, and
 * converts frame counts to milliseconds at 16 kHz. The header can be written first with any data
 * size, and the two size fields rewritten in place afterwards.
 */
#include "audio/finalize/wav_format.h"

#include <cstring>

#include "audio/finalize/posix_file.h"

namespace velkin::finalize {
namespace {
void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::uint32_t wav_data_size_field(std::uint64_t data_bytes) {
    return data_bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes);
}

std::uint32_t wav_riff_size_field(std::uint64_t data_bytes) {
    // The RIFF size is the data size plus the 36 header bytes after the first 8. Both fields
    // clamp: 0xFFFFFFF0 data bytes give a data field of 0xFFFFFFF0 and a RIFF field of 0xFFFFFFFF.
    std::uint64_t riff = std::uint64_t{wav_data_size_field(data_bytes)} + 36;
    return riff > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riff);
}

std::array<std::uint8_t, kWavHeaderBytes> build_wav_header(std::uint16_t channels,
                                                           std::uint64_t data_bytes) {
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put_u32(&h[4], wav_riff_size_field(data_bytes));
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_u32(&h[16], 16);
    put_u16(&h[20], 1);
    put_u16(&h[22], channels);
    put_u32(&h[24], 16000);
    // The byte rate is 16000 samples × 2 bytes × channels, and the block align is 2 bytes per
    // channel: 64000 and 4 for stereo.
    put_u32(&h[28], 32000u * channels);
    put_u16(&h[32], static_cast<std::uint16_t>(2 * channels));
    put_u16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], wav_data_size_field(data_bytes));
    return h;
}

Status patch_wav_header(int fd, std::uint64_t data_bytes) {
    std::uint8_t field[4];
    put_u32(field, wav_riff_size_field(data_bytes));
    if (auto s = write_all_at(fd, 4, field); !s) return s;
    put_u32(field, wav_data_size_field(data_bytes));
    // The data size field sits at offset 40, after the 36 bytes up to and including the "data"
    // tag.
    return write_all_at(fd, 40, field);
}

std::uint64_t duration_ms_for_frames(std::uint64_t frames) {
    // frames * 1000 / 16000 = frames / 16; adding half the divisor rounds halves up.
    return frames / 16 + (frames % 16 >= 8 ? 1 : 0);
}

}  // namespace velkin::finalize
