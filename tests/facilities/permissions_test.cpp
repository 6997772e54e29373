/*
 * Checks the permission tables: which command each window may call, from which page origin, in
 * release and development builds. It also checks which scope lists a grant carries and which URLs
 * the fetch and opener patterns accept. Finally it checks how path scopes treat globs, path
 * variables, .. steps and symbolic links.
 */
#include <gtest/gtest.h>

#include "facilities/path_scope.h"
#include "facilities/permission_authority.h"
#include "facilities/url_pattern.h"

namespace velkin {
namespace {

namespace fs = std::filesystem;

TEST(PermissionAuthority, DecisionTable) {
    PermissionAuthority dev({.development_build = true});
    PermissionAuthority release;
    // The local origin stands for the bundled page. dev_page is the development server address
    // that development builds also accept, on that exact port only.
    const PageOrigin local{true, ""};
    const PageOrigin dev_page{false, "http://localhost:1420/"};
    const PageOrigin other{false, "https://evil.example/"};
    struct Case {
        const PermissionAuthority* authority;
        const char* cmd;
        const char* window;
        PageOrigin origin;
        bool allowed;
    } cases[] = {
        {&release, "plugin:window|start_dragging", "overlay", local, true},
        {&release, "plugin:window|set_ignore_cursor_events", "overlay", local, false},
        {&release, "plugin:event|listen", "auto_record_popup", local, false},
        {&release, "plugin:event|listen", "main", local, true},
        {&release, "plugin:sql|select", "notification", local, true},
        {&release, "plugin:sql|select", "main", other, false},
        {&release, "plugin:sql|select", "main", dev_page, false},  // release: no dev grants
        {&dev, "plugin:sql|select", "main", dev_page, true},
        {&dev, "plugin:sql|select", "main", PageOrigin{false, "http://localhost:1421/"}, false},
        {&dev, "plugin:sql|select", "main", other, false},
        {&release, "plugin:fs|mkdir", "main", local, true},
        {&release, "plugin:fs|scope-app-index", "main", local, true},
        {&release, "plugin:nope|x", "main", local, false},
        {&release, "plugin:http|fetch", "mainwindow", local, false},
    };
    // Grants depend on the exact window label (mainwindow is not main) and, for a remote origin,
    // on the build kind.
    for (const auto& c : cases) {
        auto r = c.authority->authorize(c.cmd, c.window, c.origin);
        EXPECT_EQ(r.ok(), c.allowed) << c.cmd << " from " << c.window;
        // The message is checked only for expected refusals, and it has the same form for every
        // command.
        if (!c.allowed && !r.ok()) {
            EXPECT_EQ(r.error(), std::string("Command ") + c.cmd + " not allowed by ACL");
        }
    }
    EXPECT_EQ(release.allowed_command_count(), 150u);
}

TEST(PermissionAuthority, ScopedGrantsHandTheirScopes) {
    PermissionAuthority a;
    // A scoped grant returns the scope lists attached to it, one list here.
    auto open_path = a.authorize("plugin:opener|open_path", "main", {});
    ASSERT_TRUE(open_path.ok());
    ASSERT_EQ(open_path->size(), 1u);
    EXPECT_EQ((*open_path)[0]->allow.size(), 61u);
    auto fetch = a.authorize("plugin:http|fetch", "main", {});
    ASSERT_EQ(fetch->size(), 1u);
    EXPECT_EQ((*fetch)[0]->allow.size(), 10u);
    EXPECT_EQ(a.global_scope("fs")->allow.size(), 63u);
    EXPECT_EQ(a.global_scope("opener")->allow.size(), 4u);
    // read_file carries no command scope of its own, so it is left to the global fs scope.
    EXPECT_TRUE(a.authorize("plugin:fs|read_file", "main", {})->empty());
}

TEST(UrlScope, FetchAndOpenerPatterns) {
    PermissionAuthority a;
    auto fetch = (*a.authorize("plugin:http|fetch", "main", {}))[0];
    // A URL is allowed when the url pattern of any allow entry matches it.
    auto allowed = [&](const std::string& url) {
        for (const auto& e : fetch->allow)
            if (url_pattern_matches(e["url"].get<std::string>(), url)) return true;
        return false;
    };
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://bucket.s3.eu-west-1.amazonaws.com/key?X-Amz-Signature=1", true},
        {"https://s3.us-east-2.amazonaws.com/bucket/key", true},
        {"https://api.velkin.app/v1/recordings", true},
        {"https://eu.velkin.app/x", true},
        {"https://velkin.app.evil.example/x", false},
        {"https://evilvelkin.app/x", false},
        {"http://api.velkin.app/v1", false},  // plain http to the service
        {"http://localhost:8000/api", true},
        {"http://127.0.0.1:43123/v1/me", true},
        {"http://localhost:43123", true},
        {"http://10.0.0.5:8000/", false},
        {"https://abc.ngrok-free.app/hook", true},
        {"https://box.tail1234.ts.net/", true},
        {"https://example.com/", false},
        {"ftp://bucket.s3.amazonaws.com/", false},
        {"https://user@bucket.s3.x.amazonaws.com.evil.example/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed(c.url), c.ok) << c.url;

    auto opener = a.global_scope("opener");
    auto may_open = [&](const std::string& url) {
        for (const auto& e : opener->allow)
            if (url_pattern_matches(e["url"].get<std::string>(), url)) return true;
        return false;
    };
    // The opener scope accepts mailto and tel links and the service site, but not file or
    // javascript URLs.
    EXPECT_TRUE(may_open("mailto:someone@example.com"));
    EXPECT_TRUE(may_open("https://velkin.app/help"));
    EXPECT_TRUE(may_open("tel:+441234"));
    EXPECT_FALSE(may_open("file:///etc/passwd"));
    EXPECT_FALSE(may_open("javascript:alert(1)"));
}

TEST(PathScope, GlobsVariablesDotsAndLinks) {
    // The name uses only the process id, so leftovers from an earlier run are removed first;
    // create_symlink would fail on an existing link.
    fs::path root = fs::temp_directory_path() / ("velkin-scope-" + std::to_string(getpid()));
    fs::remove_all(root);
    PathVariables vars{root / "tmp", root / "appdata", root / "Downloads", root / "Desktop"};
    for (const auto& d : {vars.temp, vars.appdata / "cache", vars.download / "sub", vars.desktop,
                          root / "Documents"})
        fs::create_directories(d);
    // escape is a link inside appdata that points to Documents, which lies outside every scope.
    fs::create_symlink(root / "Documents", vars.appdata / "escape");
    PathScope scope(vars);
    PermissionAuthority a;
    std::vector<const ScopeLists*> fs_scope{a.global_scope("fs")};
    struct Case {
        fs::path path;
        bool ok;
    } cases[] = {
        {vars.temp, true},
        {vars.temp / "a.txt", true},
        {vars.temp / "sub" / "a.txt", false},
        {vars.appdata, true},
        {vars.appdata / "cache" / "deep" / "x.json", true},
        {vars.appdata / ".." / "Documents" / "secret.txt", false},
        {vars.appdata / "escape" / "secret.txt", false},  // a link out of the folder
        {vars.download / "export.zip", true},
        {vars.download / "sub" / "export.zip", false},
        {root / "Documents" / "notes.txt", false},
        {"/media/alice/VELKIN/RECORD/a.wav", true},
        {"/media/VELKIN", true},
        {"/media/alice/VELKIN2/a.wav", false},
        {"/run/media/bob/VELKIN/x/y/z.mp3", true},
    };
    // tmp and Downloads allow direct children only, while appdata allows any depth. Paths are
    // resolved before matching, so both the .. step and the link out of appdata are refused. The
    // mounted-volume entries must match the folder name exactly, so VELKIN2 fails.
    for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path, fs_scope), c.ok) << c.path;

    fs::path picked = root / "Documents" / "notes.txt";
    // add_allowed_path grants that one file only; its sibling stays refused.
    scope.add_allowed_path(picked);
    EXPECT_TRUE(scope.allows(picked, fs_scope));
    EXPECT_FALSE(scope.allows(root / "Documents" / "other.txt", fs_scope));

    // The command scope at index 2 allows files on the Desktop but not in tmp.
    std::vector<const ScopeLists*> reveal{a.command_scope(2)};
    EXPECT_TRUE(scope.allows(vars.desktop / "a.m4a", reveal));
    EXPECT_FALSE(scope.allows(vars.temp / "a.m4a", reveal));
    fs::remove_all(root);
}

}  // namespace
}  // namespace velkin
