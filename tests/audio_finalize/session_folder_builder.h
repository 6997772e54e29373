// Builds session folders the way the session writer lays them out: PCM appended per stream and
// one manifest line per chunk, with hooks to damage them as a crash would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace velkin::finalize::testing {

class SessionFolderBuilder {
  public:
    explicit SessionFolderBuilder(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
    }

    const fs::path& folder() const { return folder_; }
    fs::path pcm_path(const std::string& stream) const { return folder_ / (stream + ".pcm"); }
    fs::path manifest_path() const { return folder_ / "chunks.ndjson"; }

    // Appends the samples to the stream's PCM file and a manifest line for them.
    SessionFolderBuilder& chunk(const std::string& stream, const std::vector<std::int16_t>& samples,
                                std::uint64_t timeline_ms);
    // Appends a raw text to the manifest (lines the writer never wrote, damage).
    SessionFolderBuilder& manifest_text(const std::string& text);
    // Appends bytes to a PCM file without a manifest line.
    SessionFolderBuilder& stray_pcm(const std::string& stream, const std::vector<std::int16_t>& s);
    // Cuts the stream's PCM file to `bytes`.
    SessionFolderBuilder& truncate_pcm(const std::string& stream, std::uint64_t bytes);

  private:
    void append(const fs::path& path, const std::vector<std::uint8_t>& bytes);
    std::uint64_t size_of(const fs::path& path) const;

    fs::path folder_;
};

}  // namespace velkin::finalize::testing
