/*
 * Owns the web windows, keyed by label. build makes a wxFrame holding a wxWebView, serves the app
 * scheme from the asset provider, and wires navigation, script messages and close events. Each
 * public operation runs on the main thread through on_main, which waits for the result. Each app
 * page that finishes navigating gets a fresh PageState and bridge connection from start_page.
 * PageTransport delivers the hub's messages into a page only while that PageState is live, and
 * destroy and the destructor mark pages dead and disconnect them from the hub.
 */
#include "framework/wx/wx_window_host.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/thread.h>

#include <future>

#include "common/log.h"
#include "framework/asset_server.h"
#include "framework/base64.h"
#include "framework/wx/app_origin.h"
#include "framework/wx/icon_image.h"
#include "framework/wx/system_opener.h"
#include "framework/wx/webkit_native.h"

namespace velkin {
namespace {

// wx has no "all workspaces" style: GTK's own call marks the window sticky before it is mapped,
// so the window manager sees it in the initial state. Looked up at run time like the other GTK
// calls of this host, which keeps GTK's headers out of the build.
void stick_to_all_workspaces(wxFrame& frame) {
    using Stick = void (*)(void*);
    auto stick = reinterpret_cast<Stick>(::dlsym(RTLD_DEFAULT, "gtk_window_stick"));
    // Without GTK's function or a native widget the frame is left as it is.
    if (stick && frame.GetHandle()) stick(frame.GetHandle());
}

// wx gives a transparent frame an alpha channel only when a compositor runs at that moment;
// the window gets GTK's RGBA visual whenever the screen has one, before it is realized, so
// the transparent parts of the page stay transparent once a compositor draws the screen.
void use_alpha_visual(wxFrame& frame) {
    using GetScreen = void* (*)(void*);
    using GetRgbaVisual = void* (*)(void*);
    using SetVisual = void (*)(void*, void*);
    using SetAppPaintable = void (*)(void*, int);
    auto get_screen = reinterpret_cast<GetScreen>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_screen"));
    auto rgba =
        reinterpret_cast<GetRgbaVisual>(::dlsym(RTLD_DEFAULT, "gdk_screen_get_rgba_visual"));
    auto set_visual = reinterpret_cast<SetVisual>(::dlsym(RTLD_DEFAULT, "gtk_widget_set_visual"));
    auto paintable =
        reinterpret_cast<SetAppPaintable>(::dlsym(RTLD_DEFAULT, "gtk_widget_set_app_paintable"));
    void* widget = frame.GetHandle();
    // Any missing function leaves the frame with its default visual.
    if (!widget || !get_screen || !rgba || !set_visual || !paintable) return;
    void* visual = rgba(get_screen(widget));
    if (!visual) return;
    set_visual(widget, visual);
    // App-paintable tells GTK to leave the window background to the application.
    paintable(widget, 1);
}

}  // namespace

void WxMainThread::post(std::function<void()> task) {
    // Without an application object the task is dropped.
    if (wxTheApp) wxTheApp->CallAfter([task = std::move(task)] { task(); });
}

bool WxMainThread::is_current() const {
    return wxIsMainThread();
}

// What a page's transport reaches: its web view, while the page is the one it was made for.
struct WxWindowHost::PageState {
    wxWebView* view = nullptr;
    // Cleared when the page is replaced or its window destroyed; read only in tasks posted to the
    // main thread.
    bool live = true;  // main thread only
};

class WxWindowHost::PageTransport final : public BridgeTransport {
  public:
    PageTransport(MainThread& main, std::weak_ptr<PageState> page)
        : main_(main), page_(std::move(page)) {}
    void send_text(std::string message) override {
        // The weak pointer is copied into the task, so a page closed or replaced before the task
        // runs is skipped, either because it expired or because live is false.
        main_.post([page = page_, message = std::move(message)] {
            auto p = page.lock();
            if (!p || !p->live) return;
            // The message is spliced in as a JavaScript expression; the guard skips pages where
            // the bridge object is not defined.
            p->view->RunScriptAsync(wxString::FromUTF8(
                "window.__VELKIN_BRIDGE__&&window.__VELKIN_BRIDGE__.receive(" + message + ")"));
        });
    }
    void send_channel(std::uint64_t channel, std::span<const std::uint8_t> bytes) override {
        // Binary data travels base64-encoded inside JSON text; the bytes {1,2,3} become "AQID".
        Json message = {{"kind", "channel"}, {"channel", channel}, {"data", base64_encode(bytes)}};
        send_text(message.dump());
    }

  private:
    MainThread& main_;
    std::weak_ptr<PageState> page_;
};

struct WxWindowHost::WebWindow {
    std::string label;
    wxFrame* frame = nullptr;
    wxWebView* view = nullptr;
    std::shared_ptr<PageState> page;
    // 0 means no connection to the hub yet.
    BridgeHub::ConnectionId connection = 0;
    std::string start_url;
    bool activate_on_show = true;  // false: shown without taking the focus
};

WxWindowHost::WxWindowHost(BridgeHub& hub, std::shared_ptr<const AssetProvider> assets,
                           MainThread& main)
    : hub_(hub), assets_(std::move(assets)), main_(main) {}

void WxWindowHost::set_default_icon(const WindowIcon& icon) {
    icon_ = icon;
}

WxWindowHost::~WxWindowHost() {
    // Pages are marked dead so queued sends are dropped, and connections are closed; frames are
    // not destroyed here.
    for (auto& [_, w] : windows_) {
        if (w->page) w->page->live = false;
        if (w->connection) hub_.disconnect(w->connection);
    }
}

Status WxWindowHost::on_main(std::function<Status()> op) {
    // On the main thread op runs directly, since waiting there for a queued call would never
    // return.
    if (main_.is_current()) return op();
    auto promise = std::make_shared<std::promise<Status>>();
    auto future = promise->get_future();
    main_.post([op = std::move(op), promise] {
        // An exception from op becomes an error, so the waiting caller is still released.
        try {
            promise->set_value(op());
        } catch (...) {
            promise->set_value(Error{"window operation failed"});
        }
    });
    return future.get();
}

WxWindowHost::WebWindow* WxWindowHost::find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

wxFrame* WxWindowHost::frame(const std::string& label) {
    WebWindow* w = find(label);
    return w ? w->frame : nullptr;
}

std::vector<std::string> WxWindowHost::labels() const {
    std::vector<std::string> out;
    // Reads windows_ without a hop to the main thread; window_labels calls it from inside
    // run_on_main.
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
}

Status WxWindowHost::with_window(const std::string& label, std::function<void(WebWindow&)> op) {
    // The label is copied because the lambda may run later, on the main thread.
    return on_main([this, label, op = std::move(op)]() -> Status {
        WebWindow* w = find(label);
        if (!w) return Error{no_window_text(label)};
        op(*w);
        return {};
    });
}

Status WxWindowHost::create_configured_window(const WindowDefinition& d) {
    WindowOptions o;
    o.label = d.label;
    o.url = d.url;
    o.title = d.title;
    o.width = static_cast<int>(d.width);
    o.height = static_cast<int>(d.height);
    if (d.min_width) o.min_width = static_cast<int>(*d.min_width);
    if (d.min_height) o.min_height = static_cast<int>(*d.min_height);
    if (d.x) o.x = static_cast<int>(*d.x);
    if (d.y) o.y = static_cast<int>(*d.y);
    o.visible = d.visible;
    o.focus = d.focus;
    o.resizable = d.resizable;
    o.decorations = d.decorations;
    o.always_on_top = d.always_on_top;
    o.skip_taskbar = d.skip_taskbar;
    o.transparent = d.transparent;
    if (d.background_color) {
        char hex[8];
        // Three bytes in upper-case hex plus the terminator fill the 8 bytes: r=255, g=128, b=0
        // gives "#FF8000".
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", d.background_color->r,
                      d.background_color->g, d.background_color->b);
        o.background_color = hex;
    }
    // The definition is copied into the task; build does not use it beyond accepting the pointer.
    return on_main([this, o, d] { return build(o, &d); });
}

Status WxWindowHost::create_window(const WindowOptions& options) {
    return on_main([this, options] { return build(options, nullptr); });
}

Status WxWindowHost::build(const WindowOptions& o, const WindowDefinition*) {
    // Empty and duplicate labels are rejected before anything is created.
    if (o.label.empty()) return Error{"a window needs a label"};
    if (find(o.label)) return Error{"a window with label `" + o.label + "` already exists"};

    long style = wxDEFAULT_FRAME_STYLE;
    // A fixed-size window also loses its maximize box.
    if (!o.resizable) style &= ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX);
    // Without decorations the style is replaced wholesale: no border, plus a resize border only
    // when resizable; always-on-top and no-taskbar are added afterwards.
    if (!o.decorations) style = wxBORDER_NONE | (o.resizable ? wxRESIZE_BORDER : 0);
    if (o.always_on_top) style |= wxSTAY_ON_TOP;
    if (o.skip_taskbar) style |= wxFRAME_NO_TASKBAR;
    // Both x and y are needed; with either one missing, wx picks the position.
    wxPoint pos = (o.x && o.y) ? wxPoint(*o.x, *o.y) : wxDefaultPosition;

    auto window = std::make_unique<WebWindow>();
    window->label = o.label;
    window->frame = new wxFrame;
    wxFrame* frame = window->frame;
    // A transparent window paints no background of its own (set before the frame exists).
    if (o.transparent) frame->SetBackgroundStyle(wxBG_STYLE_TRANSPARENT);
    frame->Create(nullptr, wxID_ANY, wxString::FromUTF8(o.title), pos, wxDefaultSize, style);
    // Applied after Create, once the native widget exists and before the window is shown.
    if (o.transparent) use_alpha_visual(*frame);
    frame->SetClientSize(wxSize(o.width, o.height));
    if (o.min_width || o.min_height)
        frame->SetMinClientSize(wxSize(o.min_width.value_or(-1), o.min_height.value_or(-1)));
    if (icon_) frame->SetIcon(icon_from(*icon_));
    // An empty or unparsable colour string leaves background not Ok, and the web view's background
    // is then left alone.
    wxColour background(wxString::FromUTF8(o.background_color));
    frame->SetBackgroundColour(background);

    wxWebView* view = wxWebView::New(wxWebViewBackendDefault);
    if (!view->Create(frame, wxID_ANY, "about:blank")) {
        // The frame is destroyed and the WebWindow dropped, so nothing stays registered under the
        // label.
        frame->Destroy();
        return Error{"the web view could not be created"};
    }
    window->view = view;
    auto assets = assets_;
    bool served = webkit::register_app_scheme(
        view->GetNativeBackend(), kAppScheme,
        [assets](const std::string& uri) -> std::optional<webkit::SchemeResponse> {
            if (!is_app_url(uri)) return std::nullopt;  // another host under our scheme
            // Strips the app origin so only the path is served; an empty path asks for "/".
            std::string path = uri.substr(std::string(kAppOrigin).size());
            auto asset = serve_asset(*assets, path.empty() ? "/" : path);
            // An unknown asset gives no response.
            if (!asset) return std::nullopt;
            return webkit::SchemeResponse{asset->content_type, std::move(asset->body)};
        });
    if (!served) {
        frame->Destroy();
        return Error{"the application's pages cannot be served: WebKitGTK functions are missing"};
    }
    // Channels are scaled to 0..1; a transparent window gets alpha 0, any other window is opaque.
    if (background.IsOk())
        webkit::set_background(view->GetNativeBackend(), background.Red() / 255.0,
                               background.Green() / 255.0, background.Blue() / 255.0,
                               o.transparent ? 0.0 : 1.0);
    view->EnableContextMenu(true);
    // Without a message handler the page cannot post to the bridge, but the window is still built.
    if (!view->AddScriptMessageHandler("velkin"))
        log_err("[host] the web view has no script message handler: the bridge is off");

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);

    const std::string label = o.label;
    view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [this, label](wxWebViewEvent& e) {
        // The window is found by label on each event rather than captured, so late events for a
        // destroyed window are ignored.
        WebWindow* w = find(label);
        if (!w || !w->connection) return;
        // Only a page of our own origin reaches the bridge.
        if (!is_app_url(w->view->GetCurrentURL().utf8_string())) return;
        hub_.receive(w->connection, e.GetString().utf8_string());
    });
    view->Bind(wxEVT_WEBVIEW_NAVIGATING, [](wxWebViewEvent& e) {
        std::string url = e.GetURL().utf8_string();
        // Only app URLs and about:blank load in the view; everything else is vetoed.
        if (is_app_url(url) || url == "about:blank") return;
        e.Veto();
        // A page's own link to the outside opens in the system browser; frames just stay empty.
        if (e.GetTarget().empty() && !open_in_system_browser(url))
            log_err("[host] refused navigation to " + url.substr(0, 200));
    });
    view->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent& e) {
        std::string url = e.GetURL().utf8_string();
        // No web window is made for a new-window request; the URL goes to the system browser, and
        // at most 200 characters of it are logged.
        if (!open_in_system_browser(url)) log_err("[host] refused to open " + url.substr(0, 200));
    });
    view->Bind(wxEVT_WEBVIEW_NAVIGATED, [this, label](wxWebViewEvent& e) {
        WebWindow* w = find(label);
        // Only app pages start a bridge page.
        if (!w || !is_app_url(e.GetURL().utf8_string())) return;
        start_page(*w);
    });
    view->Bind(wxEVT_WEBVIEW_LOADED, [this, label](wxWebViewEvent& e) {
        // page_loaded_ is optional and fires only for app pages.
        if (page_loaded_ && is_app_url(e.GetURL().utf8_string())) page_loaded_(label);
    });
    frame->Bind(wxEVT_CLOSE_WINDOW, [this, label](wxCloseEvent& e) {
        // A true answer from close_request_ vetoes the close; a close that cannot be vetoed always
        // destroys the window.
        if (e.CanVeto() && close_request_ && close_request_(label)) {
            e.Veto();
            return;
        }
        destroy(label);
    });

    // Applied before the window is first shown.
    if (o.all_workspaces) stick_to_all_workspaces(*frame);
    window->activate_on_show = o.focus;
    window->start_url = app_url(o.url);
    // Registered before LoadURL, so navigation events can find the window by label.
    windows_[label] = std::move(window);
    view->LoadURL(wxString::FromUTF8(app_url(o.url)));
    if (o.visible) {
        // With focus the frame is shown and raised; otherwise it appears without being activated.
        if (o.focus) {
            frame->Show();
            frame->Raise();
        } else {
            frame->ShowWithoutActivating();
        }
    }
    return {};
}

// A new page in the window: a new bridge connection; the old page's listeners and channels end.
void WxWindowHost::start_page(WebWindow& w) {
    // The old page is marked dead and disconnected before its replacement gets a connection.
    if (w.page) w.page->live = false;
    if (w.connection) hub_.disconnect(w.connection);
    w.page = std::make_shared<PageState>();
    w.page->view = w.view;
    w.connection = hub_.connect(w.label, std::make_shared<PageTransport>(main_, w.page));
}

void WxWindowHost::destroy(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Moved out and erased before the frame is destroyed, so events fired during destruction no
    // longer find the window.
    auto window = std::move(it->second);
    windows_.erase(it);
    if (window->page) window->page->live = false;
    if (window->connection) hub_.disconnect(window->connection);
    // wx deletes a top-level frame later, once pending events are handled.
    window->frame->Destroy();
}

bool WxWindowHost::has_window(const std::string& label) {
    bool exists = false;
    (void)on_main([&]() -> Status {
        exists = find(label) != nullptr;
        return {};
    });
    return exists;
}

Status WxWindowHost::show(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        // Companion windows never take the focus from what the user is doing.
        if (w.activate_on_show)
            w.frame->Show();
        else
            w.frame->ShowWithoutActivating();
    });
}
Status WxWindowHost::hide(const std::string& label) {
    return with_window(label, [](WebWindow& w) { w.frame->Hide(); });
}
Status WxWindowHost::close(const std::string& label) {
    return on_main([this, label]() -> Status {
        // Destroys the window directly, bypassing the close handler, so nothing can veto; an
        // unknown label still returns success.
        destroy(label);
        return {};
    });
}
Status WxWindowHost::focus(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        w.frame->Raise();
        w.frame->SetFocus();
        // The web view takes the focus too, so keyboard input reaches the page.
        w.view->SetFocus();
    });
}
Status WxWindowHost::unminimize(const std::string& label) {
    return with_window(label, [](WebWindow& w) { w.frame->Iconize(false); });
}
Status WxWindowHost::request_attention(const std::string& label) {
    return with_window(label,
                       [](WebWindow& w) { w.frame->RequestUserAttention(wxUSER_ATTENTION_INFO); });
}
Status WxWindowHost::set_position(const std::string& label, int x, int y) {
    return with_window(label, [x, y](WebWindow& w) { w.frame->Move(x, y); });
}
Status WxWindowHost::set_size(const std::string& label, int width, int height) {
    return with_window(label,
                       [width, height](WebWindow& w) { w.frame->SetClientSize(width, height); });
}
Status WxWindowHost::set_always_on_top(const std::string& label, bool on_top) {
    return with_window(label, [on_top](WebWindow& w) {
        long style = w.frame->GetWindowStyleFlag();
        // Sets or clears the stay-on-top bit on the running frame, keeping the other style bits.
        w.frame->SetWindowStyleFlag(on_top ? (style | wxSTAY_ON_TOP) : (style & ~wxSTAY_ON_TOP));
    });
}
Status WxWindowHost::navigate(const std::string& label, const std::string& url) {
    // Any URL containing "://" must be an app URL; relative paths pass and are resolved by
    // app_url.
    if (url.find("://") != std::string::npos && !is_app_url(url))
        return Error{"only application pages can be opened: " + url};
    return with_window(label,
                       [url](WebWindow& w) { w.view->LoadURL(wxString::FromUTF8(app_url(url))); });
}
Status WxWindowHost::run_script(const std::string& label, const std::string& script) {
    // The script runs asynchronously; its result is not returned.
    return with_window(
        label, [script](WebWindow& w) { w.view->RunScriptAsync(wxString::FromUTF8(script)); });
}

}  // namespace velkin
