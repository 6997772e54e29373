// The "window" facility: the operations a page may apply to its own window (drag it, show or hide
// it, move and size it, read its geometry, the primary monitor and its title). Every command acts
// on the calling window's label; a page naming another window is refused, so a page can never
// move, hide or close a window it does not live in. The windowed host supplies the operations;
// the headless host registers no body, so there the calls answer the registry's not-available
// text.
//
// Arguments follow the framework's scripting interface: set_position takes
// {"value": {"Logical": {"x", "y"}}} or {"value": {"Physical": {"x", "y"}}}, set_size the same
// with "width" and "height". Sizes and positions read back are whole physical
// pixels ({"width", "height"}, {"x", "y"}); a monitor is {"name", "size", "position",
// "scaleFactor"}.
#pragma once

#include <optional>
#include <string>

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
};

class WindowFacility final : public FacilityBase {
  public:
    WindowFacility(std::shared_ptr<FacilityEnvironment> env,
                   std::shared_ptr<WindowControl> control);

    // The refusal when a page names a window other than its own.
    static std::string foreign_window_text(const std::string& caller, const std::string& named);

  private:
    // The window the call acts on: the caller's, also when the arguments name it.
    static Result<std::string> target(const Json& args, const FacilityCall& call);

    std::shared_ptr<WindowControl> control_;
};

}  // namespace velkin
