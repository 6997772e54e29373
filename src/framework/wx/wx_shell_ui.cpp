/*
 * Carries out the shell's ShellUi calls on WxWindowHost. Most methods forward a label to the host,
 * which does its own main-thread hop. Tray, monitor, click-through and file-dialog work runs
 * through the local on_main, which blocks until the main loop has run it. The tray is created by
 * the first set_tray_menu and keeps the entries; its popup is rebuilt from them on every open, and
 * clicks reach the menu handler by entry id. Values produced on the main thread are captured into
 * locals and returned once on_main's wait ends.
 */
#include "framework/wx/wx_shell_ui.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/menu.h>

#include <cstdio>
#include <future>

#include "common/log.h"
#include "framework/wx/icon_image.h"

namespace velkin {
namespace {}  // namespace

// The tray icon with the shell's menu, rebuilt from the entries each time it opens.
class WxShellUi::Tray final : public wxTaskBarIcon {
  public:
    // Keeps a reference to WxShellUi's menu_handler_, so a handler set after the tray exists is
    // still the one called; tray_ is declared after menu_handler_ and is therefore destroyed
    // first.
    explicit Tray(std::function<void(const std::string&)>& handler) : handler_(handler) {}
    std::vector<shell::TrayMenuEntry> entries;

  protected:
    wxMenu* CreatePopupMenu() override {
        auto* menu = new wxMenu;
        // Each open hands out fresh control ids and drops the previous mapping, so only the
        // current popup's ids resolve.
        ids_.clear();
        for (const auto& e : entries) {
            // Separators get no id and cannot be clicked.
            if (e.kind == shell::TrayMenuEntry::Kind::Separator) {
                menu->AppendSeparator();
                continue;
            }
            int id = wxWindow::NewControlId();
            ids_[id] = e.id;
            menu->Append(id, wxString::FromUTF8(e.text))->Enable(e.enabled);
        }
        // An id not in ids_, or a click while no handler is set, is ignored.
        menu->Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
            auto it = ids_.find(event.GetId());
            if (it != ids_.end() && handler_) handler_(it->second);
        });
        return menu;
    }

  private:
    std::function<void(const std::string&)>& handler_;
    std::map<int, std::string> ids_;
};

WxShellUi::WxShellUi(WxWindowHost& host, const AppContext& context)
    : host_(host), context_(context) {}

WxShellUi::~WxShellUi() {
    // Takes the icon off the system tray before the tray object is destroyed.
    if (tray_) tray_->RemoveIcon();
}

Status WxShellUi::on_main(std::function<Status()> op) {
    // On the main thread op runs directly; waiting on the future there would never return, because
    // the queued call could not run.
    if (wxIsMainThread()) return op();
    auto promise = std::make_shared<std::promise<Status>>();
    auto future = promise->get_future();
    // The promise is shared so it lives until the queued lambda has set it; the caller blocks in
    // get() until the main loop runs op.
    wxTheApp->CallAfter([op = std::move(op), promise] { promise->set_value(op()); });
    return future.get();
}

bool WxShellUi::window_exists(std::string_view label) {
    return host_.has_window(std::string(label));
}

// Results are dropped: show, unminimize and focus are each tried in that order, whatever the
// others return.
void WxShellUi::bring_main_window_to_front() {
    (void)host_.show("main");
    (void)host_.unminimize("main");
    (void)host_.focus("main");
}

void WxShellUi::request_main_window_attention() {
    (void)host_.request_attention("main");
}

Status WxShellUi::hide_main_window() {
    return host_.hide("main");
}

void WxShellUi::close_window(std::string_view label) {
    (void)host_.close(std::string(label));
}

Status WxShellUi::set_tray_menu(const std::vector<shell::TrayMenuEntry>& entries) {
    return on_main([this, entries]() -> Status {
        if (!tray_) {
            // Created on first use, on the main thread; later calls only replace the entries,
            // which the next popup reads.
            tray_ = std::make_unique<Tray>(menu_handler_);
            // A missing system tray is only logged, so the call still succeeds and the entries are
            // stored.
            if (!tray_->SetIcon(icon_from(context_.default_window_icon), "Velkin"))
                log_err("[tray] no system tray to show the icon in");
        }
        tray_->entries = entries;
        return {};
    });
}

void WxShellUi::set_conversation_item_text(const std::string& text) {
    (void)on_main([this, text]() -> Status {
        if (!tray_) return {};
        for (auto& e : tray_->entries)
            if (e.id == "new_conversation_tray") e.text = text;
        return {};
    });
}

void WxShellUi::exit_process(int code) {
    // _Exit skips atexit handlers and destructors, so the standard streams are flushed by hand
    // first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

Result<std::optional<shell::MonitorInfo>> WxShellUi::primary_monitor() {
    std::optional<shell::MonitorInfo> info;
    Status st = on_main([&]() -> Status {
        // With no display the result is an empty optional, not an error.
        if (wxDisplay::GetCount() == 0) return {};
        wxDisplay display(0u);
        wxRect r = display.GetGeometry();
        double scale = display.GetScaleFactor();
        // wx gives logical units, so each value is multiplied by the scale factor; a 1920x1080
        // display at scale 2 reports 3840x2160.
        info = shell::MonitorInfo{static_cast<std::int32_t>(r.x * scale),
                                  static_cast<std::int32_t>(r.y * scale),
                                  static_cast<std::uint32_t>(r.width * scale),
                                  static_cast<std::uint32_t>(r.height * scale), scale};
        return {};
    });
    if (!st) return std::move(st).take_error();
    return info;
}

Status WxShellUi::build_companion_window(const shell::CompanionWindowSpec& spec) {
    // A companion window starts hidden, unfocused, borderless, fixed in size, always on top, off
    // the taskbar, transparent and on every workspace; because focus is false, a later show_window
    // shows it without activating it.
    WindowOptions o;
    o.label = spec.label;
    o.url = spec.page;
    o.width = static_cast<int>(spec.width);
    o.height = static_cast<int>(spec.height);
    o.x = static_cast<int>(spec.x);
    o.y = static_cast<int>(spec.y);
    o.visible = false;
    o.focus = false;
    o.resizable = false;
    o.decorations = false;
    o.always_on_top = true;
    o.skip_taskbar = true;
    o.transparent = true;
    o.all_workspaces = true;
    o.background_color = "#000000";
    return host_.create_window(o);
}

Status WxShellUi::show_window(std::string_view label) {
    return host_.show(std::string(label));
}
Status WxShellUi::hide_window(std::string_view label) {
    return host_.hide(std::string(label));
}
Status WxShellUi::unminimize_window(std::string_view label) {
    return host_.unminimize(std::string(label));
}
Status WxShellUi::focus_window(std::string_view label) {
    return host_.focus(std::string(label));
}
Status WxShellUi::set_window_size(std::string_view label, double width, double height) {
    return host_.set_size(std::string(label), static_cast<int>(width), static_cast<int>(height));
}
Status WxShellUi::set_window_position(std::string_view label, double x, double y) {
    return host_.set_position(std::string(label), static_cast<int>(x), static_cast<int>(y));
}

// Click-through: an empty input shape on the window's GDK window (none restores the default).
Status WxShellUi::set_ignore_cursor_events(std::string_view label, bool ignore) {
    std::string name(label);
    return on_main([this, name, ignore]() -> Status {
        wxFrame* frame = host_.frame(name);
        if (!frame) return Error{WindowHost::no_window_text(name)};
        using GetWindow = void* (*)(void*);
        using CreateRegion = void* (*)();
        using DestroyRegion = void (*)(void*);
        using Combine = void (*)(void*, void*, int, int);
        using Realize = void (*)(void*);
        // The GTK, GDK and cairo functions are looked up by name; a missing window, region or
        // combine function leads to the unsupported error below, while a missing realize is only
        // skipped.
        auto realize = reinterpret_cast<Realize>(::dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
        auto get_window =
            reinterpret_cast<GetWindow>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
        auto create = reinterpret_cast<CreateRegion>(::dlsym(RTLD_DEFAULT, "cairo_region_create"));
        auto destroy =
            reinterpret_cast<DestroyRegion>(::dlsym(RTLD_DEFAULT, "cairo_region_destroy"));
        auto combine = reinterpret_cast<Combine>(
            ::dlsym(RTLD_DEFAULT, "gdk_window_input_shape_combine_region"));
        // A window never shown yet has no GDK window: realize it, so the shape is in place
        // when it appears (the overlay page sets it before it shows its window).
        if (realize && frame->GetHandle()) realize(frame->GetHandle());
        void* gdk_window = get_window ? get_window(frame->GetHandle()) : nullptr;
        if (!gdk_window || !create || !destroy || !combine)
            return Error{"ignoring cursor events is not supported here"};
        if (ignore) {
            // An empty region as the input shape lets no part of the window receive pointer input;
            // the region is freed right after combining.
            void* empty = create();
            combine(gdk_window, empty, 0, 0);
            destroy(empty);
        } else {
            // A null region removes the input shape, so the whole window takes input again.
            combine(gdk_window, nullptr, 0, 0);
        }
        // The X server has the new shape before the command answers.
        using GetDisplay = void* (*)();
        using Sync = void (*)(void*);
        auto display =
            reinterpret_cast<GetDisplay>(::dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
        auto sync = reinterpret_cast<Sync>(::dlsym(RTLD_DEFAULT, "gdk_display_sync"));
        // Without the sync function or a default display, the sync step is skipped.
        if (display && sync && display()) sync(display());
        return {};
    });
}

Status WxShellUi::run_script(std::string_view label, const std::string& script) {
    return host_.run_script(std::string(label), script);
}

std::vector<std::string> WxShellUi::pick_files(const std::string& filter_name,
                                               const std::vector<std::string>& extensions) {
    std::vector<std::string> picked;
    (void)on_main([&]() -> Status {
        std::string patterns;
        // Patterns are joined with semicolons: {"png","jpg"} gives "*.png;*.jpg", and with filter
        // name "Images" the wildcard "Images (*.png;*.jpg)|*.png;*.jpg".
        for (const auto& ext : extensions) patterns += (patterns.empty() ? "*." : ";*.") + ext;
        // With no extensions every file is offered.
        std::string wildcard =
            extensions.empty() ? "*" : filter_name + " (" + patterns + ")|" + patterns;
        // The dialog's parent is the main frame, or null when there is no main window.
        wxFileDialog dialog(host_.frame("main"), "", "", "", wxString::FromUTF8(wildcard),
                            wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
        // A cancelled dialog yields an empty vector.
        if (dialog.ShowModal() != wxID_OK) return {};
        wxArrayString paths;
        dialog.GetPaths(paths);
        for (const auto& p : paths) picked.push_back(p.utf8_string());
        return {};
    });
    // Filled inside the lambda by reference; on_main has returned, so the list is complete.
    return picked;
}

}  // namespace velkin
