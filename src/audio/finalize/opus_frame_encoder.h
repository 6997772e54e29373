// The encoder as the compressor sees it: one 20 ms mono frame in, one Opus packet out. The real
// one is libopus in its voice mode; tests put in encoders that fail on purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace velkin::finalize {

class OpusFrameEncoder {
  public:
    virtual ~OpusFrameEncoder() = default;
    // Each returns a libopus status: 0 (or, for encode, the packet length) on success, a
    // negative libopus error code on failure.
    virtual int set_bitrate(std::int32_t bits_per_second) = 0;
    virtual int get_lookahead(std::int32_t& samples) = 0;
    virtual int encode(std::span<const std::int16_t> frame, std::span<std::uint8_t> packet) = 0;
};

// The encoder, or the libopus error code that prevented it.
struct EncoderCreation {
    std::unique_ptr<OpusFrameEncoder> encoder;
    int error = 0;
};

// Makes a mono encoder for input at `sample_rate` Hz.
using OpusEncoderFactory = std::function<EncoderCreation(std::uint32_t sample_rate)>;

// libopus, one channel, OPUS_APPLICATION_VOIP.
EncoderCreation create_libopus_voip_encoder(std::uint32_t sample_rate);

// The description of a libopus error code ("Passed buffer was too small" for -2).
std::string describe_opus_error(int code);

}  // namespace velkin::finalize
