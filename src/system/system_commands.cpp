// The system area's commands: permissions and launch at login, platform and debug information,
// recorder drives and the recording export.
#include <stdexcept>

#include "commands/area_binders.h"
#include "platform/executable_path.h"
#include "platform/os_release.h"
#include "system/platform_info.h"
#include "system/recorder_drives.h"
#include "system/recording_export.h"
#include "system/system_services.h"
#include "system/xdg_autostart_entry.h"

#ifndef VELKIN_APP_VERSION
#error "VELKIN_APP_VERSION must be defined by the build"
#endif

namespace velkin {
namespace system {
namespace {

// The autostart folder is looked up at each use, so a changed XDG_CONFIG_HOME is honoured.
class UserAutostart final : public LaunchAtLogin {
  public:
    // Each call builds a fresh entry through make(), so a failure to find the folder is returned
    // before any file is touched.
    Status enable() override {
        auto entry = make();
        if (!entry) return std::move(entry).take_error();
        return entry->enable();
    }
    Status disable() override {
        auto entry = make();
        if (!entry) return std::move(entry).take_error();
        return entry->disable();
    }
    Result<bool> is_enabled() override {
        auto entry = make();
        if (!entry) return std::move(entry).take_error();
        return entry->is_enabled();
    }

  private:
    // When the executable path is unknown the entry gets an empty program; entry_text then rejects
    // it, so enable fails while disable and is_enabled still work, because they use only the
    // folder.
    static Result<XdgAutostartEntry> make() {
        auto dir = XdgAutostartEntry::user_autostart_dir();
        if (!dir) return std::move(dir).take_error();
        return XdgAutostartEntry(*dir, platform::current_executable_path().value_or(""));
    }
};

// A name outside the four reaching the throw means the argument reader and parse_permission_kind
// disagree, which is a program error rather than a caller's.
PermissionKind permission_arg(const CommandArgs& args) {
    auto kind = parse_permission_kind(args.text("permission"));
    // The argument reader admits only the four names.
    if (!kind) throw std::logic_error("unexpected permission " + args.text("permission"));
    return *kind;
}

// Commands that only succeed or fail answer JSON null on success and pass the error on otherwise.
Result<Json> null_or_error(Status status) {
    if (!status) return std::move(status).take_error();
    return Json(nullptr);
}

}  // namespace

// The permission clock is left unset here; bind_system_commands_with fills it from CoreServices.
SystemServices make_linux_system_services() {
    SystemServices s;
    s.permissions.microphone = platform::make_pulse_microphone_probe();
    s.permissions.screen = platform::make_x11_screen_capture();
    s.permissions.consent = platform::make_session_permission_store();
    s.permissions.settings = platform::make_desktop_settings_opener();
    s.permissions.launch_at_login = std::make_shared<UserAutostart>();
    s.permissions.executable_path = platform::current_executable_path;
    s.mounts = platform::make_linux_mount_table();
    s.os_release = platform::read_os_release;
    s.app_version = VELKIN_APP_VERSION;
    return s;
}

// SystemServices is taken by value so its clock can be filled in without touching the caller's
// copy.
void bind_system_commands_with(CommandRegistry& registry, CoreServices& services,
                               SystemServices system) {
    // This is done before the permission service is built from these permissions, so the service
    // sees the clock.
    if (!system.permissions.clock) system.permissions.clock = services.clock;
    auto permissions = std::make_shared<PermissionService>(system.permissions);
    auto mounts = system.mounts;
    auto os_release = system.os_release;
    // The upload sends files from a recorder drive too: it asks for the roots at call time.
    if (mounts && !services.recorder_drive_roots) {
        // The lambda holds its own shared_ptr to the mount table, keeping it alive as long as the
        // callback. A provider set earlier is kept as it is.
        services.recorder_drive_roots = [mounts] {
            std::vector<std::filesystem::path> roots;
            for (const auto& r : recorder_drive_locations(*mounts)) roots.emplace_back(r);
            return roots;
        };
    }
    // This is copied out so the debug command captures only the version text.
    const std::string app_version = system.app_version;

    // Each command captures only the shared pointers or functions it needs, by value, so they stay
    // valid after this binder returns.
    registry.bind("check_permission_status",
                  [permissions](const CommandArgs& args, CommandContext&) -> Result<Json> {
                      return to_json(permissions->query(permission_arg(args)));
                  });
    registry.bind("request_permission",
                  [permissions](const CommandArgs& args, CommandContext&) -> Result<Json> {
                      return null_or_error(permissions->request(permission_arg(args)));
                  });
    registry.bind("open_system_settings",
                  [permissions](const CommandArgs& args, CommandContext&) -> Result<Json> {
                      return null_or_error(permissions->open_settings(permission_arg(args)));
                  });
    registry.bind("set_autostart_enabled",
                  [permissions](const CommandArgs& args, CommandContext&) -> Result<Json> {
                      // Its value is the outcome the service reports, turned into JSON.
                      auto status = permissions->set_autostart_enabled(args.boolean("enabled"));
                      if (!status) return std::move(status).take_error();
                      return to_json(*status);
                  });
    registry.bind("get_platform_info",
                  [os_release](const CommandArgs&, CommandContext&) -> Result<Json> {
                      return platform_info(os_release());
                  });
    registry.bind("get_debug_info",
                  [os_release, app_version](const CommandArgs&, CommandContext&) -> Result<Json> {
                      return debug_info(os_release(), app_version, debug_db_path_text());
                  });
    registry.bind("get_velkin_drive_locations",
                  [mounts](const CommandArgs&, CommandContext&) -> Result<Json> {
                      // The drives are found again at each call, so drives plugged in later are
                      // listed.
                      return Json(recorder_drive_locations(*mounts));
                  });
    registry.bind("export_recording_assets",
                  [](const CommandArgs& args, CommandContext& ctx) -> Result<Json> {
                      // Malformed entries fail here, before anything is written; the error names
                      // this command.
                      auto entries = read_export_files(args.json("entries"), ctx.command);
                      if (!entries) return std::move(entries).take_error();
                      // When outputPath is absent, export_recording_assets writes to the Desktop.
                      ExportRequest request{args.text("zipName"), std::move(*entries),
                                            args.optional_text("outputPath")};
                      // The clock pointer is captured into the callback, so
                      // export_recording_assets reads the wall time in milliseconds only when it
                      // asks for it.
                      const Clock* clock = ctx.services.clock;
                      auto path =
                          export_recording_assets(request, [clock] { return clock->wall_ms(); });
                      if (!path) return std::move(path).take_error();
                      return Json(*path);
                  });
}

}  // namespace system

void bind_system_commands(CommandRegistry& registry, CoreServices& services) {
    // The production wiring is the Linux service set; tests call bind_system_commands_with with
    // scripted services.
    system::bind_system_commands_with(registry, services, system::make_linux_system_services());
}

}  // namespace velkin
