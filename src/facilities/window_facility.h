// The "window" facility: the operations a page may apply to its own window (drag it, show or hide
// it, move, size, centre, maximize it or make it full screen or always on top, read its geometry,
// its state and its monitor) and a few readings of the desktop (the monitors, the cursor, the
// colour preference, the labels of the open windows). Every command that names a window acts on
// the calling window's label; a page naming another window is refused, so a page can never move,
// hide or close a window it does not live in. Pages cannot create windows here: the shell opens
// the program's windows, and "create" answers `create_refused_text`. The windowed host supplies
// the operations; the headless host registers no body, so there the calls answer the registry's
// not-available text.
//
// Arguments follow the framework's scripting interface; every command may carry the optional
// "label" of the window it means (null or the caller's own):
//   set_position          {"value": {"Logical": {"x", "y"}}} or {"value": {"Physical": {...}}}
//   set_size              the same with "width" and "height" (positive)
//   set_fullscreen        {"value": bool}
//   set_always_on_top     {"value": bool}
//   monitor_from_point    {"x": number, "y": number}, physical pixels
//   the others            no arguments
// Answers: the operations answer null. Sizes and positions read back are whole physical pixels
// ({"width", "height"}, {"x", "y"}; cursor_position too). The is_* readings answer a boolean.
// A monitor is {"name", "size", "position", "scaleFactor"} (physical size and position);
// primary_monitor, current_monitor and monitor_from_point answer one or null (no monitor there),
// available_monitors an array of them. theme answers "light", "dark" or null when the desktop
// says nothing; get_all_windows the labels of the open windows (hidden ones included), sorted.
// internal_toggle_maximize maximizes a resizable window, or restores it when it is maximized, and
// leaves a window that cannot be resized alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "facilities/facility_base.h"

namespace velkin {

struct WindowPoint {
    double x = 0, y = 0;
};
struct WindowSize {
    double width = 0, height = 0;
};
struct WindowMonitor {
    std::string name;
    WindowSize size;       // physical
    WindowPoint position;  // physical
    double scale_factor = 1.0;
};

// Yes/no readings of a window.
enum class WindowFlag {
    maximized,
    minimized,
    fullscreen,
    always_on_top,
    resizable,
    decorated,  // has a title bar and frame
    closable,
    maximizable,
    minimizable,
    enabled,  // takes input
};

// What the desktop says about light and dark; any part may be unknown.
struct DesktopColourHints {
    // The desktop's appearance setting: 0 no preference, 1 prefers dark, 2 prefers light.
    std::optional<std::uint32_t> color_scheme;
    std::optional<bool> prefers_dark;       // the toolkit's "prefer a dark theme" switch
    std::optional<std::string> theme_name;  // the toolkit's theme ("Adwaita", "Yaru-dark")
};

// Window operations by label; error texts are the windowing layer's own.
class WindowControl {
  public:
    virtual ~WindowControl() = default;
    virtual Status start_dragging(const std::string& label) = 0;
    virtual Status show(const std::string& label) = 0;
    virtual Status hide(const std::string& label) = 0;
    virtual Status set_focus(const std::string& label) = 0;
    virtual Status minimize(const std::string& label) = 0;
    // A close request, as if the user closed the window (the main window's handler may keep it).
    virtual Status close(const std::string& label) = 0;
    virtual Status set_position(const std::string& label, WindowPoint at, bool physical) = 0;
    virtual Status set_size(const std::string& label, WindowSize size, bool physical) = 0;
    virtual Result<WindowSize> inner_size(const std::string& label) = 0;
    virtual Result<WindowSize> outer_size(const std::string& label) = 0;
    virtual Result<WindowPoint> inner_position(const std::string& label) = 0;
    virtual Result<WindowPoint> outer_position(const std::string& label) = 0;
    virtual Result<double> scale_factor(const std::string& label) = 0;
    virtual Result<std::optional<WindowMonitor>> primary_monitor() = 0;
    virtual Result<bool> is_visible(const std::string& label) = 0;
    virtual Result<bool> is_focused(const std::string& label) = 0;
    virtual Result<std::string> title(const std::string& label) = 0;

    // Centres the window on its monitor.
    virtual Status center(const std::string& label) = 0;
    virtual Status maximize(const std::string& label) = 0;
    virtual Status unmaximize(const std::string& label) = 0;
    virtual Status set_fullscreen(const std::string& label, bool fullscreen) = 0;
    virtual Status set_always_on_top(const std::string& label, bool on_top) = 0;
    virtual Result<bool> flag(const std::string& label, WindowFlag which) = 0;
    // The monitor the window is on; none when it lies outside every monitor.
    virtual Result<std::optional<WindowMonitor>> current_monitor(const std::string& label) = 0;
    virtual Result<std::vector<WindowMonitor>> available_monitors() = 0;
    // Where the mouse pointer is, in physical screen pixels.
    virtual Result<WindowPoint> cursor_position() = 0;
    // The labels of the program's windows, hidden ones included.
    virtual Result<std::vector<std::string>> window_labels() = 0;
    virtual Result<DesktopColourHints> colour_hints() = 0;
};

class WindowFacility final : public FacilityBase {
  public:
    WindowFacility(std::shared_ptr<FacilityEnvironment> env,
                   std::shared_ptr<WindowControl> control);

    // The refusal when a page names a window other than its own.
    static std::string foreign_window_text(const std::string& caller, const std::string& named);
    // The answer to "create": the shell opens the program's windows, pages do not.
    static constexpr const char* create_refused_text =
        "a page may not create windows: the program opens its own windows";
    // "light" or "dark" as the desktop prefers; nothing when it says nothing.
    static std::optional<std::string> theme_of(const DesktopColourHints& hints);

  private:
    // The window the call acts on: the caller's, also when the arguments name it.
    static Result<std::string> target(const Json& args, const FacilityCall& call);

    std::shared_ptr<WindowControl> control_;
};

}  // namespace velkin
