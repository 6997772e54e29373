// Top-level windows of the desktop with their titles and owning processes. Linux asks the X
// server (EWMH client list when a window manager provides one); tests script a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::platform {

struct WindowEntry {
    std::uint32_t pid = 0;  // owning process; 0 when the window does not say
    std::string title;      // UTF-8, never empty
};

class WindowList {
  public:
    virtual ~WindowList() = default;
    // The visible top-level windows that have a non-empty title, in the system's order.
    virtual std::vector<WindowEntry> visible_windows() = 0;
};

// Connects to the X server named by DISPLAY on first use. Without one (a Wayland-only session or
// no display at all) it lists nothing and says so once through `log_line`.
std::unique_ptr<WindowList> make_x11_window_list(std::function<void(std::string_view)> log_line);

}  // namespace velkin::platform
