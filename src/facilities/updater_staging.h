// Where verified update packages wait for the next start.
//
// Layout of the staging folder (the app data dir's "updates"):
//   incoming/            downloads in progress, and verified ones not yet installed
//   <version>/<file>     the staged package, with <file>.minisig beside it
//   staged.json          the marker: {version, file, signature, notes, pubDate, url, stagedAt}
// Only one version is staged at a time; staging a new one removes the older one. A package is
// never made executable here and nothing in this folder is run by the updater: the start-up
// only learns what is staged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "facilities/updater_settings.h"

namespace velkin {

inline constexpr const char* kStagedMarkerName = "staged.json";
inline constexpr const char* kIncomingFolderName = "incoming";

struct StagedUpdate {
    std::string version;
    std::filesystem::path package;  // the verified package
    std::string signature;          // the .minisig text it was verified with
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;  // where it came from
    std::int64_t staged_at_ms = 0;
};

// The staging folder the settings name, or "updates" in the app data dir.
Result<std::filesystem::path> updater_staging_dir(const UpdaterSettings& settings);

// Moves a verified package from incoming/ into place and writes the marker (atomically, last).
// `update.package` is the verified file; the returned record names its new place.
Result<StagedUpdate> stage_verified_package(const std::filesystem::path& staging_dir,
                                            StagedUpdate update, const std::string& file_name);

// For the start-up: what is staged, after checking it again. Removes left-over downloads, a
// stage that is not newer than the running version (already applied or stale) and a stage whose
// package is missing or no longer verifies with the settings' key (the error says why). Runs
// nothing: applying the package is the installer's business, outside this program.
Result<std::optional<StagedUpdate>> apply_staged_update_if_any(const UpdaterSettings& settings);

// A file name for the package from the last path segment of its URL: letters, digits, ".",
// "-" and "_" only, never starting with a dot; "update-package" when nothing usable is left.
std::string package_file_name(const std::string& url);

}  // namespace velkin
