/*
 * Brings a session folder's manifest and PCM files back into agreement. manifest_coverage checks
 * the whole text as UTF-8, splits it into lines and lets cover_line raise each stream's count to
 * the largest offset plus length found. repair_session_folder first trims an unfinished last
 * manifest line, reads the file again to measure it, then pads any PCM file shorter than its
 * coverage. Results of the file calls are ignored, and a file that cannot be read counts as empty.
 */
#include "audio/pipeline/session_repair.h"

#include <algorithm>

#include "audio/pipeline/session_format.h"
#include "common/json.h"

namespace velkin::audio {

namespace {

// The top bits of a lead byte give 1 to 3 continuation bytes and the payload bits to keep; a stray
// continuation byte or a lead of 0xF8 or above fails.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so it must lie below size: a two-byte lead
        // as the final byte fails here.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        // Smallest code point for each length, so overlong forms fail: C0 80 decodes to 0, which
        // is below 0x80.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::uint64_t lenient_unsigned(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

// Offset and length come from the file and may be huge; their sum is capped at UINT64_MAX instead
// of wrapping to a small end.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Coverage only grows through max, so lines may come in any order and a duplicate line changes
// nothing.
void cover_line(std::string_view line, StreamByteCounts& coverage) {
    Json value = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return;
    auto stream = value.find("stream");
    if (stream == value.end() || !stream->is_string()) return;
    const auto& name = stream->get_ref<const std::string&>();
    std::uint64_t* target = nullptr;
    if (name == "input") target = &coverage.input;
    if (name == "output") target = &coverage.output;
    if (!target) return;
    auto end = saturating_add(lenient_unsigned(value, "byteOffset"),
                              lenient_unsigned(value, "byteLength"));
    *target = std::max(*target, end);
}

}  // namespace

StreamByteCounts manifest_coverage(std::string_view text) {
    StreamByteCounts coverage;
    if (!is_valid_utf8(text)) return coverage;
    std::size_t start = 0;
    while (start < text.size()) {
        auto lf = text.find('\n', start);
        std::string_view line =
            lf == std::string_view::npos ? text.substr(start) : text.substr(start, lf - start);
        // A CRLF ending loses its CR; a final line without an LF is taken whole.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        cover_line(line, coverage);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return coverage;
}

StreamByteCounts repair_session_folder(SessionFileOps& files, const std::filesystem::path& folder) {
    const auto manifest_path = folder / kManifestFile;

    // Cut a partial last line.
    if (auto bytes = files.read_file(manifest_path);
        bytes && !bytes->empty() && bytes->back() != '\n') {
        // Searching from the end, keep counts the bytes up to and including the last LF. For
        // "ab\ncd" the LF is third from the end, so keep is 5 − 2 = 3 and "ab\n" stays; with no
        // LF, keep is 0 and the file is emptied.
        auto last_lf = std::find(bytes->rbegin(), bytes->rend(), std::uint8_t{'\n'});
        std::uint64_t keep = static_cast<std::uint64_t>(bytes->rend() - last_lf);
        (void)files.truncate_existing(manifest_path, keep);
    }

    // Measure what the manifest covers.
    StreamByteCounts coverage;
    // Read again after the trim, so what gets measured is what is on disk now.
    if (auto bytes = files.read_file(manifest_path)) {
        coverage = manifest_coverage(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }

    // Extend short PCM files with silence; never shorten one.
    StreamByteCounts counts;
    for (AudioStream stream : {AudioStream::Input, AudioStream::Output}) {
        const auto path = folder / pcm_file_name(stream);
        std::uint64_t covered = stream == AudioStream::Input ? coverage.input : coverage.output;
        auto size_result = files.file_size(path);
        std::uint64_t size = size_result ? *size_result : 0;
        if (size < covered) (void)files.extend_file(path, covered);
        (stream == AudioStream::Input ? counts.input : counts.output) = std::max(size, covered);
    }
    return counts;
}

}  // namespace velkin::audio
