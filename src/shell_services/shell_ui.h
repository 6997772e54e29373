// The windowing operations the shell's handlers need, by window label. The windowed host
// implements them on its windows and tray; tests use a recording fake.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace velkin::shell {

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
};

}  // namespace velkin::shell
