// Brings a session folder's manifest and PCM files back into agreement after a failed write or a
// crash, and tells from which byte counts recording goes on. Every failing step is skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "audio/pipeline/session_file_ops.h"

namespace velkin::audio {

struct StreamByteCounts {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
};

// The bytes of each stream that the manifest's lines cover (the largest byteOffset + byteLength).
// Lenient: lines that do not parse, are not objects or name another stream are skipped, and
// missing or ill-typed offsets and lengths count as 0. Text that is not valid UTF-8 covers
// nothing.
StreamByteCounts manifest_coverage(std::string_view manifest_text);

// The repair, on a folder whose files nobody holds open for writing:
// 1. cuts a partial last line off chunks.ndjson (after its last LF, or to empty);
// 2. measures what the manifest covers;
// 3. extends a PCM file shorter than its coverage with zeros (never shortens one);
// and returns each stream's byte count: the larger of its file size and its coverage, which is
// where the stream's next batch begins.
StreamByteCounts repair_session_folder(SessionFileOps& files, const std::filesystem::path& folder);

}  // namespace velkin::audio
