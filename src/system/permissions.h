// The permission checks behind check_permission_status, request_permission,
// open_system_settings and set_autostart_enabled. Every check asks the system afresh; nothing
// is cached between calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "platform/microphone_probe.h"
#include "platform/permission_store.h"
#include "platform/screen_capture.h"
#include "platform/settings_opener.h"
#include "system/launch_at_login.h"
#include "system/permission_status.h"

namespace velkin::system {

struct PermissionPlatform {
    std::shared_ptr<platform::MicrophoneProbe> microphone;
    std::shared_ptr<platform::ScreenCapture> screen;
    std::shared_ptr<platform::PermissionStore> consent;
    std::shared_ptr<platform::SettingsOpener> settings;
    std::shared_ptr<LaunchAtLogin> launch_at_login;
    std::function<std::optional<std::string>()> executable_path;
    const Clock* clock = nullptr;
};

// The settings page of a permission kind; none for accessibility, which has no page.
std::optional<std::string> settings_address(PermissionKind kind);
inline constexpr const char* kSettingsStartPage = "ms-settings:";

// width × scale in 32-bit floating point, converted with saturation (NaN gives 0).
std::int32_t scaled_extent(std::uint32_t extent, float scale);

class PermissionService {
  public:
    explicit PermissionService(PermissionPlatform platform) : p_(std::move(platform)) {}

    // Never fails: every failure becomes a status.
    PermissionStatus query(PermissionKind kind);
    // Fails only with the launch-at-login texts.
    Status request(PermissionKind kind);
    Status open_settings(PermissionKind kind);
    // One address, falling back to the start page; "ShellExecuteW failed with code: <n>".
    Status open_settings_uri(const std::string& address);
    // "Failed to enable auto-start: <cause>" / "Failed to disable auto-start: <cause>".
    Status set_autostart(bool enable);
    // set_autostart, then the autostart status.
    Result<PermissionStatus> set_autostart_enabled(bool enable);

  private:
    PermissionState microphone_state();
    PermissionState screen_recording_state();
    PermissionState autostart_state();
    void write_consent(std::optional<PermissionState> state);

    PermissionPlatform p_;
};

}  // namespace velkin::system
