// Reading a session's chunks.ndjson: one strict JSON record per line, read line by line so a
// folder left behind by a crashed writer (half-written last line, stray bytes) still yields every
// complete entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_interfaces.h"
#include "common/result.h"

namespace velkin::finalize {

// One manifest line as written: where a batch lies in its stream's PCM file and where it belongs
// on the session timeline.
struct ChunkManifestEntry {
    std::string stream;
    std::uint64_t byteOffset = 0;
    std::uint64_t byteLength = 0;
    std::uint32_t sampleRate = 0;
    double timelineStartMs = 0;
};

// Reads one line as a complete JSON document: an object with the five members (any order, each
// exactly once, other members ignored) or an array of exactly five elements in member order.
Result<ChunkManifestEntry> parse_manifest_line(std::string_view line);

// A kept entry of one of the two recorded streams.
struct ManifestChunk {
    audio::AudioStream stream;
    std::uint64_t byteOffset;
    std::uint64_t byteLength;
    std::uint32_t sampleRate;
    double timelineStartMs;
};

struct ManifestContents {
    bool found = false;                 // false when the file does not exist
    std::vector<ManifestChunk> chunks;  // in file order
};

// Lines longer than this cannot be a manifest entry; they are skipped as invalid without being
// held in memory whole.
inline constexpr std::size_t kMaxManifestLineBytes = 1 << 20;

// Reads the whole manifest. A missing file gives no entries; lines that are not UTF-8, blank
// lines and entries of other streams are passed over silently; a line that does not parse is
// skipped with "[finalizer] Skipping invalid manifest line in <path>". Other failures:
// "Failed to read manifest <path>: <cause>".
Result<ManifestContents> read_manifest(const std::filesystem::path& manifest_path);

}  // namespace velkin::finalize
