// The overlay, notification card and auto-record popup windows, created on the interface's
// request next to the main window.
#pragma once

#include <functional>
#include <string>

#include "commands/core_services.h"
#include "common/text_forms.h"
#include "shell_services/cursor_tracking.h"
#include "shell_services/shell_ui.h"

namespace velkin::shell {

// Position rules, in logical units, from the primary monitor.
struct LogicalPoint {
    double x, y;
};
LogicalPoint overlay_position(const MonitorInfo& m);
LogicalPoint notification_position(const MonitorInfo& m);
LogicalPoint auto_record_popup_position(const MonitorInfo& m);

class CompanionWindows {
  public:
    CompanionWindows(ShellUi& ui, EventSink& events, CursorTracking& cursor)
        : ui_(ui), events_(events), cursor_(cursor) {}

    Status create_overlay_window();
    Status show_overlay_window();
    Status close_overlay_window();
    Status set_overlay_ignore_cursor(bool ignore);
    Status create_notification_window();
    Status reposition_notification_window();
    Status close_notification_window();
    Status create_auto_record_popup(const std::string& platform,
                                    const std::string& platform_display_name);
    Status close_auto_record_popup();
    Status focus_main_window();
    // Chosen files, each added to the file-system scope through `allow_path`.
    std::vector<std::string> pick_attachment_files(
        const std::function<void(const std::string&)>& allow_path);

  private:
    Result<MonitorInfo> require_primary_monitor();
    Status hide_if_exists(const char* label);

    ShellUi& ui_;
    EventSink& events_;
    CursorTracking& cursor_;
};

}  // namespace velkin::shell
