// The shell's windowing operations (tray, main window, companion windows, dialogs) on the wx
// host's windows.
#pragma once

#include <wx/taskbar.h>

#include <functional>
#include <memory>
#include <mutex>

#include "framework/app_context.h"
#include "framework/wx/wx_window_host.h"
#include "shell_services/shell_ui.h"

namespace velkin {

// Gives the shell a ShellUi over the wx window host. Calls naming a label go to the host, and the
// tray is made on the first set_tray_menu.
class WxShellUi final : public shell::ShellUi {
  public:
    WxShellUi(WxWindowHost& host, const AppContext& context);
    ~WxShellUi() override;

    // Where tray menu clicks go (the shell's menu handler), with the item's id.
    void set_menu_handler(std::function<void(const std::string&)> handler) {
        // The tray reads this member through a reference, so a new handler takes effect on an
        // existing tray too.
        menu_handler_ = std::move(handler);
    }

    bool window_exists(std::string_view label) override;
    void bring_main_window_to_front() override;
    void request_main_window_attention() override;
    Status hide_main_window() override;
    void close_window(std::string_view label) override;
    Status set_tray_menu(const std::vector<shell::TrayMenuEntry>& entries) override;
    void set_conversation_item_text(const std::string& text) override;
    void exit_process(int code) override;
    Result<std::optional<shell::MonitorInfo>> primary_monitor() override;
    Status build_companion_window(const shell::CompanionWindowSpec& spec) override;
    Status show_window(std::string_view label) override;
    Status hide_window(std::string_view label) override;
    Status unminimize_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status set_window_size(std::string_view label, double width, double height) override;
    Status set_window_position(std::string_view label, double x, double y) override;
    Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
    Status run_script(std::string_view label, const std::string& script) override;
    std::vector<std::string> pick_files(const std::string& filter_name,
                                        const std::vector<std::string>& extensions) override;

  private:
    class Tray;
    // Runs op on the main thread and waits for its Status; runs it directly when already there.
    Status on_main(std::function<Status()> op);

    // Borrowed: the host must outlive this object, as in the application's OnExit, which resets
    // the shell UI before the host.
    WxWindowHost& host_;
    const AppContext& context_;
    // Receives the id of the clicked tray entry; empty until set_menu_handler is called.
    std::function<void(const std::string&)> menu_handler_;
    std::unique_ptr<Tray> tray_;  // main thread only
};

}  // namespace velkin
