/*
 * Puts libopus behind OpusFrameEncoder. The factory creates a one-channel VOIP encoder at the
 * given rate and hands it to LibopusEncoder, which owns the handle and forwards bitrate, lookahead
 * and encode calls, returning libopus status codes unchanged. describe_opus_error turns those
 * codes into text for messages.
 */
#include "audio/finalize/opus_frame_encoder.h"

#include <opus/opus.h>

namespace velkin::finalize {
namespace {

class LibopusEncoder final : public OpusFrameEncoder {
  public:
    explicit LibopusEncoder(OpusEncoder* encoder) : encoder_(encoder) {}
    // The wrapper destroys the handle exactly once. Copying is deleted so that two wrappers cannot
    // destroy the same handle.
    ~LibopusEncoder() override { opus_encoder_destroy(encoder_); }
    LibopusEncoder(const LibopusEncoder&) = delete;
    LibopusEncoder& operator=(const LibopusEncoder&) = delete;

    int set_bitrate(std::int32_t bits_per_second) override {
        return opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bits_per_second));
    }
    int get_lookahead(std::int32_t& samples) override {
        opus_int32 value = 0;
        int status = opus_encoder_ctl(encoder_, OPUS_GET_LOOKAHEAD(&value));
        samples = value;
        return status;
    }
    int encode(std::span<const std::int16_t> frame, std::span<std::uint8_t> packet) override {
        // With one channel, frame.size() is the number of samples per channel. packet.size() caps
        // the output, and the return value is the packet length or a negative error code.
        return opus_encode(encoder_, frame.data(), static_cast<int>(frame.size()), packet.data(),
                           static_cast<opus_int32>(packet.size()));
    }

  private:
    OpusEncoder* encoder_;
};

}  // namespace

EncoderCreation create_libopus_voip_encoder(std::uint32_t sample_rate) {
    int error = OPUS_OK;
    OpusEncoder* encoder =
        opus_encoder_create(static_cast<opus_int32>(sample_rate), 1, OPUS_APPLICATION_VOIP, &error);
    // A null encoder with an OK status is reported as OPUS_ALLOC_FAIL, so a failed creation always
    // carries a nonzero error.
    if (error != OPUS_OK || !encoder) {
        if (encoder) opus_encoder_destroy(encoder);
        return {nullptr, error != OPUS_OK ? error : OPUS_ALLOC_FAIL};
    }
    return {std::make_unique<LibopusEncoder>(encoder), 0};
}

// Codes -1 to -7 get fixed text. Any other code, including a positive one, goes to the default
// branch with its number.
std::string describe_opus_error(int code) {
    switch (code) {
        case -1:
            return "Passed argument violated Opus' specified requirements";
        case -2:
            return "Passed buffer was too small";
        case -3:
            return "Internal error inside Opus occured";
        case -4:
            return "Opus received a packet violating requirements";
        case -5:
            return "Unimplemented code branch was attempted to be executed";
        case -6:
            return "Opus-type instance is in an invalid state";
        case -7:
            return "Opus was unable to allocate memory";
        default:
            return "Unknown libopus error code " + std::to_string(code);
    }
}

}  // namespace velkin::finalize
