#include "audio/finalize/manifest_reader.h"

#include <array>
#include <cerrno>
#include <optional>

#include "audio/finalize/posix_file.h"
#include "audio/finalize/text_forms.h"
#include "common/json.h"
#include "common/log.h"

namespace velkin::finalize {
namespace {

constexpr std::array<std::string_view, 5> kMemberNames = {"stream", "byteOffset", "byteLength",
                                                          "sampleRate", "timelineStartMs"};

// Event handler for nlohmann's SAX parser. It reads the five members at the top level, checks
// their types as the values arrive and refuses repeated members; nested values of other members
// are passed over.
class EntrySax {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    ChunkManifestEntry entry;
    std::array<bool, 5> seen{};
    std::string failure;

    bool null() { return scalar(Scalar{}); }
    bool boolean(bool) { return scalar(Scalar{}); }
    bool number_integer(number_integer_t v) {
        Scalar s;
        s.kind = Scalar::Signed;
        s.number = static_cast<double>(v);
        return scalar(s);
    }
    bool number_unsigned(number_unsigned_t v) {
        Scalar s;
        s.kind = Scalar::Unsigned;
        s.unsigned_value = v;
        s.number = static_cast<double>(v);
        return scalar(s);
    }
    bool number_float(number_float_t v, const string_t&) {
        Scalar s;
        s.kind = Scalar::Float;
        s.number = v;
        return scalar(s);
    }
    bool string(string_t& v) {
        Scalar s;
        s.kind = Scalar::String;
        s.text = &v;
        return scalar(s);
    }
    bool binary(binary_t&) { return fail("unexpected binary value"); }
    bool start_object(std::size_t) {
        if (depth_ == 0)
            top_ = Top::Object;
        else if (depth_ == 1 && !container_value())
            return false;
        ++depth_;
        return true;
    }
    bool key(string_t& k) {
        if (depth_ != 1) return true;
        current_ = -1;
        for (std::size_t i = 0; i < kMemberNames.size(); ++i) {
            if (k == kMemberNames[i]) {
                if (seen[i]) return fail("duplicate field `" + k + "`");
                current_ = static_cast<int>(i);
            }
        }
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        if (depth_ == 0)
            top_ = Top::Array;
        else if (depth_ == 1 && !container_value())
            return false;
        ++depth_;
        return true;
    }
    bool end_array() {
        if (depth_ == 1 && top_ == Top::Array && array_index_ != 5)
            return fail("invalid length " + std::to_string(array_index_) + ", expected 5 elements");
        return close();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (failure.empty()) failure = e.what();
        return false;
    }

    bool complete() {
        if (!failure.empty()) return false;
        if (top_ == Top::Object) {
            for (std::size_t i = 0; i < kMemberNames.size(); ++i)
                if (!seen[i]) return fail("missing field `" + std::string(kMemberNames[i]) + "`");
        }
        return true;
    }

  private:
    struct Scalar {
        enum Kind { Other, Signed, Unsigned, Float, String } kind = Other;
        std::uint64_t unsigned_value = 0;
        double number = 0;
        string_t* text = nullptr;
    };
    enum class Top { None, Object, Array };

    bool fail(std::string text) {
        if (failure.empty()) failure = std::move(text);
        return false;
    }

    // Which member a value at depth 1 fills: the current key's, or the array element's.
    int member_for_value() {
        if (top_ == Top::Array) {
            int index = array_index_++;
            if (index >= 5) {
                fail("invalid length, expected 5 elements");
                return -2;
            }
            return index;
        }
        return current_;
    }

    bool container_value() {
        int m = member_for_value();
        if (m == -2) return false;
        if (m >= 0) return fail("invalid type for `" + std::string(kMemberNames[m]) + "`");
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    bool scalar(const Scalar& s) {
        if (depth_ == 0) return fail("expected a manifest entry object or array");
        if (depth_ > 1) return true;
        int m = member_for_value();
        if (m == -2) return false;
        if (m < 0) return true;  // a member this reader does not use
        seen[static_cast<std::size_t>(m)] = true;
        auto bad = [&] { return fail("invalid type for `" + std::string(kMemberNames[m]) + "`"); };
        switch (m) {
            case 0:
                if (s.kind != Scalar::String) return bad();
                entry.stream = *s.text;
                return true;
            case 1:
                if (s.kind != Scalar::Unsigned) return bad();
                entry.byteOffset = s.unsigned_value;
                return true;
            case 2:
                if (s.kind != Scalar::Unsigned) return bad();
                entry.byteLength = s.unsigned_value;
                return true;
            case 3:
                if (s.kind != Scalar::Unsigned || s.unsigned_value > 0xFFFFFFFFull) return bad();
                entry.sampleRate = static_cast<std::uint32_t>(s.unsigned_value);
                return true;
            default:
                if (s.kind != Scalar::Signed && s.kind != Scalar::Unsigned &&
                    s.kind != Scalar::Float)
                    return bad();
                entry.timelineStartMs = s.number;
                return true;
        }
    }

    int depth_ = 0;
    Top top_ = Top::None;
    int current_ = -1;
    int array_index_ = 0;
};

// Handles one line of the file: the bytes between two LFs, a CR before the LF already dropped.
void take_line(std::string_view line, const std::filesystem::path& manifest_path,
               ManifestContents& contents) {
    if (!is_valid_utf8(line)) return;
    std::string_view trimmed = trim_unicode_whitespace(line);
    if (trimmed.empty()) return;
    auto entry = parse_manifest_line(trimmed);
    if (!entry) {
        log_err("[finalizer] Skipping invalid manifest line in " + quote_path(manifest_path));
        return;
    }
    auto stream = audio::parse_stream_name(entry->stream);
    if (!stream) return;
    contents.chunks.push_back(ManifestChunk{*stream, entry->byteOffset, entry->byteLength,
                                            entry->sampleRate, entry->timelineStartMs});
}

}  // namespace

Result<ChunkManifestEntry> parse_manifest_line(std::string_view line) {
    EntrySax sax;
    bool ok =
        Json::sax_parse(line.begin(), line.end(), &sax, nlohmann::detail::input_format_t::json,
                        /*strict=*/true);
    if (!ok || !sax.complete()) {
        return Error{sax.failure.empty() ? std::string("invalid manifest entry") : sax.failure};
    }
    return std::move(sax.entry);
}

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
                if (line.size() + part.size() > kMaxManifestLineBytes) {
                    line_too_long = true;
                    line.clear();
                    line.shrink_to_fit();
                } else {
                    line.append(part);
                }
            }
            if (lf == std::string_view::npos) break;
            finish_line();
            bytes.remove_prefix(lf + 1);
        }
    }
    if (!line.empty() || line_too_long) finish_line();
    return contents;
}

}  // namespace velkin::finalize
