/*
 * Converts permission kinds and states to and from their text forms. It also derives the request
 * and settings flags that go with a state before the record is written as JSON for the interface.
 */
#include "system/permission_status.h"

namespace velkin::system {

std::optional<PermissionKind> parse_permission_kind(std::string_view text) {
    if (text == "microphone") return PermissionKind::Microphone;
    if (text == "screenrecording") return PermissionKind::ScreenRecording;
    if (text == "accessibility") return PermissionKind::Accessibility;
    if (text == "autostart") return PermissionKind::Autostart;
    return std::nullopt;
}

std::string_view state_text(PermissionState state) {
    switch (state) {
        case PermissionState::Granted:
            return "granted";
        case PermissionState::Denied:
            return "denied";
        case PermissionState::NotDetermined:
            return "notdetermined";
        case PermissionState::Restricted:
            return "restricted";
    }
    // Reached only for a value outside the enumerators, which is reported as not determined.
    return "notdetermined";
}

// Granted needs neither flag, Denied and Restricted can only be changed in the system settings,
// and NotDetermined is the one state that may still be requested. A value outside the enum gets
// the NotDetermined record.
PermissionStatus status_of(PermissionState state) {
    switch (state) {
        case PermissionState::Granted:
            return {state, false, false};
        case PermissionState::Denied:
        case PermissionState::Restricted:
            return {state, false, true};
        case PermissionState::NotDetermined:
            return {state, true, false};
    }
    return {PermissionState::NotDetermined, true, false};
}

Json to_json(const PermissionStatus& status) {
    Json out = Json::object();
    out["status"] = std::string(state_text(status.status));
    out["can_request"] = status.can_request;
    out["requires_settings"] = status.requires_settings;
    return out;
}

}  // namespace velkin::system
