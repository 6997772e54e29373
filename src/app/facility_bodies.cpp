/*
 * Builds one shared facility environment and attaches a body to each window-free facility name,
 * reusing the options already registered under that name. The environment carries the
 * configuration's permission authority, the path variables and the event hub, and every body gets
 * that same instance. The returned pointer is kept so the window facilities can share it later.
 * Along the way it applies a staged update if there is one, opens the database and keeps the
 * deep-link body on the runtime for handovers from later starts.
 */
#include "app/facility_bodies.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "audio/audio_interfaces.h"
#include "common/app_paths.h"
#include "common/log.h"
#include "facilities/app_facilities.h"
#include "facilities/event_facility.h"
#include "facilities/fs_facility.h"
#include "facilities/http_facility.h"
#include "facilities/opener_facility.h"
#include "facilities/sql_facility.h"
#include "facilities/updater_facility.h"
#include "facilities/updater_settings.h"
#include "facilities/updater_staging.h"
#include "shell_services/shell_handlers.h"
#include "system/xdg_autostart_entry.h"

namespace velkin::app {
namespace {

// Resolves the running binary through /proc/self/exe; when the link cannot be read it gives the
// bare name "velkin".
std::string own_executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("velkin") : p.string();
}

// Launch at login for the pages: the same XDG autostart entry as set_autostart_enabled.
class AutostartFacility final : public FacilityBase {
  public:
    // Each command builds a fresh entry from the user's autostart directory and passes any error
    // through unchanged; enable and disable reply null, is_enabled replies the boolean.
    explicit AutostartFacility(std::shared_ptr<FacilityEnvironment> environment)
        : FacilityBase("autostart", std::move(environment)) {
        on("enable", [](const Json&, const FacilityCall&) -> Result<Json> {
            auto entry = make_entry();
            if (!entry) return std::move(entry).take_error();
            if (auto st = entry->enable(); !st) return std::move(st).take_error();
            return Json(nullptr);
        });
        on("disable", [](const Json&, const FacilityCall&) -> Result<Json> {
            auto entry = make_entry();
            if (!entry) return std::move(entry).take_error();
            if (auto st = entry->disable(); !st) return std::move(st).take_error();
            return Json(nullptr);
        });
        on("is_enabled", [](const Json&, const FacilityCall&) -> Result<Json> {
            auto entry = make_entry();
            if (!entry) return std::move(entry).take_error();
            auto on = entry->is_enabled();
            if (!on) return std::move(on).take_error();
            return Json(*on);
        });
    }

  private:
    static Result<system::XdgAutostartEntry> make_entry() {
        auto dir = system::XdgAutostartEntry::user_autostart_dir();
        if (!dir) return std::move(dir).take_error();
        return system::XdgAutostartEntry(*dir, own_executable());
    }
};

// Replaces this process with a new start of the program, as the pages' restart asks.
Status restart_program(CoreServices& services) {
    // Capture is stopped first because execv replaces the process image without running
    // destructors or any shutdown code.
    if (services.capture) services.capture->stop_all_capture();
    std::string exe = own_executable();
    const char* argv[] = {exe.c_str(), nullptr};
    // On success execv never returns, so reaching the next line means it failed and errno holds
    // the reason.
    execv(exe.c_str(), const_cast<char**>(argv));
    return Error{std::string("restart failed: ") + std::strerror(errno)};
}

// Re-registers `name` with a body; the options stay those already stored, or an empty object for
// names registered nowhere before, such as app, path and event.
void attach(FacilityRegistry& registry, const std::string& name, std::shared_ptr<Facility> body) {
    const FacilityRegistration* existing = registry.find(name);
    registry.register_facility(name, existing ? existing->options : Json::object(),
                               std::move(body));
}

}  // namespace

std::shared_ptr<FacilityEnvironment> attach_facility_bodies(AppRuntime& runtime,
                                                            const AppContext& context,
                                                            const std::vector<std::string>& argv) {
    // Without permissions in the configuration a default-constructed authority is used.
    auto env = std::make_shared<FacilityEnvironment>(
        context.permissions ? *context.permissions : PermissionAuthority{},
        system_path_variables());
    env->events = runtime.hub;
    auto& registry = runtime.facilities;

    attach(registry, "fs", std::make_shared<FsFacility>(env));
    attach(registry, "http", std::make_shared<HttpFacility>(env));

    auto updater_entry = context.config.facility_settings.count("updater")
                             ? context.config.facility_settings.at("updater")
                             : Json::object();
    UpdaterSettings updates = updater_settings_from_config(updater_entry);
    // Both checks must pass, success and a staged update present; a failed check is passed over
    // and start-up goes on.
    if (auto staged = apply_staged_update_if_any(updates); staged && *staged)
        log_out("[updater] an update is staged and waits for its installation: " +
                (*staged)->version);
    attach(registry, "updater", std::make_shared<UpdaterFacility>(env, updates));

    auto launch = xdg_open_launcher();
    attach(registry, "opener", std::make_shared<OpenerFacility>(env, launch));
    attach(registry, "shell", std::make_shared<ShellFacility>(env, launch));
    // Kept on the runtime so listen_for_second_instances can feed it links from later starts; it
    // begins with the deep links found in this process's argv.
    runtime.deep_links = std::make_shared<DeepLinkFacility>(env, deep_links_in(argv));
    attach(registry, "deep-link", runtime.deep_links);
    // The restart closure holds a raw pointer, which stays valid because the runtime lives for the
    // process.
    CoreServices* services = &runtime.services;
    attach(registry, "process", std::make_shared<ProcessFacility>(env, [services] {
               return restart_program(*services);
           }));

    // When the database path cannot be resolved the bare file name is used; a failed preload is
    // only logged and the facility is still attached.
    auto db_path = resolve_database_path();
    auto sql = std::make_shared<SqlFacility>(
        env, db_path ? *db_path : std::filesystem::path(kDatabaseFileName));
    if (auto st = sql->preload(); !st)
        log_err("[sql] velkin.db could not be opened: " + st.error());
    attach(registry, "sql", sql);
    attach(registry, "autostart", std::make_shared<AutostartFacility>(env));

    // The framework's own scripting interface: identity and paths.
    attach(registry, "app", std::make_shared<AppFacility>(env, AppIdentity{}));
    attach(registry, "path", std::make_shared<PathFacility>(env));
    attach(registry, "event", std::make_shared<EventFacility>(env));

    // Files picked as attachments open to the file-system facility.
    if (auto shell = runtime.services.shell)
        shell->set_allow_file_path([env](const std::string& p) { env->paths.add_allowed_path(p); });
    return env;
}

}  // namespace velkin::app
