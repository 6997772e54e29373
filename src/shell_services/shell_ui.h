// The windowing operations the shell's handlers need, by window label. The windowed host
// implements them on its windows and tray; tests use a recording fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace velkin::shell {

// The primary monitor in physical pixels, with its scale factor.
struct MonitorInfo {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

// A companion window: frameless, transparent, always on top, out of the taskbar, on all
// workspaces, not resizable, created hidden and unfocused. Sizes and positions are logical.
struct CompanionWindowSpec {
    std::string label;
    std::string page;  // relative to the application's origin, query included
    double width = 0, height = 0;
    double x = 0, y = 0;
};

struct TrayMenuEntry {
    enum class Kind { Item, Separator };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    bool enabled = true;

    bool operator==(const TrayMenuEntry&) const = default;
};

class ShellUi {
  public:
    virtual ~ShellUi() = default;

    virtual bool window_exists(std::string_view label) = 0;
    // Show, unminimize and focus; a failure of one step is ignored and the next is still done.
    virtual void bring_main_window_to_front() = 0;
    // The informational attention request (urgency hint on X11).
    virtual void request_main_window_attention() = 0;
    virtual Status hide_main_window() = 0;
    // Asks a window to close (it is destroyed); nothing when it does not exist.
    virtual void close_window(std::string_view label) = 0;

    // Replaces the tray's menu. On failure the previous menu stays.
    virtual Status set_tray_menu(const std::vector<TrayMenuEntry>& entries) = 0;
    virtual void set_conversation_item_text(const std::string& text) = 0;

    // Ends the process at once with the exit code.
    virtual void exit_process(int code) = 0;

    // Companion windows. Error texts are the windowing layer's own.
    virtual Result<std::optional<MonitorInfo>> primary_monitor() = 0;
    virtual Status build_companion_window(const CompanionWindowSpec& spec) = 0;
    virtual Status show_window(std::string_view label) = 0;
    virtual Status hide_window(std::string_view label) = 0;
    virtual Status unminimize_window(std::string_view label) = 0;
    virtual Status focus_window(std::string_view label) = 0;
    virtual Status set_window_size(std::string_view label, double width, double height) = 0;
    virtual Status set_window_position(std::string_view label, double x, double y) = 0;
    virtual Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    virtual Status run_script(std::string_view label, const std::string& script) = 0;
    // The open-files dialog; an empty list when cancelled. Blocks until the dialog closes.
    virtual std::vector<std::string> pick_files(const std::string& filter_name,
                                                const std::vector<std::string>& extensions) = 0;
};

}  // namespace velkin::shell
