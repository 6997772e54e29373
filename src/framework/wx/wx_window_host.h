// Windows by label on wxWidgets, one wxWebView each. Every web view serves the application's
// own scheme from the asset table, carries the bridge (page -> core through the "velkin" script
// message handler, core -> page by running the bridge's receive function), and never leaves
// the application's origin: other links go to the system browser. All window work happens on
// the main thread; the public operations may be called from any thread and wait for it.
#pragma once

#include <wx/frame.h>
#include <wx/webview.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_context.h"
#include "framework/bridge_hub.h"
#include "framework/main_thread.h"
#include "framework/window_host.h"

namespace velkin {

// Posts to the wx event loop; usable from any thread.
class WxMainThread final : public MainThread {
  public:
    void post(std::function<void()> task) override;
    bool is_current() const override;
};

class WxWindowHost final : public WindowHost {
  public:
    WxWindowHost(BridgeHub& hub, std::shared_ptr<const AssetProvider> assets, MainThread& main);
    ~WxWindowHost() override;

    // A window from the configuration (the main window).
    Status create_configured_window(const WindowDefinition& definition);

    Status create_window(const WindowOptions& options) override;
    bool has_window(const std::string& label) override;
    Status show(const std::string& label) override;
    Status hide(const std::string& label) override;
    Status close(const std::string& label) override;
    Status focus(const std::string& label) override;
    Status set_position(const std::string& label, int x, int y) override;
    Status set_size(const std::string& label, int width, int height) override;
    Status set_always_on_top(const std::string& label, bool on_top) override;
    Status navigate(const std::string& label, const std::string& url) override;

    Status run_script(const std::string& label, const std::string& script);
    Status unminimize(const std::string& label);
    Status request_attention(const std::string& label);
    // Main thread only: the frame of a window, or null.
    wxFrame* frame(const std::string& label);
    // Main thread only: the labels of the windows, in label order.
    std::vector<std::string> labels() const;
    // Runs `op` on the main thread and waits for it (at once when already there).
    Status run_on_main(std::function<Status()> op) { return on_main(std::move(op)); }

    // Asked when the user closes a window; true keeps it open (the handler hides it instead).
    void set_close_request_handler(std::function<bool(const std::string& label)> handler) {
        close_request_ = std::move(handler);
    }
    // The icon of every window (main thread, before windows are created).
    void set_default_icon(const WindowIcon& icon);

    // Called on the main thread each time a window's page has loaded.
    void set_page_loaded_handler(std::function<void(const std::string& label)> handler) {
        page_loaded_ = std::move(handler);
    }

  private:
    struct WebWindow;
    struct PageState;
    class PageTransport;

    Status build(const WindowOptions& options, const WindowDefinition* definition);
    WebWindow* find(const std::string& label);
    void start_page(WebWindow& window);
    void destroy(const std::string& label);
    Status on_main(std::function<Status()> op);
    Status with_window(const std::string& label, std::function<void(WebWindow&)> op);

    BridgeHub& hub_;
    std::shared_ptr<const AssetProvider> assets_;
    MainThread& main_;
    std::map<std::string, std::unique_ptr<WebWindow>> windows_;  // main thread only
    std::function<bool(const std::string&)> close_request_;
    std::function<void(const std::string&)> page_loaded_;
    std::optional<WindowIcon> icon_;
};

}  // namespace velkin
