#include "facilities/app_facilities.h"

#include <cstdlib>

#include "common/app_paths.h"

namespace velkin {
namespace fs = std::filesystem;

AppFacility::AppFacility(std::shared_ptr<FacilityEnvironment> env, AppIdentity id)
    : FacilityBase("app", std::move(env)) {
    // Each value is copied into its handler when the facility is built, so every later call gives
    // the same answer. bundle_type and the listener commands answer null.
    auto constant = [this](const char* cmd, Json value) {
        on(cmd, [value](const Json&, const FacilityCall&) -> Result<Json> { return value; });
    };
    constant("version", id.version);
    constant("name", id.name);
    constant("identifier", id.identifier);
    constant("framework_version", id.framework_version);
    constant("bundle_type", nullptr);
    constant("register_listener", nullptr);
    constant("remove_listener", nullptr);
}

namespace {

Result<fs::path> base_directory(const std::string& name) {
    // from passes a result through unchanged.
    auto from = [](Result<fs::path> r) { return r; };
    // The three app folder names all map to the same directory.
    if (name == "appData" || name == "appLocalData" || name == "appConfig")
        return from(resolve_app_data_dir());
    if (name == "appCache") {
        auto d = resolve_app_data_dir();
        if (!d) return d;
        // appCache is a "cache" folder inside the app data directory; whether it exists is not
        // checked.
        return *d / "cache";
    }
    if (name == "temp") {
        const char* t = std::getenv("TMPDIR");
        // A TMPDIR that is unset, empty or relative falls back to /tmp.
        return fs::path((t && t[0] == '/') ? t : "/tmp");
    }
    if (name == "download") return from(resolve_download_dir());
    if (name == "desktop") return from(resolve_desktop_dir());
    if (name == "document") return from(resolve_documents_dir());
    if (name == "home") return from(resolve_home_dir());
    return Error{"unknown base directory: " + name};
}

}  // namespace

PathFacility::PathFacility(std::shared_ptr<FacilityEnvironment> env)
    : FacilityBase("path", std::move(env)) {
    on("resolve_directory", [](const Json& a, const FacilityCall& c) -> Result<Json> {
        // directory is required and must name a known base; path is optional, and null counts as
        // absent.
        auto dir = text_arg(a, "directory", c);
        if (!dir) return std::move(dir).take_error();
        auto base = base_directory(*dir);
        if (!base) return std::move(base).take_error();
        auto rel = optional_text_arg(a, "path", c);
        if (!rel) return std::move(rel).take_error();
        fs::path out = *base;
        if (*rel) {
            fs::path r(**rel);
            // An absolute path would replace the base under operator/=, so it is refused.
            if (r.is_absolute()) return Error{"path must be relative to its base directory"};
            out /= r;
        }
        // The result is normalized lexically only; the disk is not consulted.
        return Json(out.lexically_normal().string());
    });
    on("join", [](const Json& a, const FacilityCall&) -> Result<Json> {
        // Non-string entries are skipped, and a missing "paths" gives an empty string. A later
        // absolute entry replaces everything joined before it.
        fs::path out;
        for (const auto& p : a.value("paths", Json::array()))
            if (p.is_string()) out /= p.get<std::string>();
        return Json(out.lexically_normal().string());
    });
    auto unary = [this](const char* cmd, std::function<Json(const fs::path&)> f) {
        on(cmd, [f](const Json& a, const FacilityCall& c) -> Result<Json> {
            auto p = text_arg(a, "path", c);
            if (!p) return std::move(p).take_error();
            return f(fs::path(*p));
        });
    };
    unary("dirname", [](const fs::path& p) { return Json(p.parent_path().string()); });
    unary("basename", [](const fs::path& p) { return Json(p.filename().string()); });
    unary("extname", [](const fs::path& p) {
        std::string e = p.extension().string();
        // extension() keeps the leading dot, which is dropped here: "a.tar.gz" gives "gz" and "a"
        // gives "".
        return Json(e.empty() ? e : e.substr(1));
    });
    unary("normalize", [](const fs::path& p) { return Json(p.lexically_normal().string()); });
    unary("resolve", [](const fs::path& p) {
        std::error_code ec;
        // A relative input is joined to the current working directory. On error, fs::absolute
        // gives an empty path, so the answer is an empty string.
        return Json(fs::absolute(p, ec).lexically_normal().string());
    });
    unary("is_absolute", [](const fs::path& p) { return Json(p.is_absolute()); });
}

ProcessFacility::ProcessFacility(std::shared_ptr<FacilityEnvironment> env,
                                 std::function<Status()> restart)
    : FacilityBase("process", std::move(env)) {
    on("restart", [restart](const Json&, const FacilityCall&) -> Result<Json> {
        // Without a restart function the command fails. A restart that returns success still
        // answers null.
        if (!restart) return Error{"restart is not available"};
        if (auto st = restart(); !st) return std::move(st).take_error();
        return Json(nullptr);
    });
}

DeepLinkFacility::DeepLinkFacility(std::shared_ptr<FacilityEnvironment> env,
                                   std::vector<std::string> start_links)
    : FacilityBase("deep-link", std::move(env)), current_(std::move(start_links)) {
    on("get_current", [this](const Json&, const FacilityCall&) -> Result<Json> {
        std::lock_guard lock(mutex_);
        // An empty list answers null rather than [].
        if (current_.empty()) return Json(nullptr);
        return Json(current_);
    });
}

void DeepLinkFacility::receive(const std::vector<std::string>& links) {
    std::vector<std::string> kept;
    for (const auto& l : links)
        if (l.rfind("velkin://", 0) == 0) kept.push_back(l);
    if (kept.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // The list is replaced, not appended to, and the event is emitted after the lock is
        // released.
        current_ = kept;
    }
    env().events->emit("deep-link-opened", Json(kept));
}

std::vector<std::string> deep_links_in(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    // The loop starts at 1 to skip the executable path.
    for (size_t i = 1; i < argv.size(); ++i)
        if (argv[i].rfind("velkin://", 0) == 0) out.push_back(argv[i]);
    return out;
}

}  // namespace velkin
