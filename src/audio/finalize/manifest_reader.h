// Reading a session's chunks.ndjson line by line with the session format's strict entry reader,
// so a folder left behind by a crashed writer (half-written last line, stray bytes) still yields
// every complete entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_interfaces.h"
#include "common/result.h"

namespace velkin::finalize {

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
