/*
 * Creates, shows, moves and hides the overlay, notification card and auto-record popup through
 * ShellUi, placing each from the primary monitor's bounds divided by its scale. Each create call
 * reuses an existing window, showing, moving or reloading it, and otherwise builds it fresh;
 * closing only hides, so a later create takes the reuse path. Calls on a window that does not
 * exist succeed without doing anything. Closing or re-arming the overlay also switches cursor
 * tracking off.
 */
#include "shell_services/companion_windows.h"

#include <algorithm>

#include "common/log.h"
#include "common/text_forms.h"

namespace velkin::shell {
namespace {
constexpr const char* kOverlay = "overlay";
constexpr const char* kNotification = "notification";
constexpr const char* kPopup = "auto_record_popup";
constexpr double kOverlayW = 734, kOverlayH = 574;
constexpr double kNotificationW = 450, kNotificationH = 124;
constexpr double kPopupW = 378, kPopupH = 80;
}  // namespace

// Centred on the monitor width with a fixed top of 48; the monitor origin is not added. Width 1920
// at scale 1.5 is 1280 logical, so x = (1280 − 734) / 2 = 273.
LogicalPoint overlay_position(const MonitorInfo& m) {
    return {(m.width / m.scale - kOverlayW) * 0.5, 48};
}
// Top-right with a 20-unit margin: a monitor at (0, 0), 2560 wide at scale 2, gives x = 1280 − 450
// − 20 = 810 and y = 20.
LogicalPoint notification_position(const MonitorInfo& m) {
    return {m.x / m.scale + m.width / m.scale - kNotificationW - 20, m.y / m.scale + 20};
}
// Flush with the right edge but never left of the monitor's left edge: on a monitor only 300 units
// wide, x falls back to that left edge.
LogicalPoint auto_record_popup_position(const MonitorInfo& m) {
    return {std::max(m.x / m.scale + m.width / m.scale - kPopupW, m.x / m.scale),
            std::max(m.y / m.scale + 20, m.y / m.scale)};
}

// The UI call can fail, or succeed with no primary monitor; both become an error here.
Result<MonitorInfo> CompanionWindows::require_primary_monitor() {
    auto m = ui_.primary_monitor();
    if (!m) return std::move(m).take_error();
    if (!*m) return Error{"No primary monitor found"};
    return **m;
}

Status CompanionWindows::hide_if_exists(const char* label) {
    if (!ui_.window_exists(label)) return {};
    return ui_.hide_window(label);
}

Status CompanionWindows::create_overlay_window() {
    if (ui_.window_exists(kOverlay)) {
        // Re-arm: every step is tried, failures are ignored.
        cursor_.disable();
        (void)ui_.set_ignore_cursor_events(kOverlay, false);
        (void)ui_.hide_window(kOverlay);
        // Resizing and moving happen only with a monitor, and the move only after the resize
        // succeeded; either way the page reload follows and the call reports success.
        if (auto m = require_primary_monitor()) {
            if (ui_.set_window_size(kOverlay, kOverlayW, kOverlayH)) {
                auto p = overlay_position(*m);
                (void)ui_.set_window_position(kOverlay, p.x, p.y);
            }
        }
        (void)ui_.run_script(kOverlay, "window.location.reload();");
        return {};
    }
    auto m = require_primary_monitor();
    if (!m) return std::move(m).take_error();
    auto p = overlay_position(*m);
    return ui_.build_companion_window({kOverlay, "overlay.html", kOverlayW, kOverlayH, p.x, p.y});
}

Status CompanionWindows::show_overlay_window() {
    if (!ui_.window_exists(kOverlay)) return {};
    return ui_.show_window(kOverlay);
}

Status CompanionWindows::close_overlay_window() {
    if (!ui_.window_exists(kOverlay)) return {};
    cursor_.disable();
    (void)ui_.set_ignore_cursor_events(kOverlay, false);
    return ui_.hide_window(kOverlay);
}

Status CompanionWindows::set_overlay_ignore_cursor(bool ignore) {
    if (!ui_.window_exists(kOverlay)) return {};
    return ui_.set_ignore_cursor_events(kOverlay, ignore);
}

Status CompanionWindows::create_notification_window() {
    if (ui_.window_exists(kNotification)) {
        // Only this reuse path emits "notification-ui-ready"; a freshly built window is just
        // shown.
        if (auto st = ui_.show_window(kNotification); !st) return st;
        events_.emit("notification-ui-ready", nullptr);
        return {};
    }
    auto m = require_primary_monitor();
    if (!m) return std::move(m).take_error();
    auto p = notification_position(*m);
    if (auto st = ui_.build_companion_window(
            {kNotification, "notification.html", kNotificationW, kNotificationH, p.x, p.y});
        !st)
        return st;
    return ui_.show_window(kNotification);
}

Status CompanionWindows::reposition_notification_window() {
    if (!ui_.window_exists(kNotification)) return {};
    auto m = require_primary_monitor();
    if (!m) return std::move(m).take_error();
    auto p = notification_position(*m);
    return ui_.set_window_position(kNotification, p.x, p.y);
}

Status CompanionWindows::close_notification_window() {
    return hide_if_exists(kNotification);
}
Status CompanionWindows::close_auto_record_popup() {
    return hide_if_exists(kPopup);
}

Status CompanionWindows::create_auto_record_popup(const std::string& platform,
                                                  const std::string& display_name) {
    log_out("[AutoRecordPopup] Creating popup for: " + display_name + " (" + platform + ")");
    std::string page = "auto-record-popup.html?platform=" + percent_encode(platform) +
                       "&platformDisplayName=" + percent_encode(display_name);
    if (ui_.window_exists(kPopup)) {
        log_out("[AutoRecordPopup] Reusing existing popup, navigating to new URL");
        std::string escaped;
        // Each ' becomes \' so the address stays inside the single-quoted script string.
        for (char c : page) escaped += (c == '\'') ? std::string("\\'") : std::string(1, c);
        (void)ui_.run_script(kPopup, "window.location.replace('" + escaped + "');");
        // Unlike the build path, a missing or failing primary monitor leaves the popup where it
        // was instead of failing.
        if (auto m = ui_.primary_monitor(); m && *m) {
            auto p = auto_record_popup_position(**m);
            (void)ui_.set_window_position(kPopup, p.x, p.y);
        }
        if (auto st = ui_.show_window(kPopup); !st) return st;
        log_out("[AutoRecordPopup] Popup shown (reused)");
        return {};
    }
    auto m = require_primary_monitor();
    if (!m) return std::move(m).take_error();
    auto p = auto_record_popup_position(*m);
    if (auto st = ui_.build_companion_window({kPopup, page, kPopupW, kPopupH, p.x, p.y}); !st)
        return st;
    if (auto st = ui_.show_window(kPopup); !st) return st;
    log_out("[AutoRecordPopup] Popup created successfully");
    return {};
}

Status CompanionWindows::focus_main_window() {
    if (!ui_.window_exists("main")) return {};
    // Show, unminimize, focus in that order; the first failure is returned and the remaining steps
    // are skipped.
    if (auto st = ui_.show_window("main"); !st) return st;
    if (auto st = ui_.unminimize_window("main"); !st) return st;
    return ui_.focus_window("main");
}

std::vector<std::string> CompanionWindows::pick_attachment_files(
    const std::function<void(const std::string&)>& allow_path) {
    auto paths = ui_.pick_files("Supported Attachments", {"jpg", "jpeg", "png", "pdf", "txt", "md",
                                                          "csv", "json", "html", "htm"});
    // An empty allow_path is skipped; the chosen paths are returned either way.
    if (allow_path)
        for (const auto& p : paths) allow_path(p);
    return paths;
}

}  // namespace velkin::shell
