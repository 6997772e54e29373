/*
 * Writes session folders on disk for the finalize tests. `chunk` takes the PCM file's size before
 * appending the samples and uses it as the manifest line's byte offset, so offsets match a writer
 * that appends in order. The damage hooks reuse the same append step, or resize the file directly,
 * and leave the manifest alone.
 */
#include "session_folder_builder.h"

#include <fstream>

namespace velkin::finalize::testing {

void SessionFolderBuilder::append(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::uint64_t SessionFolderBuilder::size_of(const fs::path& path) const {
    std::error_code ec;
    // The error_code overload turns a missing file into size 0, so a stream's first chunk gets
    // byte offset 0.
    auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

SessionFolderBuilder& SessionFolderBuilder::chunk(const std::string& stream,
                                                  const std::vector<std::int16_t>& samples,
                                                  std::uint64_t timeline_ms) {
    const fs::path pcm = pcm_path(stream);
    const std::uint64_t offset = size_of(pcm);
    append(pcm, le_bytes(samples));
    // The byte length is two bytes per sample: three samples give a length of 6.
    return manifest_text(manifest_line(stream, offset, samples.size() * 2, timeline_ms));
}

SessionFolderBuilder& SessionFolderBuilder::manifest_text(const std::string& text) {
    append(manifest_path(), std::vector<std::uint8_t>(text.begin(), text.end()));
    return *this;
}

SessionFolderBuilder& SessionFolderBuilder::stray_pcm(const std::string& stream,
                                                      const std::vector<std::int16_t>& s) {
    append(pcm_path(stream), le_bytes(s));
    return *this;
}

SessionFolderBuilder& SessionFolderBuilder::truncate_pcm(const std::string& stream,
                                                         std::uint64_t bytes) {
    fs::resize_file(pcm_path(stream), bytes);
    return *this;
}

}  // namespace velkin::finalize::testing
