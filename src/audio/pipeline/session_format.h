// The formats of a session folder: one manifest line of chunks.ndjson per batch, session.json,
// and the strict reader of a manifest line that the finalisation uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_interfaces.h"
#include "common/result.h"

namespace velkin::audio {

inline constexpr const char* kInputPcmFile = "input.pcm";
inline constexpr const char* kOutputPcmFile = "output.pcm";
inline constexpr const char* kManifestFile = "chunks.ndjson";
inline constexpr const char* kSessionJsonFile = "session.json";
// session.json is written here first and renamed over the real file.
inline constexpr const char* kSessionJsonTempFile = "session.json.tmp";

inline const char* pcm_file_name(AudioStream stream) {
    return stream == AudioStream::Input ? kInputPcmFile : kOutputPcmFile;
}

// A JSON string literal, quotes included. Only the quotation mark, the backslash and the control
// characters 0x00-0x1F are escaped (\b \t \n \f \r, the others as \u00xx); everything else,
// non-ASCII included, stands as it is.
std::string quote_json_string(std::string_view text);

// One manifest line without its LF:
// {"stream":"input","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0}
std::string format_manifest_line(AudioStream stream, std::uint64_t byte_offset,
                                 std::uint64_t byte_length, std::uint32_t sample_rate,
                                 std::uint64_t timeline_start_ms);

struct SessionMetadata {
    std::uint32_t version = 1;
    std::string session_id;
    std::optional<std::string> title;
    std::optional<std::string> user_id;
    std::uint64_t started_at = 0;
    std::uint64_t updated_at = 0;
    bool recording_active = true;
};

// session.json: members in a fixed order, two-space indent, LF line breaks, no final LF.
std::string format_session_json(const SessionMetadata& metadata);

struct ChunkManifestEntry {
    std::string stream;
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;
    std::uint32_t sample_rate = 0;
    double timeline_start_ms = 0;
};

// Reads one manifest line as a complete JSON document, either the object form (the five members
// in any order, each exactly once, other members skipped) or the array form (exactly five
// elements in member order).
Result<ChunkManifestEntry> read_chunk_manifest_entry(std::string_view line);

}  // namespace velkin::audio
