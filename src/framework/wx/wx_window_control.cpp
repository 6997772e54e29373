/*
 * Carries out the window facility's calls on WxWindowHost's frames. Each call for a single window
 * goes through with_frame, which looks the frame up by label on the main thread and fails with the
 * host's no-window text when it is gone; read wraps it to return a value. Sizes and positions read
 * from wx are GTK logical units, multiplied by the frame's or display's scale factor to give
 * physical pixels. set_position and set_size divide by that factor when told the input is
 * physical. Colour hints combine a session-bus query to the settings portal, made on the calling
 * thread, with GTK theme settings read on the main thread.
 */
#include "framework/wx/wx_window_control.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>
#include <wx/display.h>
#include <wx/utils.h>

#include <cmath>

namespace velkin {
namespace {

// A non-positive factor falls back to 1, so the divisions in set_position and set_size never
// divide by zero.
double scale_of(wxFrame& frame) {
    double s = frame.GetDPIScaleFactor();
    return s > 0 ? s : 1.0;
}

// A display in physical pixels (wx gives GTK's logical ones).
WindowMonitor monitor_of(const wxDisplay& display) {
    wxRect r = display.GetGeometry();
    double s = display.GetScaleFactor();
    if (s <= 0) s = 1.0;
    // For example, a 1280x720 logical display at (1280,0) with scale 1.5 gives size 1920x1080 at
    // position (1920,0).
    return WindowMonitor{
        display.GetName().utf8_string(), {r.width * s, r.height * s}, {r.x * s, r.y * s}, s};
}

// The first unsigned number inside (possibly nested) variants: "ReadOne" answers v(u), the older
// "Read" v(v(u)).
std::optional<std::uint32_t> unwrap_uint(sd_bus_message* reply) {
    // At most three levels are inspected: u, v(u) and v(v(u)) are read, while anything deeper or
    // of another type gives nothing.
    for (int depth = 0; depth < 3; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        // Peeking returns 0 at the end of the message and a negative value on error; both end the
        // search.
        if (sd_bus_message_peek_type(reply, &type, &contents) <= 0) return std::nullopt;
        if (type == SD_BUS_TYPE_UINT32) {
            std::uint32_t value = 0;
            if (sd_bus_message_read_basic(reply, SD_BUS_TYPE_UINT32, &value) < 0)
                return std::nullopt;
            return value;
        }
        if (type != SD_BUS_TYPE_VARIANT ||
            sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, contents) < 0)
            return std::nullopt;
    }
    return std::nullopt;
}

// The desktop's colour scheme from the settings portal; nothing when no portal answers within a
// second (a session without one answers at once).
std::optional<std::uint32_t> portal_color_scheme() {
    sd_bus* bus = nullptr;
    // With no user session bus there is no portal scheme.
    if (sd_bus_open_user(&bus) < 0) return std::nullopt;
    // sd-bus timeouts are in microseconds, so this is one second per call.
    sd_bus_set_method_call_timeout(bus, 1'000'000);
    std::optional<std::uint32_t> scheme;
    // ReadOne is asked first; Read is tried only when the portal reports ReadOne as an unknown
    // method.
    for (const char* method : {"ReadOne", "Read"}) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus, "org.freedesktop.portal.Desktop",
                                   "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.Settings", method, &error, &reply, "ss",
                                   "org.freedesktop.appearance", "color-scheme");
        // The error name must be checked before the error is freed.
        bool unknown_method = r < 0 && sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD);
        sd_bus_error_free(&error);
        // A reply without a number leaves scheme empty; the reply is released either way.
        if (r >= 0) scheme = unwrap_uint(reply);
        sd_bus_message_unref(reply);
        if (!unknown_method) break;  // only a portal without "ReadOne" is asked again
    }
    // Flushes pending messages, closes the connection and drops the last reference.
    sd_bus_flush_close_unref(bus);
    return scheme;
}

// GTK's theme settings (main thread). Looked up at run time like the host's other GTK calls,
// so no GTK headers are needed.
void read_gtk_theme(DesktopColourHints& hints) {
    using GetSettings = void* (*)();
    using ObjectGet = void (*)(void*, const char*, ...);
    using Free = void (*)(void*);
    auto get_settings =
        reinterpret_cast<GetSettings>(::dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
    auto object_get = reinterpret_cast<ObjectGet>(::dlsym(RTLD_DEFAULT, "g_object_get"));
    auto release = reinterpret_cast<Free>(::dlsym(RTLD_DEFAULT, "g_free"));
    void* settings = get_settings ? get_settings() : nullptr;
    if (!settings || !object_get || !release) return;
    int prefers_dark = 0;  // gboolean
    char* theme = nullptr;
    // g_object_get's variadic list ends with a null pointer, passed as a pointer so the terminator
    // has pointer size.
    object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name",
               &theme, static_cast<void*>(nullptr));
    // Without GTK settings or these functions, the hints are left unchanged.
    hints.prefers_dark = prefers_dark != 0;
    // GTK hands over a newly allocated string, which is copied and then freed with g_free.
    if (theme) {
        hints.theme_name = std::string(theme);
        release(theme);
    }
}

}  // namespace

Status WxWindowControl::with_frame(const std::string& label, std::function<Status(wxFrame&)> op) {
    return host_.run_on_main([this, &label, &op]() -> Status {
        // The frame is looked up inside the main-thread call, so a window closed meanwhile gives
        // the no-window error instead of a stale pointer.
        wxFrame* frame = host_.frame(label);
        if (!frame) return Error{WindowHost::no_window_text(label)};
        return op(*frame);
    });
}

template <typename T>
Result<T> WxWindowControl::read(const std::string& label, std::function<T(wxFrame&)> op) {
    // T must be default-constructible; the value is returned only when with_frame succeeds.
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
        // Without GTK's function or a native widget the call fails with the unsupported error.
        if (!begin || !frame.GetHandle()) return Error{"dragging windows is not supported here"};
        wxPoint pointer = wxGetMousePosition();
        // Button 1 and the pointer's current screen position start the drag.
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
        // Physical input is divided by the frame's scale and rounded: x=300 at scale 1.5 moves to
        // logical 200.
        double s = physical ? scale_of(frame) : 1.0;
        frame.Move(static_cast<int>(std::lround(at.x / s)),
                   static_cast<int>(std::lround(at.y / s)));
        return {};
    });
}

Status WxWindowControl::set_size(const std::string& label, WindowSize size, bool physical) {
    return with_frame(label, [size, physical](wxFrame& frame) -> Status {
        double s = physical ? scale_of(frame) : 1.0;
        // Sets the client area, so the page area gets the size and the frame's borders come on
        // top.
        frame.SetClientSize(static_cast<int>(std::lround(size.width / s)),
                            static_cast<int>(std::lround(size.height / s)));
        return {};
    });
}

Result<WindowSize> WxWindowControl::inner_size(const std::string& label) {
    return read<WindowSize>(label, [](wxFrame& frame) {
        // Client area only; outer_size below measures the whole frame.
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
        // The client area's origin in screen coordinates, which excludes the frame's decorations.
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

Status WxWindowControl::center(const std::string& label) {
    return with_frame(label, [](wxFrame& frame) -> Status {
        frame.Centre(wxBOTH);
        return {};
    });
}
Status WxWindowControl::maximize(const std::string& label) {
    return with_frame(label, [](wxFrame& frame) -> Status {
        frame.Maximize(true);
        return {};
    });
}
Status WxWindowControl::unmaximize(const std::string& label) {
    return with_frame(label, [](wxFrame& frame) -> Status {
        frame.Maximize(false);
        return {};
    });
}
Status WxWindowControl::set_fullscreen(const std::string& label, bool fullscreen) {
    return with_frame(label, [fullscreen](wxFrame& frame) -> Status {
        // The call is made only when the state differs, so asking for the current state does
        // nothing.
        if (frame.IsFullScreen() != fullscreen) frame.ShowFullScreen(fullscreen);
        return {};
    });
}
Status WxWindowControl::set_always_on_top(const std::string& label, bool on_top) {
    return host_.set_always_on_top(label, on_top);
}

Result<bool> WxWindowControl::flag(const std::string& label, WindowFlag which) {
    return read<bool>(label, [which](wxFrame& frame) {
        // A frame without a title bar carries no buttons in its style; it can still be closed
        // and minimized, and maximized when it can be resized, as a decorated frame built from
        // the same settings could.
        const bool decorated = frame.HasFlag(wxCAPTION);
        switch (which) {
            case WindowFlag::maximized:
                return frame.IsMaximized();
            case WindowFlag::minimized:
                return frame.IsIconized();
            case WindowFlag::fullscreen:
                return frame.IsFullScreen();
            case WindowFlag::always_on_top:
                return frame.HasFlag(wxSTAY_ON_TOP);
            case WindowFlag::resizable:
                return frame.HasFlag(wxRESIZE_BORDER);
            case WindowFlag::decorated:
                return decorated;
            case WindowFlag::closable:
                return !decorated || frame.HasFlag(wxCLOSE_BOX);
            case WindowFlag::maximizable:
                return decorated ? frame.HasFlag(wxMAXIMIZE_BOX) : frame.HasFlag(wxRESIZE_BORDER);
            case WindowFlag::minimizable:
                return !decorated || frame.HasFlag(wxMINIMIZE_BOX);
            case WindowFlag::enabled:
                return frame.IsEnabled();
        }
        // Reached only for a value outside the listed enumerators.
        return false;
    });
}

Result<std::optional<WindowMonitor>> WxWindowControl::primary_monitor() {
    std::optional<WindowMonitor> monitor;
    Status st = host_.run_on_main([&]() -> Status {
        // If several displays report primary, the last one wins; with none primary, display 0 is
        // used; with no displays the result is empty.
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
            wxDisplay display(i);
            if (display.IsPrimary()) monitor = monitor_of(display);
        }
        if (!monitor && wxDisplay::GetCount() > 0) monitor = monitor_of(wxDisplay(0u));
        return {};
    });
    if (!st) return std::move(st).take_error();
    return monitor;
}

Result<std::optional<WindowMonitor>> WxWindowControl::current_monitor(const std::string& label) {
    return read<std::optional<WindowMonitor>>(
        label, [](wxFrame& frame) -> std::optional<WindowMonitor> {
            // A frame that is on no display gives an empty optional.
            int index = wxDisplay::GetFromWindow(&frame);
            if (index == wxNOT_FOUND) return std::nullopt;
            return monitor_of(wxDisplay(static_cast<unsigned>(index)));
        });
}

Result<std::vector<WindowMonitor>> WxWindowControl::available_monitors() {
    std::vector<WindowMonitor> monitors;
    Status st = host_.run_on_main([&]() -> Status {
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
            monitors.push_back(monitor_of(wxDisplay(i)));
        return {};
    });
    if (!st) return std::move(st).take_error();
    return monitors;
}

Result<WindowPoint> WxWindowControl::cursor_position() {
    WindowPoint at;
    Status st = host_.run_on_main([&]() -> Status {
        wxPoint p = wxGetMousePosition();
        int index = wxDisplay::GetFromPoint(p);
        // Uses the scale of the display under the pointer, or 1 when the pointer is on no display.
        double s =
            index == wxNOT_FOUND ? 1.0 : wxDisplay(static_cast<unsigned>(index)).GetScaleFactor();
        if (s <= 0) s = 1.0;
        at = WindowPoint{p.x * s, p.y * s};
        return {};
    });
    if (!st) return std::move(st).take_error();
    return at;
}

Result<std::vector<std::string>> WxWindowControl::window_labels() {
    std::vector<std::string> labels;
    Status st = host_.run_on_main([&]() -> Status {
        // Read on the main thread, where the host adds and removes windows.
        labels = host_.labels();
        return {};
    });
    if (!st) return std::move(st).take_error();
    return labels;
}

Result<DesktopColourHints> WxWindowControl::colour_hints() {
    DesktopColourHints hints;
    hints.color_scheme = portal_color_scheme();  // off the main thread: it may wait for the bus
    Status st = host_.run_on_main([&]() -> Status {
        // Fills only prefers_dark and theme_name; color_scheme keeps the portal's answer.
        read_gtk_theme(hints);
        return {};
    });
    if (!st) return std::move(st).take_error();
    return hints;
}

}  // namespace velkin
