#include "framework/wx/wx_window_control.h"

#include <dlfcn.h>
#include <wx/display.h>
#include <wx/utils.h>

#include <cmath>

namespace velkin {
namespace {

double scale_of(wxFrame& frame) {
    double s = frame.GetDPIScaleFactor();
    return s > 0 ? s : 1.0;
}

}  // namespace

Status WxWindowControl::with_frame(const std::string& label, std::function<Status(wxFrame&)> op) {
    return host_.run_on_main([this, &label, &op]() -> Status {
        wxFrame* frame = host_.frame(label);
        if (!frame) return Error{WindowHost::no_window_text(label)};
        return op(*frame);
    });
}

template <typename T>
Result<T> WxWindowControl::read(const std::string& label, std::function<T(wxFrame&)> op) {
    T value{};
    Status st = with_frame(label, [&](wxFrame& frame) -> Status {
        value = op(frame);
        return {};
    });
    if (!st) return std::move(st).take_error();
    return value;
}

// A window drag as the window manager runs it, from where the pointer is now (the page asks
// while its mouse button is down). GTK's call is looked up at run time like the host's others.
Status WxWindowControl::start_dragging(const std::string& label) {
    return with_frame(label, [](wxFrame& frame) -> Status {
        using BeginMoveDrag = void (*)(void*, int, int, int, std::uint32_t);
        auto begin =
            reinterpret_cast<BeginMoveDrag>(::dlsym(RTLD_DEFAULT, "gtk_window_begin_move_drag"));
        if (!begin || !frame.GetHandle()) return Error{"dragging windows is not supported here"};
        wxPoint pointer = wxGetMousePosition();
        begin(frame.GetHandle(), 1, pointer.x, pointer.y, 0 /* the current time */);
        return {};
    });
}

Status WxWindowControl::show(const std::string& label) {
    return host_.show(label);
}
Status WxWindowControl::hide(const std::string& label) {
    return host_.hide(label);
}
Status WxWindowControl::set_focus(const std::string& label) {
    return host_.focus(label);
}
Status WxWindowControl::minimize(const std::string& label) {
    return with_frame(label, [](wxFrame& frame) -> Status {
        frame.Iconize(true);
        return {};
    });
}
Status WxWindowControl::close(const std::string& label) {
    return with_frame(label, [](wxFrame& frame) -> Status {
        frame.Close(false);  // the close request goes through the host's handler
        return {};
    });
}

Status WxWindowControl::set_position(const std::string& label, WindowPoint at, bool physical) {
    return with_frame(label, [at, physical](wxFrame& frame) -> Status {
        double s = physical ? scale_of(frame) : 1.0;
        frame.Move(static_cast<int>(std::lround(at.x / s)),
                   static_cast<int>(std::lround(at.y / s)));
        return {};
    });
}

Status WxWindowControl::set_size(const std::string& label, WindowSize size, bool physical) {
    return with_frame(label, [size, physical](wxFrame& frame) -> Status {
        double s = physical ? scale_of(frame) : 1.0;
        frame.SetClientSize(static_cast<int>(std::lround(size.width / s)),
                            static_cast<int>(std::lround(size.height / s)));
        return {};
    });
}

Result<WindowSize> WxWindowControl::inner_size(const std::string& label) {
    return read<WindowSize>(label, [](wxFrame& frame) {
        wxSize s = frame.GetClientSize();
        double k = scale_of(frame);
        return WindowSize{s.x * k, s.y * k};
    });
}
Result<WindowSize> WxWindowControl::outer_size(const std::string& label) {
    return read<WindowSize>(label, [](wxFrame& frame) {
        wxSize s = frame.GetSize();
        double k = scale_of(frame);
        return WindowSize{s.x * k, s.y * k};
    });
}
Result<WindowPoint> WxWindowControl::inner_position(const std::string& label) {
    return read<WindowPoint>(label, [](wxFrame& frame) {
        wxPoint p = frame.ClientToScreen(wxPoint(0, 0));
        double k = scale_of(frame);
        return WindowPoint{p.x * k, p.y * k};
    });
}
Result<WindowPoint> WxWindowControl::outer_position(const std::string& label) {
    return read<WindowPoint>(label, [](wxFrame& frame) {
        wxPoint p = frame.GetPosition();
        double k = scale_of(frame);
        return WindowPoint{p.x * k, p.y * k};
    });
}
Result<double> WxWindowControl::scale_factor(const std::string& label) {
    return read<double>(label, [](wxFrame& frame) { return scale_of(frame); });
}
Result<bool> WxWindowControl::is_visible(const std::string& label) {
    return read<bool>(label, [](wxFrame& frame) { return frame.IsShown(); });
}
Result<bool> WxWindowControl::is_focused(const std::string& label) {
    return read<bool>(label, [](wxFrame& frame) { return frame.IsActive(); });
}
Result<std::string> WxWindowControl::title(const std::string& label) {
    return read<std::string>(label, [](wxFrame& frame) { return frame.GetTitle().utf8_string(); });
}

Result<std::optional<WindowMonitor>> WxWindowControl::primary_monitor() {
    std::optional<WindowMonitor> monitor;
    Status st = host_.run_on_main([&]() -> Status {
        if (wxDisplay::GetCount() == 0) return {};
        wxDisplay display(0u);
        wxRect r = display.GetGeometry();
        double s = display.GetScaleFactor();
        if (s <= 0) s = 1.0;
        monitor = WindowMonitor{
            display.GetName().utf8_string(), {r.width * s, r.height * s}, {r.x * s, r.y * s}, s};
        return {};
    });
    if (!st) return std::move(st).take_error();
    return monitor;
}

}  // namespace velkin
