/*
 * Answers, requests and opens settings for each permission kind by asking the platform objects in
 * p_ on every call. query maps a kind to a PermissionState and then to a PermissionStatus through
 * status_of. Microphone checks also record their outcome in the consent store through
 * write_consent. The microphone, screen, settings and launch_at_login pointers are used without
 * checks, so they must be set for the kinds that use them.
 */
#include "system/permissions.h"

#include <cmath>
#include <limits>

#include "common/log.h"
#include "system/microphone_consent.h"

namespace velkin::system {

std::optional<std::string> settings_address(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Microphone:
            return "ms-settings:privacy-microphone";
        case PermissionKind::ScreenRecording:
            return "ms-settings:privacy-graphicscaptureprogrammatic";
        case PermissionKind::Accessibility:
            return std::nullopt;
        case PermissionKind::Autostart:
            return "ms-settings:startupapps";
    }
    return std::nullopt;
}

// The product is formed in float, so large extents lose precision. The cast truncates toward zero,
// so 1366 × 1.25 = 1707.5 gives 1707.
std::int32_t scaled_extent(std::uint32_t extent, float scale) {
    const float product = static_cast<float>(extent) * scale;
    if (std::isnan(product)) return 0;
    // 2^31 is the first float above the largest 32-bit integer.
    if (product >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    // Both bounds are checked before the cast because converting a float outside the int32 range
    // is undefined behaviour.
    if (product <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(product);
}

void PermissionService::write_consent(std::optional<PermissionState> state) {
    // Without a store or a clock no entry is written. A missing path callback passes no path,
    // which write_microphone_consent also treats as nothing to write.
    if (!p_.consent || !p_.clock) return;
    write_microphone_consent(*p_.consent, p_.executable_path ? p_.executable_path() : std::nullopt,
                             *p_.clock, state);
}

PermissionState PermissionService::microphone_state() {
    auto probed = p_.microphone->probe();
    PermissionState state = PermissionState::NotDetermined;
    if (probed) {
        state = *probed == platform::MicrophoneAccess::Granted ? PermissionState::Granted
                                                               : PermissionState::Denied;
    } else {
        // A failed probe is logged and reported as NotDetermined, which writes an entry without an
        // Allow or Deny value.
        log_err("Microphone check error: " + probed.error());
    }
    write_consent(state);
    return state;
}

PermissionState PermissionService::screen_recording_state() {
    auto displays = p_.screen->list_displays();
    // Access is judged by attempting a real capture of an area the size of the first display: its
    // width and height times its scale factor. A failed listing, no displays or a failed capture
    // all read as Denied.
    if (!displays || displays->empty()) return PermissionState::Denied;
    const auto& first = displays->front();
    auto captured = p_.screen->capture_area(0, 0, 0, scaled_extent(first.width, first.scale_factor),
                                            scaled_extent(first.height, first.scale_factor));
    return captured ? PermissionState::Granted : PermissionState::Denied;
}

PermissionState PermissionService::autostart_state() {
    auto enabled = p_.launch_at_login->is_enabled();
    // A failed lookup and a disabled launch both read as NotDetermined, so the status still offers
    // a request.
    return enabled && *enabled ? PermissionState::Granted : PermissionState::NotDetermined;
}

PermissionStatus PermissionService::query(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Microphone:
            return status_of(microphone_state());
        case PermissionKind::ScreenRecording:
            return status_of(screen_recording_state());
        case PermissionKind::Accessibility:
            return status_of(PermissionState::Granted);
        case PermissionKind::Autostart:
            return status_of(autostart_state());
    }
    return status_of(PermissionState::NotDetermined);
}

Status PermissionService::request(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Microphone: {
            // The entry is first written with no value, then rewritten with the probe's outcome.
            // Unlike query, a failed probe here records Denied. The call succeeds whatever the
            // probe returns.
            write_consent(std::nullopt);
            auto probed = p_.microphone->probe();
            if (probed) {
                write_consent(*probed == platform::MicrophoneAccess::Granted
                                  ? PermissionState::Granted
                                  : PermissionState::Denied);
            } else {
                write_consent(PermissionState::Denied);
                log_err("Microphone initialization failed: " + probed.error());
            }
            return {};
        }
        case PermissionKind::ScreenRecording:
        case PermissionKind::Accessibility:
            return {};
        case PermissionKind::Autostart:
            return set_autostart(true);
    }
    return {};
}

Status PermissionService::open_settings_uri(const std::string& address) {
    const int code = p_.settings->open(address);
    if (code == 0) return {};
    // Recurses at most once: the start page itself is never retried, so its failure returns the
    // error code.
    if (address != kSettingsStartPage) return open_settings_uri(kSettingsStartPage);
    return Error{"ShellExecuteW failed with code: " + std::to_string(code)};
}

Status PermissionService::open_settings(PermissionKind kind) {
    auto address = settings_address(kind);
    // Kinds without a page, which is only accessibility, succeed without opening anything.
    if (!address) return {};
    auto opened = open_settings_uri(*address);
    // Screen recording falls back to the general privacy page, which may itself fall back to the
    // start page.
    if (!opened && kind == PermissionKind::ScreenRecording)
        return open_settings_uri("ms-settings:privacy");
    return opened;
}

Status PermissionService::set_autostart(bool enable) {
    auto changed = enable ? p_.launch_at_login->enable() : p_.launch_at_login->disable();
    if (changed) return {};
    return Error{(enable ? "Failed to enable auto-start: " : "Failed to disable auto-start: ") +
                 changed.error()};
}

Result<PermissionStatus> PermissionService::set_autostart_enabled(bool enable) {
    auto changed = set_autostart(enable);
    if (!changed) return std::move(changed).take_error();
    // The status is read back from the system after the change, not assumed from enable.
    return query(PermissionKind::Autostart);
}

}  // namespace velkin::system
