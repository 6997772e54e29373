/*
 * Writes a set of base64-encoded files into one zip archive at a chosen path or on the desktop.
 * export_recording_assets resolves the target and opens a temporary file beside it. It then
 * strictly decodes every entry, turns each filename into a distinct relative entry name and builds
 * the archive in memory with libzip. Finally it writes, flushes and renames the temporary file
 * over the target. The target is touched only by that rename; after any earlier failure the
 * TemporaryFile destructor removes the partial file. read_export_file and read_export_files turn
 * the JSON arguments into the ExportFile list.
 */
#include "system/recording_export.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <set>
#include <system_error>

#include "commands/command_args.h"
#include "common/app_paths.h"
#include "common/output_paths.h"
#include "system/base64_strict.h"

namespace velkin::system {
namespace fs = std::filesystem;

namespace {

// Unix mode bits for a regular file with 0644 permissions, placed in the upper 16 bits of the
// external attributes, where zip readers look for them on a Unix host.
constexpr std::uint32_t kRegularFile0644 = 0100644u << 16;  // 0x81A40000
constexpr int kDeflateLevel = 6;
constexpr std::uint64_t kLargestEntry = 0xFFFFFFFEull;  // beyond it the entry needs ZIP64

std::string errno_text(int err) {
    return std::strerror(err);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Removes white space at both ends: ASCII blanks and the Unicode spaces a name is likely to
// carry (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string trim_white_space(std::string_view s) {
    // Returns the byte length of a blank at the start of t, or 0. ASCII blanks take one byte, the
    // C2-lead spaces two and the E1/E2/E3-lead ones three.
    auto space_at_front = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        const auto b = static_cast<unsigned char>(t[0]);
        if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
        if (t.size() >= 2 && b == 0xC2 && (t[1] == '\x85' || t[1] == '\xA0')) return 2;
        if (t.size() >= 3) {
            const auto b1 = static_cast<unsigned char>(t[1]), b2 = static_cast<unsigned char>(t[2]);
            if (b == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
            if (b == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
                return 3;  // U+2000-U+200A, U+2028, U+2029, U+202F
            if (b == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
            if (b == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
        }
        return 0;
    };
    auto space_at_back = [&](std::string_view t) -> std::size_t {
        // UTF-8 is matched only forwards, so each suffix of one to three bytes is tried as one
        // complete space encoding that must cover exactly that suffix.
        for (std::size_t len = 1; len <= 3 && len <= t.size(); ++len)
            if (space_at_front(t.substr(t.size() - len)) == len) return len;
        return 0;
    };
    while (std::size_t n = space_at_front(s)) s.remove_prefix(n);
    while (std::size_t n = space_at_back(s)) s.remove_suffix(n);
    return std::string(s);
}

// The bytes of `part` without control characters (U+0000-U+001F, U+007F-U+009F), "/" and "\",
// with the characters other systems refuse in file names made "-".
std::string clean_entry_characters(std::string_view part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const auto b = static_cast<unsigned char>(part[i]);
        if (b < 0x20 || b == 0x7F || b == '/' || b == '\\') continue;
        // C2 followed by 80 to 9F is the UTF-8 form of U+0080 to U+009F, so both bytes are
        // dropped.
        if (b == 0xC2 && i + 1 < part.size()) {
            const auto next = static_cast<unsigned char>(part[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        if (std::string_view("<>:\"|?*").find(static_cast<char>(b)) != std::string_view::npos) {
            out.push_back('-');
            continue;
        }
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// The temporary file beside the target; removed again unless committed.
class TemporaryFile {
  public:
    static Result<TemporaryFile> create_beside(const fs::path& target) {
        std::random_device random;
        // O_EXCL makes creation fail rather than reuse an existing file. Only EEXIST leads to
        // another random name, for up to 16 tries; any other error stops at once.
        for (int attempt = 0; attempt < 16; ++attempt) {
            // A short name of its own: the target's name may already be as long as a file
            // name can be.
            fs::path path = target.parent_path() /
                            (".velkin-export." + std::to_string(random() % 1000000) + ".part");
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) return TemporaryFile(std::move(path), fd);
            if (errno != EEXIST) return Error{errno_text(errno)};
        }
        return Error{errno_text(EEXIST)};
    }
    TemporaryFile(TemporaryFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
        // Clearing the moved-from path keeps its destructor from unlinking the file now owned
        // here.
        other.path_.clear();
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    Status write_all(const std::vector<std::uint8_t>& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes would loop forever, so it is reported as ENOSPC; EINTR is
            // simply retried.
            if (n <= 0) return Error{errno_text(n < 0 ? errno : ENOSPC)};
            written += static_cast<std::size_t>(n);
        }
        return {};
    }

    // Flushes, closes and renames over `target`.
    Status commit(const fs::path& target) {
        // fsync comes before the rename so the renamed file's contents are on disk. The descriptor
        // leaves fd_ before close, so the destructor never closes it again, even when close fails.
        if (::fsync(fd_) != 0) return Error{errno_text(errno)};
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return Error{errno_text(errno)};
        if (::rename(path_.c_str(), target.c_str()) != 0) return Error{errno_text(errno)};
        // Clearing the path after a successful rename keeps the destructor from unlinking the
        // target.
        path_.clear();
        return {};
    }

  private:
    TemporaryFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    fs::path path_;
    int fd_ = -1;
};

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// An archive without entries: the end of central directory record alone.
std::vector<std::uint8_t> empty_archive() {
    std::vector<std::uint8_t> bytes(22, 0);
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

// Builds the archive in memory. `contents` must outlive the call (libzip reads them at close).
Result<std::vector<std::uint8_t>> build_archive(
    const std::vector<std::string>& names, const std::vector<std::vector<std::uint8_t>>& contents,
    const std::function<std::int64_t()>& now_ms) {
    // With no entries, libzip is bypassed and the bare 22-byte end record is returned.
    if (names.empty()) return empty_archive();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Error{"Failed to add file to zip: " + text};
    }
    // Without this extra reference, zip_close would free the buffer source along with the archive
    // and the written bytes could not be read back. buffer_owner drops the reference on every
    // return.
    zip_source_keep(buffer);  // kept past zip_close, which writes the archive into it
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer_owner(buffer,
                                                                           &zip_source_free);
    zip_t* raw = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!raw) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Error{"Failed to add file to zip: " + text};
    }
    zip_error_fini(&error);
    // Every early return below discards the archive unwritten.
    std::unique_ptr<zip_t, ZipDiscard> archive(raw);

    for (std::size_t i = 0; i < names.size(); ++i) {
        // The size is checked before a data source exists, so an oversized entry fails with the
        // large-file message.
        if (contents[i].size() > kLargestEntry)
            return Error{"Failed to write file to zip: Large file option has not been set"};
        zip_source_t* data = zip_source_buffer(raw, contents[i].data(), contents[i].size(), 0);
        if (!data) return Error{std::string("Failed to add file to zip: ") + zip_strerror(raw)};
        const zip_int64_t index = zip_file_add(raw, names[i].c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The source is freed here only because zip_file_add failed; once added, the archive
            // owns it.
            zip_source_free(data);
            return Error{std::string("Failed to add file to zip: ") + zip_strerror(raw)};
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        // Each entry gets the time read at that moment, converted to a local DOS date and time.
        const DosTime when = dos_time_from_unix_ms(now_ms());
        if (zip_set_file_compression(raw, entry, ZIP_CM_DEFLATE, kDeflateLevel) < 0 ||
            zip_file_set_external_attributes(raw, entry, 0, ZIP_OPSYS_UNIX, kRegularFile0644) < 0 ||
            zip_file_set_dostime(raw, entry, when.time, when.date, 0) < 0)
            return Error{std::string("Failed to add file to zip: ") + zip_strerror(raw)};
    }
    if (zip_close(raw) < 0)
        return Error{std::string("Failed to finalize zip archive: ") + zip_strerror(raw)};
    // After a successful close the handle no longer exists, so the unique_ptr must not discard it.
    archive.release();  // closed: nothing left to discard

    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(buffer) < 0)
        return Error{std::string("Failed to finalize zip archive: ") +
                     zip_error_strerror(zip_source_error(buffer))};
    // The buffer is read back in one call sized from its stat, and a short read counts as failure.
    std::vector<std::uint8_t> bytes(stat.size);
    zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size)
        return Error{"Failed to finalize zip archive: the archive could not be read back"};
    return bytes;
}

Result<fs::path> export_target(const ExportRequest& request) {
    if (request.output_path) {
        return validate_output_path(*request.output_path);
    }
    std::string name = sanitize_file_name(request.zip_name, "recording-export");
    // The .zip test ignores ASCII case, so "Report.ZIP" is kept as it is and "report" becomes
    // "report.zip".
    if (!ascii_lower(name).ends_with(".zip")) name += ".zip";
    auto desktop = resolve_desktop_dir();
    if (!desktop) return Error{"Unable to locate the desktop directory."};
    std::error_code ec;
    // A missing desktop folder is created; an error here stops the export before any file is made.
    fs::create_directories(*desktop, ec);
    if (ec) return Error{"Failed to prepare desktop folder: " + ec.message()};
    return *desktop / name;
}

}  // namespace

Result<ExportFile> read_export_file(const Json& value) {
    if (!value.is_object()) return Error{invalid_type(value, "struct ExportFile")};
    std::optional<std::string> filename, data;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Keys other than filename and data are ignored.
        std::optional<std::string>* field = it.key() == "filename" ? &filename
                                            : it.key() == "data"   ? &data
                                                                   : nullptr;
        if (!field) continue;
        if (!it.value().is_string()) return Error{invalid_type(it.value(), "a string")};
        *field = it.value().get<std::string>();
    }
    if (!filename) return Error{"missing field `filename`"};
    if (!data) return Error{"missing field `data`"};
    return ExportFile{std::move(*filename), std::move(*data)};
}

Result<std::vector<ExportFile>> read_export_files(const Json& entries, const std::string& command) {
    // An error from any entry is reported against the "entries" argument of the given command, and
    // the first bad entry stops parsing.
    if (!entries.is_array())
        return invalid_args("entries", command, invalid_type(entries, "a sequence"));
    std::vector<ExportFile> files;
    files.reserve(entries.size());
    for (const auto& entry : entries) {
        auto file = read_export_file(entry);
        if (!file) return invalid_args("entries", command, file.error());
        files.push_back(std::move(*file));
    }
    return files;
}

std::optional<std::string> sanitize_entry_name(std::string_view part) {
    // Empty parts and the two dot names are rejected before cleaning, so they never become path
    // parts.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    // Characters are removed before the ends are trimmed, so " a\x01" ends as "a".
    std::string cleaned = trim_white_space(clean_entry_characters(part));
    // Empty, or dots only: "..." would climb or vanish when the archive is unpacked.
    if (cleaned.find_first_not_of('.') == std::string::npos) return std::nullopt;
    return cleaned;
}

std::string entry_name_for(std::string_view filename) {
    static const std::string kFallback = "attachment.pdf";
    std::string name(filename);
    for (char& c : name)
        if (c == '\\') c = '/';
    // Absolute paths and drive forms such as "C:x" are replaced whole by the fallback.
    if ((!name.empty() && name[0] == '/') || (name.size() >= 2 && name[1] == ':')) return kFallback;
    std::string joined;
    std::size_t pos = 0;
    // Parts are split at each '/' and rejected parts are dropped. "docs\..\x?.pdf" becomes
    // "docs/../x?.pdf" and then "docs/x-.pdf", and the empty part in "a//b" vanishes the same way.
    while (pos <= name.size()) {
        std::size_t end = name.find('/', pos);
        if (end == std::string::npos) end = name.size();
        if (auto part = sanitize_entry_name(std::string_view(name).substr(pos, end - pos))) {
            if (!joined.empty()) joined.push_back('/');
            joined += *part;
        }
        pos = end + 1;
    }
    return joined.empty() ? kFallback : joined;
}

std::vector<std::string> distinct_entry_names(const std::vector<std::string>& names) {
    std::set<std::string> taken;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        std::string chosen = name;
        // Names are compared in ASCII lower case, so "A.pdf" after "a.pdf" becomes "A (2).pdf".
        // Each chosen name is recorded, so a later literal "a (2).pdf" becomes "a (2) (2).pdf".
        if (taken.count(ascii_lower(chosen))) {
            const std::size_t slash = name.rfind('/');
            const std::size_t part_start = slash == std::string::npos ? 0 : slash + 1;
            std::size_t dot = name.rfind('.');
            // A dot before the last part, or at its start, is not an extension. So ".hidden" twice
            // gives ".hidden (2)", and "v1.0/notes" gives "v1.0/notes (2)".
            if (dot == std::string::npos || dot <= part_start) dot = name.size();
            for (int n = 2;; ++n) {
                chosen = name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
                if (!taken.count(ascii_lower(chosen))) break;
            }
        }
        taken.insert(ascii_lower(chosen));
        out.push_back(std::move(chosen));
    }
    return out;
}

DosTime dos_time_from_unix_ms(std::int64_t unix_ms) {
    // Zip readers take these fields as the local time of the machine that wrote the archive;
    // the zone is read afresh, as localtime_r alone need not do.
    ::tzset();
    const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    const int year = local.tm_year + 1900;
    // Years the seven-bit year field cannot hold from its 1980 base give a default DosTime.
    if (year < 1980 || year > 2107) return {};
    DosTime out;
    // Seconds are halved because the field has two-second resolution: 13:45:31 gives
    // (13<<11)|(45<<5)|15 = 28079.
    out.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                          (local.tm_sec / 2));
    // tm_mon counts from 0, the DOS month from 1.
    out.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
    return out;
}

Result<std::string> export_recording_assets(const ExportRequest& request,
                                            const std::function<std::int64_t()>& now_ms) {
    auto target = export_target(request);
    if (!target) return std::move(target).take_error();

    std::error_code ec;
    // A directory at the target is refused up front with the EISDIR text, as the final rename
    // could not replace it.
    if (fs::is_directory(fs::status(*target, ec)))
        return Error{"Failed to create zip file: " + errno_text(EISDIR)};
    // The temporary file is made before decoding, so the target folder is known to be writable
    // first. On every later error its destructor removes it.
    auto temp = TemporaryFile::create_beside(*target);
    if (!temp) return Error{"Failed to create zip file: " + temp.error()};

    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> contents;
    for (const auto& file : request.entries) {
        auto decoded = decode_base64_strict(file.data);
        // Decoding stops at the first entry whose data is not strict base64, and the error names
        // that entry's filename.
        if (!decoded) return Error{"Could not decode " + file.filename + ": " + decoded.error()};
        contents.push_back(std::move(*decoded));
        names.push_back(entry_name_for(file.filename));
    }
    // contents lives in this scope until build_archive returns, as libzip reads the buffers only
    // at zip_close.
    auto archive = build_archive(distinct_entry_names(names), contents, now_ms);
    if (!archive) return std::move(archive).take_error();
    if (auto written = temp->write_all(*archive); !written)
        return Error{"Failed to write file to zip: " + written.error()};
    if (auto committed = temp->commit(*target); !committed)
        return Error{"Failed to finalize zip archive: " + committed.error()};
    // The returned text is the final path, not the temporary one.
    return target->string();
}

}  // namespace velkin::system
