// Merging a session folder (chunks.ndjson, input.pcm, output.pcm) into one 16 kHz signed 16-bit
// WAV file: mono when only the microphone was recorded, else stereo with the microphone left and
// system audio right. Works from the folder's files alone, so it also finalises folders that a
// crashed or still-running writer left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "audio/finalize/chunk_placement.h"
#include "audio/finalize/posix_file.h"
#include "common/result.h"

namespace velkin::finalize {

inline constexpr std::size_t kMergeWindowSamples = 16384;

struct FinalizeWavResult {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t durationMs = 0;
    std::uint16_t channels = 1;
    std::uint64_t inputChunks = 0;
    std::uint64_t outputChunks = 0;
};

// Writes the merged WAV to `output_wav` (through a temporary file renamed into place) and
// answers its record, or the error text. A folder that holds no audio at all is an error; a
// folder whose manifest is missing or has no usable entry but whose PCM files hold audio is
// salvaged with each stream's audio placed from the start of the timeline.
Result<FinalizeWavResult> finalize_wav(const std::filesystem::path& session_dir,
                                       const std::filesystem::path& output_wav);

// The stream's PCM file, or none (an invalid descriptor) when the stream has no placements or
// the file is missing ("[finalizer] PCM file missing: <path>"); other failures:
// "Failed to open <path>: <cause>".
Result<FileDescriptor> open_stream_pcm(const std::filesystem::path& pcm_path, bool has_placements);

// Fills the part of `window` (timeline samples [window_start, window_end)) that the stream's
// placements cover, reading exactly the overlapping byte ranges through `io_buf`. `cursor`
// is kept between calls. Bytes beyond the end of a truncated file read as silence; the bytes
// that were there are kept.
Status read_stream_into_window(int pcm_fd, std::span<const ChunkPlacement> placements,
                               std::size_t& cursor, std::int64_t window_start,
                               std::int64_t window_end, std::span<std::int16_t> window,
                               std::span<std::uint8_t> io_buf);

}  // namespace velkin::finalize
