/*
 * Decides whether a filesystem path lies inside the permission scopes. allows canonicalises the
 * path, refuses it on any deny entry, accepts it if it was added at run time, and otherwise
 * accepts it only on an allow entry. Patterns may start with a variable such as $TEMP, which
 * expand replaces with that directory's canonical form, so pattern and path are compared in the
 * same form. Matching works per "/" component: glob_match handles "*" inside a component, and
 * match_components handles "**" across components.
 */
#include "facilities/path_scope.h"

#include <cstdlib>

#include "common/app_paths.h"

namespace velkin {
namespace fs = std::filesystem;

namespace {

// Empty components are dropped, so "/a//b/" gives {"a","b"}. The leading "/" yields nothing, and
// looping while start <= size still picks up the last component.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Backtracking: "**" tries every count of path components, zero included; any other component must
// match exactly one. Example: {"a","**","*"} against {"a","b","c"}: at k=1, "*" takes "b" but "c"
// is left over and the match fails; at k=2, "*" takes "c" and the match succeeds.
bool match_components(const std::vector<std::string>& pat, size_t pi,
                      const std::vector<std::string>& path, size_t ti) {
    if (pi == pat.size()) return ti == path.size();
    if (pat[pi] == "**") {
        for (size_t k = ti; k <= path.size(); ++k)
            if (match_components(pat, pi + 1, path, k)) return true;
        return false;
    }
    if (ti == path.size() || !glob_match(pat[pi], path[ti])) return false;
    return match_components(pat, pi + 1, path, ti + 1);
}

}  // namespace

PathVariables system_path_variables() {
    PathVariables v;
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored in favour of /tmp.
    v.temp = (tmp && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
    // A directory that cannot be resolved stays empty, and expand then returns empty for its
    // variable, so its entries match nothing.
    if (auto d = resolve_app_data_dir()) v.appdata = *d;
    if (auto d = resolve_download_dir()) v.download = *d;
    if (auto d = resolve_desktop_dir()) v.desktop = *d;
    return v;
}

bool path_glob_match(const std::string& pattern, const std::string& path) {
    // Relative pattern or path text never matches, which is why relative entries are inert.
    if (pattern.empty() || path.empty() || pattern[0] != '/' || path[0] != '/') return false;
    return match_components(split(pattern), 0, split(path), 0);
}

fs::path PathScope::canonical(const fs::path& path) {
    std::error_code ec;
    // On failure the empty result is treated as a refusal by allows and add_allowed_path.
    fs::path abs = fs::absolute(path, ec);
    if (ec) return {};
    // Links in the existing prefix are resolved and the rest is normalised; on error, lexical
    // normalisation still removes "." and ".." but follows no links.
    fs::path c = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : c;
}

std::string PathScope::expand(const std::string& pattern) const {
    if (pattern.empty() || pattern[0] != '$') return pattern;
    auto slash = pattern.find('/');
    std::string var = pattern.substr(0, slash);
    std::string rest = slash == std::string::npos ? "" : pattern.substr(slash);
    fs::path base;
    if (var == "$TEMP")
        base = vars_.temp;
    else if (var == "$APPDATA")
        base = vars_.appdata;
    else if (var == "$DOWNLOAD")
        base = vars_.download;
    else if (var == "$DESKTOP")
        base = vars_.desktop;
    if (base.empty()) return {};
    return canonical(base).string() + rest;
}

bool PathScope::matches(const std::vector<Json>& entries, const std::string& path) const {
    for (const auto& e : entries) {
        // Entries without a string "path", such as URL entries, are skipped.
        if (!e.contains("path") || !e["path"].is_string()) continue;
        std::string pattern = expand(e["path"].get<std::string>());
        if (!pattern.empty() && path_glob_match(pattern, path)) return true;
    }
    return false;
}

bool PathScope::allows(const fs::path& path, const std::vector<const ScopeLists*>& scopes) const {
    if (path.empty()) return false;
    const std::string c = canonical(path).string();
    if (c.empty()) return false;
    // Deny entries are checked first, so they override both run-time additions and allow entries;
    // null scope pointers are skipped.
    for (const auto* s : scopes)
        if (s && matches(s->deny, c)) return false;
    {
        std::lock_guard lock(mutex_);
        // Run-time additions match only the exact canonical string, never anything below it.
        if (added_.count(c)) return true;
    }
    for (const auto* s : scopes)
        if (s && matches(s->allow, c)) return true;
    return false;
}

void PathScope::add_allowed_path(const fs::path& path) {
    // Stored canonical because allows looks up the canonical form of the path it is asked about.
    std::string c = canonical(path).string();
    if (c.empty()) return;
    std::lock_guard lock(mutex_);
    added_.insert(c);
}

}  // namespace velkin
