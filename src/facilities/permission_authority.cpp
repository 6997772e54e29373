/*
 * Builds the access-control table for facility commands and checks calls against it. The
 * constructor turns every command of the table into a key "plugin:<facility>|<command>" with
 * grants that name window patterns, a local or remote origin and an optional numeric scope id. Ids
 * 1, 2 and 3 get path or URL lists for opening paths, revealing items and fetching, and the fs and
 * opener facilities get global lists. authorize walks a command's grants, accepts each one whose
 * window and origin fit, and returns the distinct scope lists of the accepted grants for callers
 * to check paths or URLs against. glob_match is the "*" matcher that path matching reuses per
 * component.
 */
#include "facilities/permission_authority.h"

#include "facilities/url_pattern.h"

namespace velkin {
namespace {

// The only remote origin any grant names; its grants are added only when development_build is set.
const char* kDevOrigin = "http://localhost:1420";

struct FacilityCommands {
    const char* facility;
    std::vector<const char*> commands;
};

// Built once on first call. The map filled from it is keyed by name, so the order here does not
// affect lookups.
const std::vector<FacilityCommands>& allowed_commands() {
    static const std::vector<FacilityCommands> table = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "framework_version", "version"}},
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"clipboard-manager", {"read_text", "write_text"}},
        {"deep-link", {"get_current"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"copy_file",
          "create",
          "exists",
          "ftruncate",
          "mkdir",
          "read",
          "read_dir",
          "read_file",
          "read_text_file",
          "read_text_file_lines",
          "read_text_file_lines_next",
          "remove",
          "rename",
          "scope-app-index",
          "scope-app-recursive",
          "stat",
          "truncate",
          "write",
          "write_file",
          "write_text_file"}},
        {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"restart"}},
        {"resources", {"close"}},
        {"shell", {"open"}},
        {"sql", {"close", "execute", "load", "select"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"available_monitors",
          "center",
          "close",
          "create",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "hide",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "maximize",
          "minimize",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "set_always_on_top",
          "set_focus",
          "set_fullscreen",
          "set_position",
          "set_size",
          "show",
          "start_dragging",
          "theme",
          "title",
          "unmaximize"}},
    };
    return table;
}

// PathScope::matches reads the "path" key; URL entries carry "url" instead.
Json path_entry(const std::string& p) {
    return Json{{"path", p}};
}
Json url_entry(const std::string& u) {
    return Json{{"url", u}};
}

// The recorder volume where Linux and macOS mount it, with everything below it.
std::vector<Json> recorder_volume_entries() {
    std::vector<Json> out;
    for (const char* mount : {"/Volumes/VELKIN", "/media/VELKIN", "/media/*/VELKIN",
                              "/run/media/VELKIN", "/run/media/*/VELKIN", "/mnt/VELKIN"}) {
        out.push_back(path_entry(mount));
        out.push_back(path_entry(std::string(mount) + "/**/*"));
    }
    return out;
}

// Drive letters D to Z. They name nothing on Linux and never match a path here, but the lists
// keep their order and size.
std::vector<Json> drive_entries() {
    // Adds 23 letters times 2, giving 46 entries.
    std::vector<Json> out;
    for (char d = 'D'; d <= 'Z'; ++d) {
        out.push_back(path_entry(std::string(1, d) + ":/"));
        out.push_back(path_entry(std::string(1, d) + ":/**/*"));
    }
    return out;
}

}  // namespace

bool glob_match(const std::string& pattern, const std::string& text) {
    // Single-star backtracking: star remembers the last "*" and mark the text position it started
    // from; on a mismatch the star absorbs one more character. Example: "a*c" against "abbc": 'a'
    // matches; "*" sets mark=1; 'c' fails against 'b' twice, moving mark to 2 and then 3; 'c' then
    // matches and the pattern is used up, so the result is true.
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

PermissionAuthority::PermissionAuthority(const PermissionSettings& settings) {
    const std::vector<std::string> windows = {"main", "notification", "overlay"};
    // Each scope gets a local grant for the three windows and, in development builds, a matching
    // remote grant for the loopback origin, so every add appends one or two grants.
    auto pair = [&](std::optional<std::uint64_t> scope) {
        std::vector<CommandGrant> grants;
        grants.push_back({scope, windows, true, ""});
        if (settings.development_build) grants.push_back({scope, windows, false, kDevOrigin});
        return grants;
    };
    for (const auto& f : allowed_commands()) {
        for (const char* c : f.commands) {
            std::string key = std::string("plugin:") + f.facility + "|" + c;
            auto& grants = allowed_[key];
            auto add = [&](std::optional<std::uint64_t> scope) {
                auto p = pair(scope);
                grants.insert(grants.end(), p.begin(), p.end());
            };
            // open_path has only a scoped grant. reveal_item_in_dir and fetch also get an unscoped
            // grant, but authorize still returns their scope list because it collects scopes from
            // every accepted grant. All other commands return an empty scope list.
            if (key == "plugin:opener|open_path") {
                add(1);
            } else if (key == "plugin:opener|reveal_item_in_dir") {
                add(std::nullopt);
                add(2);
            } else if (key == "plugin:http|fetch") {
                add(std::nullopt);
                add(3);
            } else {
                add(std::nullopt);
            }
        }
    }

    ScopeLists open_path;
    // open_path allows files directly in $TEMP, the recorder mounts, the drive entries and
    // anything below $DOWNLOAD.
    open_path.allow.push_back(path_entry("$TEMP/*"));
    for (auto& e : recorder_volume_entries()) open_path.allow.push_back(e);
    for (auto& e : drive_entries()) open_path.allow.push_back(e);
    open_path.allow.push_back(path_entry("$DOWNLOAD/*"));
    open_path.allow.push_back(path_entry("$DOWNLOAD/**/*"));
    command_scopes_[1] = open_path;

    ScopeLists reveal;
    // reveal covers anything below the download, desktop and app data folders, but not the folders
    // themselves.
    for (const char* p : {"$DOWNLOAD/*", "$DOWNLOAD/**/*", "$DESKTOP/*", "$DESKTOP/**/*",
                          "$APPDATA/*", "$APPDATA/**/*"})
        reveal.allow.push_back(path_entry(p));
    command_scopes_[2] = reveal;

    ScopeLists fetch;
    for (const std::string& u :
         {std::string("https://*.s3.*.amazonaws.com/*"),
          std::string("https://s3.*.amazonaws.com/*"),
          "https://" + settings.service_api_host + "/*",
          "https://*." + settings.service_domain + "/*", std::string("http://localhost:8000/*"),
          std::string("http://localhost:*"), std::string("https://*.ngrok.io/*"),
          std::string("https://*.ngrok-free.app/*"), std::string("https://*.ngrok.app/*"),
          std::string("https://*.ts.net/*")})
        fetch.allow.push_back(url_entry(u));
    command_scopes_[3] = fetch;

    ScopeLists fs;
    for (const char* p : {"$TEMP", "$TEMP/*", "$APPDATA", "$APPDATA/**"})
        fs.allow.push_back(path_entry(p));
    for (auto& e : recorder_volume_entries()) fs.allow.push_back(e);
    for (auto& e : drive_entries()) fs.allow.push_back(e);
    fs.allow.push_back(path_entry("$DOWNLOAD/*"));
    global_scopes_["fs"] = fs;

    ScopeLists opener;
    // The opener's global list admits these four URL forms.
    for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"})
        opener.allow.push_back(url_entry(u));
    global_scopes_["opener"] = opener;
}

Result<std::vector<const ScopeLists*>> PermissionAuthority::authorize(
    const std::string& cmd, const std::string& window_label, const PageOrigin& origin) const {
    // Unknown commands and commands whose grants all fail return the same refusal text.
    auto it = allowed_.find(cmd);
    if (it == allowed_.end()) return Error{refusal_text(cmd)};
    bool allowed = false;
    std::vector<const ScopeLists*> scopes;
    for (const auto& grant : it->second) {
        bool window_ok = false;
        // The window label must match at least one of the grant's globs, such as "main".
        for (const auto& w : grant.windows)
            if (glob_match(w, window_label)) window_ok = true;
        if (!window_ok) continue;
        // A local grant needs a local page. A remote grant needs a non-local page whose URL fits
        // its pattern, so the development grant never accepts a local page.
        if (grant.local
                ? !origin.local
                : (origin.local || !url_matches_origin(grant.remote_url_pattern, origin.url)))
            continue;
        allowed = true;
        if (grant.scope) {
            const ScopeLists* s = command_scope(*grant.scope);
            // A grant without a scope still counts as allowed. Scope lists are de-duplicated by
            // pointer, and ids missing from command_scopes_ are ignored.
            if (s && std::find(scopes.begin(), scopes.end(), s) == scopes.end())
                scopes.push_back(s);
        }
    }
    if (!allowed) return Error{refusal_text(cmd)};
    // An empty vector means the call is allowed with no command scope lists.
    return scopes;
}

const ScopeLists* PermissionAuthority::global_scope(const std::string& facility) const {
    auto it = global_scopes_.find(facility);
    // Only "fs" and "opener" have global lists; every other facility gets nullptr.
    return it == global_scopes_.end() ? nullptr : &it->second;
}

const ScopeLists* PermissionAuthority::command_scope(std::uint64_t id) const {
    auto it = command_scopes_.find(id);
    return it == command_scopes_.end() ? nullptr : &it->second;
}

}  // namespace velkin
