/*
 * Resolves the application's folders from the environment using the XDG conventions. HOME must be
 * absolute. The data folder is an absolute XDG_DATA_HOME, or else ~/.local/share, with the bundle
 * identifier appended. User folders come from user-dirs.dirs, falling back to a subfolder of home.
 * Nothing is created on disk.
 */
#include "common/app_paths.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace velkin {
namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset.
const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// Reads XDG_<NAME>_DIR from $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or absolute).
std::string read_user_dir(const fs::path& home, const std::string& key) {
    // Unlike XDG_DATA_HOME, this value is not required to be absolute.
    fs::path config = env_nonempty("XDG_CONFIG_HOME") ? fs::path(env_nonempty("XDG_CONFIG_HOME"))
                                                      : home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_" + key + "_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        // Quotes are stripped, so "$HOME/Bureau" becomes $HOME/Bureau.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // substr(5) drops "$HOME", so with home /home/u the result is /home/u/Bureau.
        if (value.rfind("$HOME", 0) == 0) return (home.string() + value.substr(5));
        // A value that is neither $HOME-based nor absolute is skipped and the search continues. A
        // missing file yields an empty result.
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

Result<fs::path> user_dir(const std::string& key, const char* fallback) {
    auto home = resolve_home_dir();
    if (!home) return std::move(home).take_error();
    std::string configured = read_user_dir(*home, key);
    if (!configured.empty()) return fs::path(configured);
    return *home / fallback;
}

}  // namespace

Result<fs::path> resolve_home_dir() {
    const char* home = env_nonempty("HOME");
    if (!home || home[0] != '/') return Error{"HOME is not set to an absolute path"};
    return fs::path(home);
}

Result<fs::path> resolve_app_data_dir() {
    // A relative XDG_DATA_HOME is ignored, and the home-based default is used instead.
    if (const char* xdg = env_nonempty("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return fs::path(xdg) / kBundleIdentifier;
    auto home = resolve_home_dir();
    if (!home) return Error{"could not locate the application data folder: " + home.error()};
    return *home / ".local" / "share" / kBundleIdentifier;
}

Result<fs::path> resolve_database_path() {
    auto dir = resolve_app_data_dir();
    if (!dir) return dir;
    return *dir / kDatabaseFileName;
}

Result<fs::path> resolve_desktop_dir() { return user_dir("DESKTOP", "Desktop"); }
Result<fs::path> resolve_documents_dir() { return user_dir("DOCUMENTS", "Documents"); }
Result<fs::path> resolve_download_dir() { return user_dir("DOWNLOAD", "Downloads"); }

}  // namespace velkin
