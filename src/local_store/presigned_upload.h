// upload_file_to_url: one local file sent to a presigned address in a single HTTP PUT with a
// declared length, streamed from disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::local_store {

struct UploadRequest {
    std::string file_path;     // used as passed
    std::string url;           // the presigned address, query included
    std::string content_type;  // sent unchanged as "Content-Type"
};

struct UploadLimits {
    // Folders whose regular files may be sent (the application data directory and any recorder
    // drive); links are resolved before the check.
    std::vector<std::filesystem::path> allowed_roots;
    std::chrono::seconds connect_timeout{30};
    // Replaces the size-based request time-out (tests of a server that never answers).
    std::optional<std::chrono::milliseconds> request_timeout;
};

// One second per 25,000 bytes, never less than 300 s and never more than 3,600 s.
std::int64_t upload_timeout_seconds(std::uint64_t size);

// Pieces of the file handed to the client at a time.
inline constexpr std::size_t kUploadPieceBytes = 4096;

// Success when the server answers 200-299. Error texts: "Failed to open file '<path>': <cause>",
// "Failed to read file metadata '<path>': <cause>", "File is empty: <path>",
// "Failed to build HTTP client: <cause>", "Upload request failed: <error chain>",
// "S3 upload failed with status <code reason>: <response text>". No text carries the address's
// query string or credentials.
Status upload_file_to_url(const UploadRequest& request, const UploadLimits& limits);

}  // namespace velkin::local_store
