/*
 * Parses os-release text and assembles the JSON records the interface shows about the system.
 * platform_info and debug_info both take their version from os_version_text, and platform_info
 * also reads NAME. A missing file or value falls back to "Unknown" for the version and "Linux" for
 * the name.
 */
#include "system/platform_info.h"

#include "common/app_paths.h"

namespace velkin::system {
namespace {

// Undoes the quoting os-release allows: one pair of double or single quotes around the value,
// and inside double quotes (or unquoted) a backslash that escapes the next character.
std::string unquote(std::string_view raw) {
    std::string out;
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return std::string(raw.substr(1, raw.size() - 2));
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The backslash is dropped and the next character kept, so a\"b inside double quotes gives
        // a"b. A backslash at the very end is kept.
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        out.push_back(raw[i]);
    }
    return out;
}

std::string_view trim(std::string_view s) {
    // Carriage returns are trimmed too, so files with CRLF line ends parse.
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<std::string> os_release_value(std::string_view text, std::string_view name) {
    std::optional<std::string> value;
    std::size_t pos = 0;
    // The <= lets the last line be read when the text does not end in a newline. Every line is
    // scanned, so a later assignment replaces an earlier one.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        // The text before '=' must equal the name exactly, so a line written NAME =x is not found.
        if (eq == std::string_view::npos || line.substr(0, eq) != name) continue;
        value = unquote(line.substr(eq + 1));
    }
    return value;
}

std::string os_version_text(const std::optional<std::string>& os_release) {
    if (!os_release) return "Unknown";
    auto version = os_release_value(*os_release, "VERSION_ID");
    if (!version || version->empty()) return "Unknown";
    return *version;
}

Json platform_info(const std::optional<std::string>& os_release) {
    const std::string version = os_version_text(os_release);
    std::optional<std::string> name;
    if (os_release) name = os_release_value(*os_release, "NAME");
    Json out = Json::object();
    out["name"] = "linux";
    out["version"] = version;
    // NAME="Example OS" with VERSION_ID=12 gives "Example OS 12"; no file gives "Linux Unknown".
    out["display_name"] = (name && !name->empty() ? *name : std::string("Linux")) + " " + version;
    return out;
}

std::string debug_db_path_text() {
    auto path = resolve_database_path();
    return path ? path->string() : std::string("Unknown");
}

Json debug_info(const std::optional<std::string>& os_release, const std::string& app_version,
                const std::string& db_path) {
    Json out = Json::object();
    out["is_development"] = false;
    out["platform"] = "linux " + os_version_text(os_release);
    out["version"] = app_version;
    out["db_path"] = db_path;
    return out;
}

}  // namespace velkin::system
