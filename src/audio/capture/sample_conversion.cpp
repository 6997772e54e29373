/*
 * Converts captured sample buffers between forms: integer samples of three widths to float,
 * interleaved multi-channel float to one value per frame, and float to 16-bit little-endian PCM
 * bytes. Each function is a single pass over its input that fills a new vector; an empty span
 * gives an empty vector.
 */
#include "audio/capture/sample_conversion.h"

#include <algorithm>
#include <cmath>

namespace velkin::audio {

std::vector<float> i16_to_float(std::span<const std::int16_t> samples) {
    std::vector<float> out(samples.size());
    // The top value 32767 maps to about 0.99997, just under 1.0.
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = float(samples[i]) / 32768.0f;
    return out;
}

std::vector<float> i32_to_float(std::span<const std::int32_t> samples) {
    std::vector<float> out(samples.size());
    // The int32 to float step keeps only 24 bits of precision, so 2147483647 rounds to
    // 2147483648.0f and comes out as exactly 1.0.
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = float(samples[i]) / 2147483648.0f;
    return out;
}

std::vector<float> u16_to_float(std::span<const std::uint16_t> samples) {
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // No input gives exactly zero: 32768 gives about 0.0000153.
        out[i] = (float(samples[i]) / 65535.0f) * 2.0f - 1.0f;
    }
    return out;
}

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint64_t channels) {
    if (channels <= 1) return std::vector<float>(samples.begin(), samples.end());
    // Integer division decides the frame count, for example 7 samples over 2 channels give 3
    // frames.
    std::size_t frames = samples.size() / channels;
    std::vector<float> out(frames);
    const float divisor = float(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        // Interleaved layout: frame f's channel c sits at f * channels + c.
        for (std::uint64_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
        out[f] = sum / divisor;
    }
    return out;
}

std::vector<std::uint8_t> samples_to_pcm16_bytes(std::span<const float> samples) {
    std::vector<std::uint8_t> out(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float v = samples[i];
        std::int16_t s = 0;
        if (!std::isnan(v)) {
            v = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
            s = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        }
        // The cast keeps the two's complement bits, so -1 becomes 0xFFFF and is written as ff ff.
        auto u = static_cast<std::uint16_t>(s);
        out[2 * i] = static_cast<std::uint8_t>(u & 0xff);
        out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return out;
}

}  // namespace velkin::audio
