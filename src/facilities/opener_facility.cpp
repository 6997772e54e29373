/*
 * Opens URLs and paths with the desktop handler on behalf of the pages. OpenerFacility checks URLs
 * against glob entries in the call's allow lists and paths against the environment's path scope,
 * then hands the target to the injected launcher. ShellFacility accepts only http, https and
 * mailto targets. xdg_open_launcher supplies the default launcher, which starts xdg-open and
 * returns without waiting for it.
 */
#include "facilities/opener_facility.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>


extern char** environ;

namespace velkin {
namespace fs = std::filesystem;

namespace {

std::string lower_scheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string s = url.substr(0, colon);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The opener's URL entries are globs matched against the whole URL ("http://*" takes any
// port and path).
bool url_in(const std::vector<const ScopeLists*>& scopes, const std::string& url) {
    // Only allow entries are consulted; a URL that matches no entry in any scope is refused.
    for (const auto* s : scopes)
        for (const auto& e : s->allow)
            if (e.contains("url") && glob_match(e["url"].get<std::string>(), url)) return true;
    return false;
}

}  // namespace

bool is_external_link_scheme(const std::string& url) {
    std::string s = lower_scheme(url);
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

ExternalLauncher xdg_open_launcher() {
    return [](const std::string& target) -> Status {
        // "--" is not understood by xdg-open, so a target beginning with "-" is refused here.
        if (target.empty() || target[0] == '-') return Error{"refusing to open " + target};
        pid_t pid = 0;
        const char* argv[] = {"xdg-open", target.c_str(), nullptr};
        int rc =
            posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ);
        if (rc != 0) return Error{std::string("failed to run xdg-open: ") + std::strerror(rc)};
        // The detached thread waits for the child so that it does not stay behind as a zombie
        // after it exits.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // reap it
        return {};
    };
}

OpenerFacility::OpenerFacility(std::shared_ptr<FacilityEnvironment> environment,
                               ExternalLauncher launch)
    : FacilityBase("opener", std::move(environment)), launch_(std::move(launch)) {
    on("open_url", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto url = text_arg(a, "url", c);
        if (!url) return std::move(url).take_error();
        if (!url_in(c.scopes, *url)) return Error{"Not allowed to open url " + *url};
        if (auto st = launch_(*url); !st) return std::move(st).take_error();
        return Json(nullptr);
    });
    on("open_path", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto path = text_arg(a, "path", c);
        if (!path) return std::move(path).take_error();
        // The path must be absolute and within scope; the launcher then receives the canonical
        // form of that path.
        if (!fs::path(*path).is_absolute() || !env().paths.allows(*path, c.scopes))
            return Error{"Not allowed to open path " + *path};
        if (auto st = launch_(PathScope::canonical(*path).string()); !st)
            return std::move(st).take_error();
        return Json(nullptr);
    });
    on("reveal_item_in_dir", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto path = text_arg(a, "path", c);
        if (!path) return std::move(path).take_error();
        if (!fs::path(*path).is_absolute() || !env().paths.allows(*path, c.scopes))
            return Error{"Not allowed to open path " + *path};
        // Opens the directory that holds the item, taken from the canonical path, not the item
        // itself.
        if (auto st = launch_(PathScope::canonical(*path).parent_path().string()); !st)
            return std::move(st).take_error();
        return Json(nullptr);
    });
}

ShellFacility::ShellFacility(std::shared_ptr<FacilityEnvironment> env, ExternalLauncher launch)
    : FacilityBase("shell", std::move(env)), launch_(std::move(launch)) {
    on("open", [this](const Json& a, const FacilityCall& c) -> Result<Json> {
        auto target = text_arg(a, "path", c);
        if (!target) return std::move(target).take_error();
        std::string scheme = lower_scheme(*target);
        // The scheme is compared in lowercase, so "MAILTO:x" passes; other schemes, tel among
        // them, are refused before the launcher runs.
        if (scheme != "http" && scheme != "https" && scheme != "mailto")
            return Error{
                "Scoped shell IO error: only http, https and mailto addresses can be "
                "opened"};
        if (auto st = launch_(*target); !st) return std::move(st).take_error();
        return Json(nullptr);
    });
}

}  // namespace velkin
