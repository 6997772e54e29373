// The Ogg Opus compressor: a 16-bit PCM WAV file (mono or stereo, 8 to 48 kHz) becomes a mono
// Ogg Opus file of 20 ms packets at 48 kbit/s (RFC 7845 on RFC 3533 pages), in one sequential
// pass and constant memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/finalize/opus_frame_encoder.h"
#include "common/result.h"

namespace velkin::finalize {

inline constexpr std::int32_t kOpusBitrate = 48000;
inline constexpr std::size_t kOpusPacketBufferBytes = 4000;

struct CompressionResult {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t originalSize = 0;
    double compressionRatio = 1.0;
};

struct CompressOptions {
    OpusEncoderFactory make_encoder = create_libopus_voip_encoder;
};

// Encodes `input_wav` into `output_ogg`, one second of packets per Ogg page, which is written
// through a temporary file and renamed into place once complete, so a failure leaves no partial
// output and an existing file at `output_ogg` is replaced only by a finished one. The stream ends
// with enough packets to carry the encoder's lookahead, and its last granule position makes a
// decoder yield exactly the input's sample count.
Result<CompressionResult> compress_wav_to_opus(const std::filesystem::path& input_wav,
                                               const std::filesystem::path& output_ogg,
                                               const CompressOptions& options = {});

// The mono sample of a stereo frame: the average on 32-bit integers, rounded toward zero.
inline std::int16_t average_stereo_sample(std::int16_t left, std::int16_t right) {
    return static_cast<std::int16_t>((std::int32_t{left} + std::int32_t{right}) / 2);
}

// Whether two paths name the same file without asking the file system: equal components, so
// doubled separators make no difference.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velkin::finalize
