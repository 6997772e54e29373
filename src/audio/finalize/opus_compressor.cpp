#include "audio/finalize/opus_compressor.h"

#include <optional>
#include <vector>

#include "audio/finalize/ogg_page_writer.h"
#include "audio/finalize/opus_headers.h"
#include "audio/finalize/posix_file.h"
#include "audio/finalize/text_forms.h"
#include "audio/finalize/wav_reader.h"

namespace velkin::finalize {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoAudio = "WAV file contains no audio data";
constexpr std::uint64_t kGranuleRate = 48000;
constexpr std::uint64_t kGranulePerPacket = 960;  // 20 ms at 48 kHz
// A page is closed after one second of audio. Players buffer a whole page before they can
// seek into it or play it, and RFC 7845 tools flag pages of 5 s and more ("high muxing
// delay"), which 255 packets of 20 ms would reach.
constexpr std::uint64_t kPacketsPerPage = 50;

// The page writer's output: the temporary file through an 8192-byte buffer.
class FileSink final : public ByteSink {
  public:
    explicit FileSink(int fd) : writer_(fd) {}
    Status write(std::span<const std::uint8_t> bytes) override { return writer_.write(bytes); }
    Status flush() { return writer_.flush(); }

  private:
    BufferedWriter writer_;
};

std::string opus_error_text(const char* context, int code) {
    const std::string d = describe_opus_error(code);
    return std::string(context) + d + ": " + d;
}

// Reads until `buffer` is full or the file ends.
Result<std::size_t> read_pcm_frame(BufferedReader& reader, std::span<std::uint8_t> buffer) {
    auto n = reader.read_full(buffer);
    if (!n) return Error{"read PCM: " + n.error()};
    return *n;
}

std::int16_t sample_at(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0]) |
                                     (static_cast<std::uint16_t>(p[1]) << 8));
}

}  // namespace

bool same_path_components(const fs::path& a, const fs::path& b) {
    auto ia = a.begin(), ib = b.begin();
    auto skip_empty = [](fs::path::iterator& it, const fs::path& p) {
        // A trailing separator shows up as an empty last element.
        while (it != p.end() && it->empty()) ++it;
    };
    for (;;) {
        skip_empty(ia, a);
        skip_empty(ib, b);
        if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
        if (*ia != *ib) return false;
        ++ia;
        ++ib;
    }
}

Result<CompressionResult> compress_wav_to_opus(const fs::path& input_wav,
                                               const fs::path& output_ogg,
                                               const CompressOptions& options) {
    if (same_path_components(input_wav, output_ogg))
        return Error{"input and output paths must differ"};

    int open_error = 0;
    FileDescriptor input = open_for_reading(input_wav, open_error);
    if (!input.valid()) return Error{"Failed to open WAV: " + errno_text(open_error)};
    auto original_size = file_size(input.get());
    if (!original_size) return Error{"metadata: " + original_size.error()};
    // The same file under another name (a link, "." components): writing the output would
    // replace the input.
    if (auto existing = identity_of_path(output_ogg)) {
        auto id = identity_of(input.get());
        if (id && *id == *existing) return Error{"input and output paths must differ"};
    }
    BufferedReader reader(input.get());
    if (auto s = reader.seek(0); !s) return Error{"seek: " + s.error()};

    auto layout = read_wav_layout(reader, *original_size);
    if (!layout) return std::move(layout).take_error();
    if (auto s = check_wav_format_for_opus(*layout); !s) return std::move(s).take_error();
    const std::uint32_t rate = layout->sampleRate;

    EncoderCreation creation = options.make_encoder(rate);
    if (!creation.encoder) return Error{opus_error_text("Opus encoder init: ", creation.error)};
    OpusFrameEncoder& encoder = *creation.encoder;
    if (int status = encoder.set_bitrate(kOpusBitrate); status < 0)
        return Error{opus_error_text("set bitrate: ", status)};

    if (fs::path parent = output_ogg.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return Error{"create output dir: " + ec.message()};
    }
    auto temp = TemporaryOutput::create(output_ogg);
    if (!temp) return Error{"create output: " + temp.error()};
    FileSink sink(temp->fd());
    OggPageWriter pages(sink, kOggSerial);

    std::int32_t lookahead = 0;
    if (int status = encoder.get_lookahead(lookahead); status < 0)
        return Error{opus_error_text("get lookahead: ", status)};
    const auto pre_skip = static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(lookahead) * static_cast<std::uint32_t>(kGranuleRate) / rate);

    if (auto s = pages.write_packet(build_opus_head(rate, pre_skip), 0, PacketEnd::EndOfPage); !s)
        return Error{"write OpusHead: " + s.error()};
    if (auto s = pages.write_packet(build_opus_tags(), 0, PacketEnd::EndOfPage); !s)
        return Error{"write OpusTags: " + s.error()};

    if (auto s = reader.seek(layout->dataStart); !s) return Error{"seek to data: " + s.error()};

    const std::size_t frame_samples = rate / 50;
    const std::size_t bytes_per_frame = std::size_t{layout->channels} * 2;
    const std::size_t full_frame_bytes = frame_samples * bytes_per_frame;
    std::vector<std::uint8_t> read_buffer(full_frame_bytes);
    std::vector<std::int16_t> pcm(frame_samples);
    std::vector<std::uint8_t> packet(kOpusPacketBufferBytes);
    std::vector<std::uint8_t> pending;
    bool have_pending = false;
    std::uint64_t packets = 0;
    std::uint64_t samples_read = 0;  // T: sample frames taken from the input

    // Encodes `pcm`, writes the packet held back from the previous frame and holds this one back
    // in its place, so the last packet can end the stream with its trimming granule position.
    auto encode_frame = [&]() -> Status {
        int length = encoder.encode(pcm, packet);
        if (length < 0) return Error{opus_error_text("Opus encode: ", length)};
        if (have_pending) {
            const auto granule = static_cast<std::int64_t>(kGranulePerPacket * packets);
            const PacketEnd end =
                packets % kPacketsPerPage == 0 ? PacketEnd::EndOfPage : PacketEnd::Normal;
            if (auto s = pages.write_packet(pending, granule, end); !s)
                return Error{"write Ogg packet: " + s.error()};
        }
        pending.assign(packet.begin(), packet.begin() + length);
        have_pending = true;
        ++packets;
        return {};
    };

    std::uint64_t remaining = layout->dataLength;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, full_frame_bytes));
    if (n == 0) return Error{kNoAudio};
    while (n > 0) {
        auto got = read_pcm_frame(reader, std::span(read_buffer).first(n));
        if (!got) return std::move(got).take_error();
        const std::size_t w = *got;
        if (w == 0 || w < bytes_per_frame) break;
        const std::size_t s = w / bytes_per_frame;
        const std::uint8_t* p = read_buffer.data();
        if (layout->channels == 2) {
            for (std::size_t i = 0; i < s; ++i, p += 4) {
                pcm[i] = average_stereo_sample(sample_at(p), sample_at(p + 2));
            }
        } else {
            for (std::size_t i = 0; i < s; ++i, p += 2) pcm[i] = sample_at(p);
        }
        std::fill(pcm.begin() + static_cast<std::ptrdiff_t>(s), pcm.end(), 0);
        if (auto st = encode_frame(); !st) return std::move(st).take_error();
        samples_read += s;
        remaining -= w;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, full_frame_bytes));
    }
    if (!have_pending) return Error{kNoAudio};

    // The decoder gives back audio `pre_skip` samples late, so the input's last samples are
    // still inside the encoder when the input ends. Silent frames push them out until the
    // packets hold at least pre_skip + T samples at 48 kHz; the final granule position then
    // trims the decoded stream to exactly T samples.
    const std::uint64_t final_granule = samples_read * kGranuleRate / rate + pre_skip;
    std::fill(pcm.begin(), pcm.end(), 0);
    while (packets * kGranulePerPacket < final_granule) {
        if (auto st = encode_frame(); !st) return std::move(st).take_error();
    }
    if (auto s = pages.write_packet(pending, static_cast<std::int64_t>(final_granule),
                                    PacketEnd::EndOfStream);
        !s)
        return Error{"write final Ogg packet: " + s.error()};

    if (auto s = sink.flush(); !s) return Error{"flush: " + s.error()};
    if (auto s = temp->sync(); !s) return Error{"fsync: " + s.error()};
    auto size = file_size(temp->fd());
    if (!size) return Error{"output metadata: " + size.error()};
    if (auto s = temp->commit(); !s) return Error{"move output into place: " + s.error()};

    CompressionResult result;
    result.path = to_utf8_lossy(output_ogg.native());
    result.size = *size;
    result.originalSize = *original_size;
    result.compressionRatio =
        *original_size == 0 ? 1.0
                            : static_cast<double>(*size) / static_cast<double>(*original_size);
    return result;
}

}  // namespace velkin::finalize
