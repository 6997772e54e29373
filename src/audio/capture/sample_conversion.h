// Sample conversions shared by the two capture paths: integer microphone samples to float,
// downmixing to mono, and float to signed 16-bit little-endian PCM.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velkin::audio {

// x / 32768: -32768 gives -1.0.
std::vector<float> i16_to_float(std::span<const std::int16_t> samples);
// x to the nearest float, then / 2147483648.
std::vector<float> i32_to_float(std::span<const std::int32_t> samples);
// (x / 65535) * 2 - 1: 0 gives -1.0, 65535 gives 1.0.
std::vector<float> u16_to_float(std::span<const std::uint16_t> samples);

// One value per frame: the frame's samples summed in order from 0.0, divided by the channel
// count. With 0 or 1 channels the samples pass unchanged; an incomplete last frame is dropped.
std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint64_t channels);

// Each value clamped to [-1, 1], times 32767, truncated toward zero, two bytes little-endian.
// -1.0 gives -32767, 0.5 gives 16383, not-a-number gives 0.
std::vector<std::uint8_t> samples_to_pcm16_bytes(std::span<const float> samples);

}  // namespace velkin::audio
