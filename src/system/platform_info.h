// What the interface learns about where it runs: the operating system's name and version, the
// application's version and where its database is expected.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace velkin::system {

// The value of one os-release variable with the file's shell-style quoting undone; none when
// the variable is absent. A later assignment wins, as when a shell sources the file.
std::optional<std::string> os_release_value(std::string_view text, std::string_view name);

// The system's version text: os-release's VERSION_ID, or "Unknown" when the file or the value
// is missing or empty.
std::string os_version_text(const std::optional<std::string>& os_release);

// {"name": "linux", "version", "display_name": "<NAME or Linux> <version>"}.
Json platform_info(const std::optional<std::string>& os_release);

// The database path as text, or "Unknown" when the data folder cannot be located.
std::string debug_db_path_text();

// {"is_development": false, "platform": "linux <version>", "version", "db_path"}.
Json debug_info(const std::optional<std::string>& os_release, const std::string& app_version,
                const std::string& db_path);

}  // namespace velkin::system
