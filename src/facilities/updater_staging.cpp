/*
 * Keeps a verified update package on disk until the next start and checks it again there.
 * stage_verified_package moves the package into a folder named after its version, writes the
 * signature beside it, then writes a marker JSON naming the version, file and signature. At
 * start-up, apply_staged_update_if_any reads that marker and removes stages that are unreadable,
 * not newer than the running version or failing verification; otherwise it returns the staged
 * update. The marker is the only link between the two, so everything it names must exist before it
 * is written.
 */
#include "facilities/updater_staging.h"

#include <fstream>
#include <system_error>

#include "common/app_paths.h"
#include "common/json.h"
#include "facilities/minisign_verify.h"
#include "facilities/semver.h"

namespace velkin {
namespace fs = std::filesystem;

namespace {

// The text goes to a .tmp sibling first and is renamed over the target, so a reader sees either
// the old file or the whole new one.
Status write_file_atomically(const fs::path& path, const std::string& text) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) return Error{"could not write " + tmp.string()};
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) return Error{"could not write " + path.string() + ": " + ec.message()};
    return {};
}

Json marker_json(const StagedUpdate& u, const std::string& file_name) {
    return Json{{"version", u.version},
                {"file", file_name},
                {"signature", u.signature},
                {"notes", u.notes ? Json(*u.notes) : Json(nullptr)},
                {"pubDate", u.pub_date ? Json(*u.pub_date) : Json(nullptr)},
                {"url", u.url},
                {"stagedAt", u.staged_at_ms}};
}

// Removes everything but `keep` (a version folder) and the marker.
void remove_other_stages(const fs::path& dir, const std::string& keep) {
    std::error_code ec;
    // Only directories are removed; loose files and the incoming folder stay. An iterator error
    // ends the loop without reporting.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const auto name = entry.path().filename().string();
        if (name == keep || name == kStagedMarkerName || name == kIncomingFolderName) continue;
        if (entry.is_directory(ec)) fs::remove_all(entry.path(), ec);
    }
}

void remove_stage(const fs::path& dir) {
    std::error_code ec;
    fs::remove(dir / kStagedMarkerName, ec);
    // With an empty keep every version folder goes, since no entry name is empty.
    remove_other_stages(dir, "");
}

std::optional<std::string> optional_text(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Result<fs::path> updater_staging_dir(const UpdaterSettings& settings) {
    if (!settings.staging_dir.empty()) return settings.staging_dir;
    auto data = resolve_app_data_dir();
    if (!data) return std::move(data).take_error();
    return *data / "updates";
}

std::string package_file_name(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    auto slash = path.find_last_of('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name;
    for (char c : last)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_')
            name += c;
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    if (name.empty()) return "update-package";
    if (name.size() > 120) name.resize(120);
    return name;
}

Result<StagedUpdate> stage_verified_package(const fs::path& staging_dir, StagedUpdate update,
                                            const std::string& file_name) {
    // The version went through the semver parser: digits, letters, ".", "-" and "+" only.
    if (!parse_semver(update.version)) return Error{"not a version: " + update.version};
    const fs::path folder = staging_dir / update.version;
    std::error_code ec;
    // Any earlier folder for the same version is cleared first, so a restaged version holds only
    // the new package.
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) return Error{"could not create " + folder.string() + ": " + ec.message()};
    const fs::path target = folder / file_name;
    fs::rename(update.package, target, ec);
    if (ec) return Error{"could not stage the update in " + folder.string() + ": " + ec.message()};
    // Readable, never executable.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::path sig = target;
    sig += ".minisig";
    // The order is package, then signature, then marker, so the marker never names a file not yet
    // in place. Other versions are removed only after the new marker is written.
    if (auto s = write_file_atomically(sig, update.signature); !s) return std::move(s).take_error();
    update.package = target;
    if (auto s = write_file_atomically(staging_dir / kStagedMarkerName,
                                       marker_json(update, file_name).dump(2));
        !s)
        return std::move(s).take_error();
    remove_other_stages(staging_dir, update.version);
    return update;
}

Result<std::optional<StagedUpdate>> apply_staged_update_if_any(const UpdaterSettings& settings) {
    auto dir = updater_staging_dir(settings);
    if (!dir) return std::move(dir).take_error();
    std::error_code ec;
    // Partial downloads left from an earlier run are discarded on every start.
    fs::remove_all(*dir / kIncomingFolderName, ec);
    const fs::path marker = *dir / kStagedMarkerName;
    if (!fs::exists(marker, ec)) return std::optional<StagedUpdate>{};

    std::ifstream in(marker, std::ios::binary);
    Json j = Json::parse(in, nullptr, false);
    auto version = j.is_object() ? optional_text(j, "version") : std::nullopt;
    auto file = j.is_object() ? optional_text(j, "file") : std::nullopt;
    auto signature = j.is_object() ? optional_text(j, "signature") : std::nullopt;
    auto parsed = version ? parse_semver(*version) : std::nullopt;
    // Requiring the stored file name to equal its own sanitised form keeps the path joined below
    // inside the version folder.
    if (!parsed || !file || !signature || *file != package_file_name(*file)) {
        remove_stage(*dir);
        return Error{"the staged update's marker is unreadable; the stage was removed"};
    }
    auto current = parse_semver(settings.current_version);
    // If the running version is not a semantic version, the comparison is skipped and the stage
    // goes on to verification.
    if (current && compare_semver(*parsed, *current) <= 0) {
        remove_stage(*dir);  // applied already, or older than what runs
        return std::optional<StagedUpdate>{};
    }
    StagedUpdate u;
    u.version = *version;
    u.package = *dir / *version / *file;
    u.signature = *signature;
    u.notes = optional_text(j, "notes");
    u.pub_date = optional_text(j, "pubDate");
    u.url = optional_text(j, "url").value_or("");
    if (auto it = j.find("stagedAt"); it != j.end() && it->is_number_integer())
        u.staged_at_ms = it->get<std::int64_t>();

    // The package is verified again with the configured key before it is offered, and a failed
    // verification removes the whole stage. A key that fails to parse returns an error and leaves
    // the stage in place.
    auto key = parse_minisign_public_key(settings.pubkey);
    if (!key) return std::move(key).take_error();
    auto sig = parse_minisign_signature(u.signature);
    Status verified =
        sig ? minisign_verify_file(*key, *sig, u.package) : Status(std::move(sig).take_error());
    if (!verified) {
        remove_stage(*dir);
        return Error{"the staged update " + u.version + " was removed: " + verified.error()};
    }
    return std::optional<StagedUpdate>{std::move(u)};
}

}  // namespace velkin
