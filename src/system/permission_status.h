// The permission kinds the interface asks about and the status record it receives.
#pragma once

#include <optional>
#include <string_view>

#include "common/json.h"

namespace velkin::system {

enum class PermissionKind { Microphone, ScreenRecording, Accessibility, Autostart };

enum class PermissionState { Granted, Denied, NotDetermined, Restricted };

struct PermissionStatus {
    PermissionState status = PermissionState::NotDetermined;
    bool can_request = true;
    bool requires_settings = false;
    bool operator==(const PermissionStatus&) const = default;
};

// "microphone", "screenrecording", "accessibility", "autostart"; exact and case-sensitive.
std::optional<PermissionKind> parse_permission_kind(std::string_view text);
// "granted", "denied", "notdetermined", "restricted"
std::string_view state_text(PermissionState state);
// The two flags follow from the status alone.
PermissionStatus status_of(PermissionState state);
// {"status", "can_request", "requires_settings"} in that order.
Json to_json(const PermissionStatus& status);

}  // namespace velkin::system
