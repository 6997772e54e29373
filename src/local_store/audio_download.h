// download_audio_file: fetches one file with HTTP GET and saves it on the Desktop under a cleaned
// name, or at a path the user chose inside Desktop, Documents or the home folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::local_store {

struct DownloadRequest {
    std::string url;
    std::string filename;                    // used only without `output_path`
    std::optional<std::string> output_path;  // checked by validate_output_path
};

struct DownloadLimits {
    std::chrono::seconds connect_timeout{30};
    std::chrono::milliseconds total_timeout{std::chrono::hours(1)};
    std::uint64_t max_bytes = std::uint64_t{2} << 30;  // 2 GiB
    int max_redirects = 10;
};

inline constexpr const char* kDefaultAudioFileName = "recording-audio.m4a";

// Answers the path written, as UTF-8 text. The body is streamed into a temporary file next to
// the target and renamed over it only once it arrived whole with a success status: a failed
// download leaves no partial file and never empties a file already there. Error texts:
// the output-path check's own, "Unable to locate the desktop directory.",
// "Failed to prepare desktop folder: <cause>", "Failed to download audio: <cause>",
// "Download failed with status: <code reason>", "Failed to read audio data: <cause>",
// "Failed to create audio file: <cause>", "Failed to write audio file: <cause>".
Result<std::string> download_audio_file(const DownloadRequest& request,
                                        const DownloadLimits& limits = {});

}  // namespace velkin::local_store
