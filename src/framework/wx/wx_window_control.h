// The "window" facility's operations on the wx host's frames. Positions and sizes given to wx are
// GTK's logical units; physical pixels are those times the window's (or monitor's) scale factor.
// The colour preference comes from the desktop's settings portal over the session bus, and from
// GTK's own theme settings when the portal has none.
#pragma once

#include "facilities/window_facility.h"
#include "framework/wx/wx_window_host.h"

namespace velkin {

class WxWindowControl final : public WindowControl {
  public:
    explicit WxWindowControl(WxWindowHost& host) : host_(host) {}

    Status start_dragging(const std::string& label) override;
    Status show(const std::string& label) override;
    Status hide(const std::string& label) override;
    Status set_focus(const std::string& label) override;
    Status minimize(const std::string& label) override;
    Status close(const std::string& label) override;
    Status set_position(const std::string& label, WindowPoint at, bool physical) override;
    Status set_size(const std::string& label, WindowSize size, bool physical) override;
    Result<WindowSize> inner_size(const std::string& label) override;
    Result<WindowSize> outer_size(const std::string& label) override;
    Result<WindowPoint> inner_position(const std::string& label) override;
    Result<WindowPoint> outer_position(const std::string& label) override;
    Result<double> scale_factor(const std::string& label) override;
    Result<std::optional<WindowMonitor>> primary_monitor() override;
    Result<bool> is_visible(const std::string& label) override;
    Result<bool> is_focused(const std::string& label) override;
    Result<std::string> title(const std::string& label) override;
    Status center(const std::string& label) override;
    Status maximize(const std::string& label) override;
    Status unmaximize(const std::string& label) override;
    Status set_fullscreen(const std::string& label, bool fullscreen) override;
    Status set_always_on_top(const std::string& label, bool on_top) override;
    Result<bool> flag(const std::string& label, WindowFlag which) override;
    Result<std::optional<WindowMonitor>> current_monitor(const std::string& label) override;
    Result<std::vector<WindowMonitor>> available_monitors() override;
    Result<WindowPoint> cursor_position() override;
    Result<std::vector<std::string>> window_labels() override;
    Result<DesktopColourHints> colour_hints() override;

  private:
    // Runs `op` with the window's frame on the main thread; the host's text when it is gone.
    Status with_frame(const std::string& label, std::function<Status(wxFrame&)> op);
    template <typename T>
    Result<T> read(const std::string& label, std::function<T(wxFrame&)> op);

    WxWindowHost& host_;
};

}  // namespace velkin
