/*
 * Builds one WAV file from a session folder. The manifest's chunks are placed per stream on a
 * shared sample timeline, each stream's PCM file is opened, and the timeline is walked in windows
 * of kMergeWindowSamples frames. For each window, read_stream_into_window copies the covered bytes
 * of each stream into a zeroed sample buffer, so gaps stay silent. The two buffers are then
 * interleaved as stereo, or the input buffer is written alone as mono. Output goes to a temporary
 * file whose header size fields are rewritten after the data, then it is synced and renamed into
 * place.
 */
#include "audio/finalize/session_merge.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "audio/finalize/manifest_reader.h"
#include "audio/finalize/text_forms.h"
#include "audio/finalize/wav_format.h"
#include "common/log.h"

namespace velkin::finalize {
namespace fs = std::filesystem;

namespace {

// Per-stream state kept across the window loop. `file` is invalid when the stream has no audio.
// `cursor` is the index of the first placement that may still overlap a later window. The window
// reader assumes placements are ordered by start sample.
struct StreamSource {
    fs::path pcm_path;
    std::vector<ChunkPlacement> placements;
    FileDescriptor file;
    std::size_t cursor = 0;
};

// The merged timeline: from the earliest placement of either stream to the latest end.
struct Timeline {
    std::int64_t start = 0;
    std::uint64_t frames = 0;
};

// The start is the smallest front() start over the non-empty streams; the end is the largest
// placement_end over all placements. Example: input starts at 100 and ends at 300, output starts
// at 50, so start is 50 and frames is 250. No placements, or an end not past the start, gives zero
// frames, which skips the data loop.
Timeline timeline_of(const StreamSource& input, const StreamSource& output) {
    std::optional<std::int64_t> start;
    std::int64_t end = 0;
    for (const StreamSource* s : {&input, &output}) {
        if (s->placements.empty()) continue;
        std::int64_t first = s->placements.front().startSample;
        start = start ? std::min(*start, first) : first;
        for (const auto& p : s->placements) end = std::max(end, placement_end(p));
    }
    if (!start || end <= *start) return {};
    return Timeline{*start, static_cast<std::uint64_t>(end - *start)};
}

// A folder whose manifest gave nothing to place keeps its audio anyway: each stream's whole
// PCM file from the start of the timeline.
void salvage_without_manifest(const fs::path& session_dir, StreamSource& source) {
    // The file size halved is the sample count; an odd trailing byte is dropped. A missing file or
    // one under 2 bytes adds nothing. A 32001-byte file gives one placement of 16000 samples with
    // start and byte offset 0.
    std::error_code ec;
    std::uintmax_t bytes = fs::file_size(source.pcm_path, ec);
    if (ec || bytes < 2) return;
    source.placements.push_back(ChunkPlacement{0, bytes / 2, 0});
    log_err("[finalizer] No usable manifest entries in " + quote_path(session_dir) + "; placing " +
            quote_path(source.pcm_path) + " from the start");
}

// Builds each signed sample from a byte pair, low byte first: 0x34 0x12 gives 0x1234, and 0xFF
// 0xFF gives -1. An odd last byte is ignored. `out` must have room for size/2 samples.
void decode_le16(std::span<const std::uint8_t> bytes, std::int16_t* out) {
    const std::size_t n = bytes.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i]) |
                                           (static_cast<std::uint16_t>(bytes[2 * i + 1]) << 8));
    }
}

// The inverse of decode_le16: the low byte is written, then the high byte, so -1 becomes 0xFF
// 0xFF.
void encode_le16(std::int16_t v, std::uint8_t* out) {
    const auto u = static_cast<std::uint16_t>(v);
    out[0] = static_cast<std::uint8_t>(u);
    out[1] = static_cast<std::uint8_t>(u >> 8);
}

}  // namespace

Result<FileDescriptor> open_stream_pcm(const fs::path& pcm_path, bool has_placements) {
    // Nothing is opened for a stream without placements, so its PCM file is never read even if it
    // exists.
    if (!has_placements) return FileDescriptor{};
    int error_number = 0;
    FileDescriptor fd = open_for_reading(pcm_path, error_number);
    if (fd.valid()) return fd;
    if (error_number == ENOENT) {
        log_err("[finalizer] PCM file missing: " + quote_path(pcm_path));
        return FileDescriptor{};
    }
    return Error{"Failed to open " + quote_path(pcm_path) + ": " + errno_text(error_number)};
}

Status read_stream_into_window(int pcm_fd, std::span<const ChunkPlacement> placements,
                               std::size_t& cursor, std::int64_t window_start,
                               std::int64_t window_end, std::span<std::int16_t> window,
                               std::span<std::uint8_t> io_buf) {
    // With no file, the window keeps the zeros the caller filled it with.
    if (pcm_fd < 0) return {};
    // Windows only move forward, so a placement ending at or before this window's start can never
    // overlap a later one. The cursor stops at the first placement that still reaches into this
    // window.
    while (cursor < placements.size() && placement_end(placements[cursor]) <= window_start)
        ++cursor;
    for (std::size_t i = cursor; i < placements.size(); ++i) {
        const ChunkPlacement& p = placements[i];
        // Ordering by start lets the first placement starting at or past the window end stop the
        // scan.
        if (p.startSample >= window_end) break;
        const std::int64_t from = std::max(p.startSample, window_start);
        const std::int64_t to = std::min(placement_end(p), window_end);
        if (from >= to) continue;
        // Example: a placement starting at timeline sample 1000 with byte offset 4096, in window
        // [1200, 17584), begins at byte 4096 + 200 * 2 = 4496.
        const std::uint64_t offset =
            static_cast<std::uint64_t>(from - p.startSample) * 2 + p.byteOffset;
        const std::size_t byte_count = static_cast<std::size_t>(to - from) * 2;
        // finalize_wav passes a buffer of 2 * kMergeWindowSamples * channels bytes. That is at
        // least the 2 * n bytes any overlap with an n-sample window needs.
        if (byte_count > io_buf.size()) {
            return Error{"read_stream_into_window: io_buf too small (" +
                         std::to_string(io_buf.size()) + " < " + std::to_string(byte_count) + ")"};
        }
        auto got = read_at(pcm_fd, offset, io_buf.first(byte_count));
        if (!got) return Error{"PCM read failed: " + got.error()};
        if (*got < byte_count) {
            // The file ends inside this range (a writer that died before its bytes reached the
            // disk): what was read stays, the rest is silence.
            const std::size_t kept = *got / 2 * 2;
            std::fill(io_buf.begin() + static_cast<std::ptrdiff_t>(kept),
                      io_buf.begin() + static_cast<std::ptrdiff_t>(byte_count), 0);
            log_err("[finalizer] Truncated PCM near byte_offset=" + std::to_string(offset) +
                    "; continuing");
        }
        // Placements that overlap the same timeline samples overwrite one another, and the later
        // one in the list wins.
        decode_le16(io_buf.first(byte_count), window.data() + (from - window_start));
    }
    return {};
}

Result<FinalizeWavResult> finalize_wav(const fs::path& session_dir, const fs::path& output_wav) {
    const fs::path manifest_path = session_dir / "chunks.ndjson";
    auto manifest = read_manifest(manifest_path);
    if (!manifest) return std::move(manifest).take_error();

    StreamSource input{session_dir / "input.pcm"};
    StreamSource output{session_dir / "output.pcm"};
    input.placements = place_chunks(manifest->chunks, audio::AudioStream::Input);
    output.placements = place_chunks(manifest->chunks, audio::AudioStream::Output);
    // Only the placements are used from here on, so the parsed chunk list is released.
    manifest->chunks = {};
    // Salvage happens only when neither stream has a placement. A stream absent from an otherwise
    // usable manifest stays silent.
    if (input.placements.empty() && output.placements.empty()) {
        salvage_without_manifest(session_dir, input);
        salvage_without_manifest(session_dir, output);
    }

    for (StreamSource* s : {&input, &output}) {
        auto file = open_stream_pcm(s->pcm_path, !s->placements.empty());
        if (!file) return std::move(file).take_error();
        s->file = std::move(*file);
    }
    // Finalising a folder without a single byte of audio would hand the caller an empty file as
    // if it were the recording; refusing keeps the folder from being cleaned up as done.
    if (!input.file.valid() && !output.file.valid())
        return Error{"No audio to finalize in " + quote_path(session_dir)};

    // Output is stereo whenever the output stream has any placement, even if its PCM file turned
    // out missing; that channel is then all zeros.
    const std::uint16_t channels = output.placements.empty() ? 1 : 2;
    const Timeline timeline = timeline_of(input, output);

    // TemporaryOutput::create needs the folder to exist, so missing parents are created first. A
    // bare file name has no parent and needs nothing.
    if (fs::path parent = output_wav.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return Error{"Failed to create output dir: " + ec.message()};
    }
    auto temp = TemporaryOutput::create(output_wav);
    if (!temp) return Error{"Failed to create WAV file: " + temp.error()};
    // Files are compared by device and inode, so the same file reached through a link or another
    // spelling is caught. The check runs before any byte is written, and returning drops the
    // uncommitted temporary file.
    if (auto existing = identity_of_path(output_wav)) {
        for (const StreamSource* s : {&input, &output}) {
            if (!s->file.valid()) continue;
            auto id = identity_of(s->file.get());
            if (id && *id == *existing) return Error{"input and output paths must differ"};
        }
    }

    BufferedWriter writer(temp->fd());
    const auto header = build_wav_header(channels, 0);
    // The header is written directly while the writer's buffer is still empty, so it lands before
    // every sample byte. Its size fields are rewritten by patch_wav_header once data_bytes is
    // known.
    if (auto s = write_all(temp->fd(), header); !s)
        return Error{"Failed to write WAV header: " + s.error()};

    std::uint64_t data_bytes = 0;
    if (timeline.frames > 0) {
        // `bytes` first serves as each stream's read buffer and then as the interleaved output.
        // Both reads finish before encoding overwrites it.
        std::vector<std::int16_t> input_window(kMergeWindowSamples);
        std::vector<std::int16_t> output_window(kMergeWindowSamples);
        std::vector<std::uint8_t> bytes(2 * kMergeWindowSamples * channels);
        std::uint64_t processed = 0;
        while (processed < timeline.frames) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(timeline.frames - processed, kMergeWindowSamples));
            // Only the first n samples are zeroed and used, so samples no placement covers come
            // out as silence.
            std::fill_n(input_window.begin(), n, 0);
            std::fill_n(output_window.begin(), n, 0);
            // Windows are in timeline samples, which may start away from zero. Example: with
            // timeline start 50 and 16384 processed, the window is [16434, 32818).
            const std::int64_t window_start = timeline.start + static_cast<std::int64_t>(processed);
            const std::int64_t window_end = window_start + static_cast<std::int64_t>(n);
            for (auto [s, window] :
                 {std::pair{&input, &input_window}, std::pair{&output, &output_window}}) {
                auto read = read_stream_into_window(s->file.get(), s->placements, s->cursor,
                                                    window_start, window_end, *window, bytes);
                if (!read) return std::move(read).take_error();
            }
            std::uint8_t* out = bytes.data();
            // Each stereo frame takes 4 bytes: the input (microphone) sample, then the output
            // sample.
            if (channels == 2) {
                for (std::size_t k = 0; k < n; ++k, out += 4) {
                    encode_le16(input_window[k], out);
                    encode_le16(output_window[k], out + 2);
                }
            } else {
                for (std::size_t k = 0; k < n; ++k, out += 2) encode_le16(input_window[k], out);
            }
            // A full stereo window is 16384 * 2 * 2 = 65536 bytes.
            const std::size_t byte_count = n * channels * 2;
            if (auto s = writer.write(std::span(bytes).first(byte_count)); !s)
                return Error{"Failed to write WAV data: " + s.error()};
            data_bytes += byte_count;
            processed += n;
        }
    }

    // The flush must come before the sync and the size query, or the buffered tail would be
    // missing from both.
    if (auto s = writer.flush(); !s) return Error{"Failed to flush WAV: " + s.error()};
    if (auto s = patch_wav_header(temp->fd(), data_bytes); !s)
        return Error{"Failed to patch WAV header: " + s.error()};
    if (auto s = temp->sync(); !s) return Error{"Failed to fsync WAV: " + s.error()};
    // The size is taken before commit closes the descriptor. If the query fails, the record falls
    // back to the data bytes plus the 44-byte header.
    auto size = file_size(temp->fd());
    if (auto s = temp->commit(); !s) return Error{"Failed to move WAV into place: " + s.error()};

    FinalizeWavResult result;
    result.path = to_utf8_lossy(output_wav.native());
    result.size = size ? *size : data_bytes + kWavHeaderBytes;
    // At 16 kHz, 16008 frames give 1001 ms.
    result.durationMs = duration_ms_for_frames(timeline.frames);
    result.channels = channels;
    result.inputChunks = input.placements.size();
    result.outputChunks = output.placements.size();
    return result;
}

}  // namespace velkin::finalize
