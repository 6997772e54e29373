/*
 * Parses a RIFF/WAVE header sequentially through a BufferedReader to find the format fields and
 * where the sample data starts, then checks the format against what the Opus path accepts. After
 * the RIFF and WAVE tags, chunks are walked in file order: fmt is parsed, any other chunk is
 * skipped with its pad byte, and the walk stops at the first data chunk. Running out of bytes
 * before a data chunk, or reaching data without a fmt chunk of nonzero channels, is reported as a
 * missing chunk.
 */
#include "audio/finalize/wav_reader.h"

#include <cstring>

namespace velkin::finalize {
namespace {

constexpr const char* kMissingChunk = "Invalid WAV: missing fmt or data chunk";

// Reads a fixed-size little-endian field; failures carry the field's context.
template <class T>
Result<T> read_le(BufferedReader& reader, const char* context) {
    // Combines sizeof(T) bytes, low byte first. The context prefixes the reader's error, for
    // example "chunk size: failed to fill whole buffer".
    std::uint8_t bytes[sizeof(T)];
    if (auto s = reader.read_exact(bytes); !s) return Error{std::string(context) + s.error()};
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{bytes[i]} << (8 * i));
    return value;
}

Status read_id(BufferedReader& reader, char (&id)[4], const char* context) {
    std::uint8_t bytes[4];
    if (auto s = reader.read_exact(bytes); !s) return Error{std::string(context) + s.error()};
    std::memcpy(id, bytes, 4);
    return {};
}

}  // namespace

Result<WavLayout> read_wav_layout(BufferedReader& reader, std::uint64_t file_size) {
    char id[4];
    if (auto s = read_id(reader, id, "read RIFF: "); !s) return std::move(s).take_error();
    if (std::memcmp(id, "RIFF", 4) != 0) return Error{"Not a RIFF file"};
    // The RIFF size is read only to move past it; its value is not checked against the file.
    if (auto size = read_le<std::uint32_t>(reader, "read size: "); !size)
        return std::move(size).take_error();
    if (auto s = read_id(reader, id, "read WAVE: "); !s) return std::move(s).take_error();
    if (std::memcmp(id, "WAVE", 4) != 0) return Error{"Not a WAVE file"};

    WavLayout layout;
    bool have_fmt = false;
    // Any failure to read the next chunk id, including the file ending cleanly, is reported as a
    // missing chunk rather than as an end-of-file error.
    if (!read_id(reader, id, "")) return Error{kMissingChunk};
    for (;;) {
        auto size = read_le<std::uint32_t>(reader, "chunk size: ");
        if (!size) return std::move(size).take_error();
        if (std::memcmp(id, "data", 4) == 0) {
            // The position sits right after the data size field, so dataStart is the offset of the
            // first sample byte, and the reader is left there.
            layout.dataStart = reader.position();
            layout.dataLength = *size;
            break;
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            auto code = read_le<std::uint16_t>(reader, "fmt: ");
            if (!code) return std::move(code).take_error();
            auto channels = read_le<std::uint16_t>(reader, "channels: ");
            if (!channels) return std::move(channels).take_error();
            auto rate = read_le<std::uint32_t>(reader, "sample_rate: ");
            if (!rate) return std::move(rate).take_error();
            auto byte_rate = read_le<std::uint32_t>(reader, "byte_rate: ");
            if (!byte_rate) return std::move(byte_rate).take_error();
            auto align = read_le<std::uint16_t>(reader, "block_align: ");
            if (!align) return std::move(align).take_error();
            auto bits = read_le<std::uint16_t>(reader, "bits_per_sample: ");
            if (!bits) return std::move(bits).take_error();
            layout.formatCode = *code;
            layout.channels = *channels;
            layout.sampleRate = *rate;
            layout.bitsPerSample = *bits;
            // Only the latest fmt chunk counts, and one with zero channels is treated as absent.
            have_fmt = *channels != 0;
            // Fields beyond the 16-byte PCM form are skipped, plus one pad byte when the size is
            // odd. Example: size 18 skips 2, and size 17 skips 1 + 1.
            if (*size > 16) {
                if (auto s = reader.skip(*size - 16 + (*size % 2)); !s)
                    return Error{"skip fmt extra: " + s.error()};
            }
        } else {
            // Chunks are padded to an even length, so a 5-byte chunk skips 6. The size is widened
            // first so that 0xFFFFFFFF plus the pad cannot wrap.
            if (auto s = reader.skip(std::uint64_t{*size} + (*size % 2)); !s)
                return Error{"skip chunk: " + s.error()};
        }
        if (!read_id(reader, id, "")) return Error{kMissingChunk};
    }
    if (!have_fmt) return Error{kMissingChunk};
    // A writer that could not express the length saturated the field; the samples then run to
    // the end of the file.
    if (layout.dataLength == 0xFFFFFFFFull && file_size > layout.dataStart)
        layout.dataLength =
            std::max<std::uint64_t>(layout.dataLength, file_size - layout.dataStart);
    return layout;
}

// The checks run in the order format code, bits, channels, rate, so only the first mismatch is
// reported. Zero channels does not reach here as a problem, because read_wav_layout already treats
// it as a missing fmt chunk.
Status check_wav_format_for_opus(const WavLayout& layout) {
    if (layout.formatCode != 1)
        return Error{"Unsupported WAV format code " + std::to_string(layout.formatCode) +
                     ": only linear PCM (1) is supported"};
    if (layout.bitsPerSample != 16)
        return Error{"Only 16-bit WAV supported, got " + std::to_string(layout.bitsPerSample) +
                     "-bit"};
    if (layout.channels > 2)
        return Error{"Unsupported channel count " + std::to_string(layout.channels) +
                     ": only mono or stereo WAV is supported"};
    // These are the five input rates Opus encodes; any other rate is refused rather than
    // converted.
    switch (layout.sampleRate) {
        case 8000:
        case 12000:
        case 16000:
        case 24000:
        case 48000:
            return {};
        default:
            return Error{"Unsupported sample rate for Opus: " + std::to_string(layout.sampleRate) +
                         ". Supported: 8000, 12000, 16000, 24000, 48000"};
    }
}

}  // namespace velkin::finalize
