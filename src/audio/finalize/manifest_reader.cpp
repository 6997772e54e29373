/*
 * Reads a chunk manifest with one entry per line, keeping an entry only if it parses and names a
 * known stream. read_manifest reads the file in buffer-sized blocks, builds lines across block
 * boundaries and hands each finished line to take_line. Bad lines are skipped, so only open and
 * read errors fail the call; a missing file gives empty contents with found left false.
 */
#include "audio/finalize/manifest_reader.h"

#include <cerrno>

#include "audio/finalize/posix_file.h"
#include "audio/finalize/text_forms.h"
#include "audio/pipeline/session_format.h"
#include "common/log.h"

namespace velkin::finalize {
namespace {

// Handles one line of the file: the bytes between two LFs, a CR before the LF already dropped.
void take_line(std::string_view line, const std::filesystem::path& manifest_path,
               ManifestContents& contents) {
    // Invalid UTF-8 is dropped without a log line, unlike an entry that fails to parse.
    if (!is_valid_utf8(line)) return;
    std::string_view trimmed = trim_unicode_whitespace(line);
    if (trimmed.empty()) return;
    auto entry = audio::read_chunk_manifest_entry(trimmed);
    if (!entry) {
        log_err("[finalizer] Skipping invalid manifest line in " + quote_path(manifest_path));
        return;
    }
    auto stream = audio::parse_stream_name(entry->stream);
    // Unknown stream names are skipped silently as well.
    if (!stream) return;
    contents.chunks.push_back(ManifestChunk{*stream, entry->byte_offset, entry->byte_length,
                                            entry->sample_rate, entry->timeline_start_ms});
}

}  // namespace

Result<ManifestContents> read_manifest(const std::filesystem::path& manifest_path) {
    ManifestContents contents;
    int open_error = 0;
    FileDescriptor fd = open_for_reading(manifest_path, open_error);
    if (!fd.valid()) {
        if (open_error == ENOENT) return contents;
        return Error{"Failed to read manifest " + quote_path(manifest_path) + ": " +
                     errno_text(open_error)};
    }
    contents.found = true;

    BufferedReader reader(fd.get());
    std::vector<std::uint8_t> chunk(BufferedReader::kCapacity);
    std::string line;
    bool line_too_long = false;
    auto finish_line = [&] {
        if (line_too_long) {
            log_err("[finalizer] Skipping invalid manifest line in " + quote_path(manifest_path));
        } else {
            std::string_view view = line;
            // Only a CR right before the LF is removed: "a\r\n" gives "a".
            if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
            take_line(view, manifest_path, contents);
        }
        line.clear();
        line_too_long = false;
    };
    for (;;) {
        auto n = reader.read_full(chunk);
        if (!n) {
            // A failing device: stop here rather than retry the same read without end.
            return Error{"Failed to read manifest " + quote_path(manifest_path) + ": " + n.error()};
        }
        if (*n == 0) break;
        std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), *n);
        while (!bytes.empty()) {
            std::size_t lf = bytes.find('\n');
            std::string_view part = bytes.substr(0, lf);
            if (!line_too_long) {
                // Once a line passes the limit, the rest of it up to its LF is discarded and the
                // buffer is freed, so one oversized line costs no more memory than the limit.
                if (line.size() + part.size() > kMaxManifestLineBytes) {
                    line_too_long = true;
                    line.clear();
                    line.shrink_to_fit();
                } else {
                    line.append(part);
                }
            }
            // No LF in this block: the partial line carries over into the next one.
            if (lf == std::string_view::npos) break;
            finish_line();
            // lf + 1 also consumes the LF itself.
            bytes.remove_prefix(lf + 1);
        }
    }
    // Handles a last line that has no trailing LF; after a final LF the line is empty and nothing
    // is done.
    if (!line.empty() || line_too_long) finish_line();
    return contents;
}

}  // namespace velkin::finalize
