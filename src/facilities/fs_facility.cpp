/*
 * Serves the page-facing file operations registered under the "fs" facility name. Each handler
 * first resolves its path arguments through scoped_path, then performs one stream or
 * std::filesystem operation and turns failures into Error text that names the path. File contents
 * leave either as a raw JSON string or as Base64 through encode, and arrive as text or as Base64
 * through bytes_arg. Optional flags such as append and recursive sit in an "options" object read
 * by option. Handlers with nothing to report return JSON null on success.
 */
#include "facilities/fs_facility.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/base64.h"

namespace velkin {
namespace fs = std::filesystem;

namespace {

// Reads the file in binary mode, so no newline translation happens and the string holds the exact
// bytes, embedded zeros included.
Result<std::string> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return Error{"failed to open file at path: " + p.string() +
                     " with error: " + std::strerror(errno)};
    std::ostringstream ss;
    // Streaming the whole buffer copies the file in one go; an empty file yields an empty string,
    // not an error.
    ss << in.rdbuf();
    return ss.str();
}

// With append false the file is truncated before writing, and with append true the data goes after
// the existing bytes; in both modes a missing file is created.
Status write_all(const fs::path& p, const std::string& data, bool append) {
    std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out)
        return Error{"failed to open file at path: " + p.string() +
                     " with error: " + std::strerror(errno)};
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // The flush result is checked because write failures are only reliably visible once the buffer
    // has been pushed to the file.
    if (!out.flush()) return Error{"failed to write file at path: " + p.string()};
    return {};
}

// Converts through the system clock, so the value counts milliseconds since the Unix epoch; a time
// 1.5 s after the epoch gives 1500.
std::int64_t ms_since_epoch(fs::file_time_type t) {
    using namespace std::chrono;
    auto sys = file_clock::to_sys(t);
    return duration_cast<milliseconds>(sys.time_since_epoch()).count();
}

// Fetches the "data" argument as text and Base64-decodes it; text that does not decode is rejected
// rather than written partly.
Result<std::string> bytes_arg(const Json& args, const FacilityCall& call) {
    auto data = text_arg(args, "data", call);
    if (!data) return std::move(data).take_error();
    auto bytes = base64_decode(*data);
    if (!bytes) return Error{"data is not valid Base64"};
    return std::string(bytes->begin(), bytes->end());
}

// A flag counts as set only when "options" exists, is an object and holds the key as true; a
// missing or non-object "options" makes every flag false.
bool option(const Json& args, const char* key) {
    auto o = args.find("options");
    return o != args.end() && o->is_object() && o->value(key, false);
}

std::string encode(const std::string& s) {
    return base64_encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace

// Resolves a path argument for every handler: relative paths are refused outright, and absolute
// ones must be allowed by the environment's path scope for the scopes attached to this call.
Result<fs::path> FsFacility::scoped_path(const Json& args, const char* key,
                                         const FacilityCall& call) {
    auto p = text_arg(args, key, call);
    if (!p) return std::move(p).take_error();
    fs::path path(*p);
    if (!path.is_absolute() || !env().paths.allows(path, call.scopes))
        return Error{"forbidden path: " + *p};
    return path;
}

FsFacility::FsFacility(std::shared_ptr<FacilityEnvironment> env)
    : FacilityBase("fs", std::move(env)) {
    on("read_text_file", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        auto data = read_all(*p);
        if (!data) return std::move(data).take_error();
        return Json(*data);
    });
    on("read_file", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        auto data = read_all(*p);
        if (!data) return std::move(data).take_error();
        return Json(encode(*data));
    });
    on("write_text_file", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        auto data = text_arg(a, "data", c);
        if (!data) return std::move(data).take_error();
        // The append flag decides between adding to the file and replacing it; the same write_all
        // call serves both text and binary writes.
        if (auto st = write_all(*p, *data, option(a, "append")); !st)
            return std::move(st).take_error();
        return Json(nullptr);
    });
    on("write_file", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        auto data = bytes_arg(a, c);
        if (!data) return std::move(data).take_error();
        if (auto st = write_all(*p, *data, option(a, "append")); !st)
            return std::move(st).take_error();
        return Json(nullptr);
    });
    on("exists", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        std::error_code ec;
        // The error code is swallowed, so a path that cannot be examined reports false rather than
        // an error.
        return Json(fs::exists(*p, ec));
    });
    on("mkdir", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        std::error_code ec;
        // The recursive form also creates missing parents; the plain form fails when the parent is
        // missing, and an already existing directory is not an error.
        if (option(a, "recursive"))
            fs::create_directories(*p, ec);
        else
            fs::create_directory(*p, ec);
        if (ec) return Error{"failed to create directory " + p->string() + ": " + ec.message()};
        return Json(nullptr);
    });
    on("remove", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        std::error_code ec;
        // The non-recursive remove fails on a non-empty directory; removing a path that does not
        // exist is not an error in either form.
        if (option(a, "recursive"))
            fs::remove_all(*p, ec);
        else
            fs::remove(*p, ec);
        if (ec) return Error{"failed to remove " + p->string() + ": " + ec.message()};
        return Json(nullptr);
    });
    on("read_dir", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        std::error_code ec;
        Json entries = Json::array();
        // Iteration stops at the first error, and that error then replaces the entries gathered so
        // far; only the entry name, not the full path, is returned.
        for (fs::directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back({{"name", it->path().filename().string()},
                               {"isDirectory", it->is_directory()},
                               {"isFile", it->is_regular_file()},
                               {"isSymlink", it->is_symlink()}});
        }
        if (ec) return Error{"failed to read directory " + p->string() + ": " + ec.message()};
        return entries;
    });
    on("stat", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        std::error_code ec;
        // fs::status follows symlinks, so isFile and isDirectory describe the target; isSymlink
        // needs the separate symlink_status call on the link itself.
        auto status = fs::status(*p, ec);
        if (ec) return Error{"failed to get metadata of " + p->string() + ": " + ec.message()};
        bool is_file = fs::is_regular_file(status);
        return Json{{"isFile", is_file},
                    {"isDirectory", fs::is_directory(status)},
                    {"isSymlink", fs::is_symlink(fs::symlink_status(*p, ec))},
                    {"size", is_file ? static_cast<std::int64_t>(fs::file_size(*p, ec)) : 0},
                    {"mtime", ms_since_epoch(fs::last_write_time(*p, ec))}};
    });
    // Both the old and the new path must pass the scope check before anything moves.
    on("rename", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto from = scoped_path(a, "oldPath", c);
        if (!from) return std::move(from).take_error();
        auto to = scoped_path(a, "newPath", c);
        if (!to) return std::move(to).take_error();
        std::error_code ec;
        fs::rename(*from, *to, ec);
        if (ec) return Error{"failed to rename: " + ec.message()};
        return Json(nullptr);
    });
    on("copy_file", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto from = scoped_path(a, "fromPath", c);
        if (!from) return std::move(from).take_error();
        auto to = scoped_path(a, "toPath", c);
        if (!to) return std::move(to).take_error();
        std::error_code ec;
        // An existing destination is overwritten instead of failing the copy.
        fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec);
        if (ec) return Error{"failed to copy file: " + ec.message()};
        return Json(nullptr);
    });
    on("truncate", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto p = scoped_path(a, "path", c);
        if (!p) return std::move(p).take_error();
        std::int64_t len = a.value("len", std::int64_t{0});
        std::error_code ec;
        // A missing "len" truncates to zero bytes and a negative length is clamped to 0, so len -5
        // empties the file; a length beyond the current size extends the file with zero bytes.
        fs::resize_file(*p, static_cast<std::uintmax_t>(std::max<std::int64_t>(0, len)), ec);
        if (ec) return Error{"failed to truncate " + p->string() + ": " + ec.message()};
        return Json(nullptr);
    });
}

}  // namespace velkin
