// What the system commands talk to: the permission facilities, launch at login, the mount table
// and the os-release text. The binder builds the Linux set; tests hand in scripted ones.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "platform/mounts.h"
#include "system/permissions.h"

namespace velkin::system {

struct SystemServices {
    PermissionPlatform permissions;  // its clock may stay null: the binder uses CoreServices'
    std::shared_ptr<platform::MountTable> mounts;
    std::function<std::optional<std::string>()> os_release;
    std::string app_version;
};

// PulseAudio, X11, the desktop's settings application, the XDG autostart entry, the session
// consent store, /dev/disk/by-label with /proc/self/mountinfo, and /etc/os-release.
SystemServices make_linux_system_services();

// Binds check_permission_status, request_permission, open_system_settings,
// set_autostart_enabled, get_platform_info, get_debug_info, get_velkin_drive_locations and
// export_recording_assets.
void bind_system_commands_with(CommandRegistry& registry, CoreServices& services,
                               SystemServices system);

}  // namespace velkin::system
