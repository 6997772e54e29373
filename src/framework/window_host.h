// Window operations by label for the shell's commands. The windowed host implements it; the
// headless host and the in-process runner have none (CoreServices::windows stays null).
// Every operation may be called from any thread; it runs on the main thread and returns the
// framework's error text on failure.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace velkin {

struct WindowOptions {
    std::string label;
    std::string url = "index.html";  // an application page, query allowed
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height;
    std::optional<int> x, y;  // unset: the system places the window
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool transparent = false;
    bool all_workspaces = false;  // shown on every workspace (sticky)
    std::string background_color = "#FFFFFF";
};

class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual Status create_window(const WindowOptions& options) = 0;
    virtual bool has_window(const std::string& label) = 0;
    virtual Status show(const std::string& label) = 0;
    virtual Status hide(const std::string& label) = 0;
    virtual Status close(const std::string& label) = 0;  // destroys the window
    virtual Status focus(const std::string& label) = 0;
    virtual Status set_position(const std::string& label, int x, int y) = 0;
    virtual Status set_size(const std::string& label, int width, int height) = 0;
    virtual Status set_always_on_top(const std::string& label, bool on_top) = 0;
    virtual Status navigate(const std::string& label, const std::string& url) = 0;

    static std::string no_window_text(const std::string& label) {
        return "window not found: " + label;
    }
};

}  // namespace velkin
