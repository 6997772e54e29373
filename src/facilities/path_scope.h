// Path patterns of the permission scopes ("$APPDATA/**", "$TEMP/*", "/media/*/VELKIN/**/*") and
// the check a path must pass before a facility touches it. Paths are made absolute and
// canonical first (links resolved, "." and ".." removed), so neither ".." nor a link can lead
// out of an allowed folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "facilities/permission_authority.h"

namespace velkin {

struct PathVariables {
    std::filesystem::path temp, appdata, download, desktop;
};

// $TEMP (TMPDIR or /tmp), $APPDATA (the application data directory), $DOWNLOAD, $DESKTOP.
PathVariables system_path_variables();

// Glob over "/"-separated components: "*" within one component, "**" any number of components.
bool path_glob_match(const std::string& pattern, const std::string& path);

class PathScope {
  public:
    explicit PathScope(PathVariables vars) : vars_(std::move(vars)) {}

    // True when the canonical path matches an allow entry of one of `scopes` and no deny entry,
    // or was added at run time.
    bool allows(const std::filesystem::path& path,
                const std::vector<const ScopeLists*>& scopes) const;
    // A file the user chose in a dialog or picked as an attachment.
    void add_allowed_path(const std::filesystem::path& path);

    // The pattern with its variable replaced, canonical; empty when the variable is unknown.
    std::string expand(const std::string& pattern) const;
    static std::filesystem::path canonical(const std::filesystem::path& path);

  private:
    bool matches(const std::vector<Json>& entries, const std::string& path) const;

    PathVariables vars_;
    mutable std::mutex mutex_;
    std::set<std::string> added_;
};

}  // namespace velkin
