// The shell's view of the windowing layer before and after the host attaches it: without a host
// (headless, start-up) no window exists and no monitor is known.
#pragma once

#include <atomic>

#include "shell_services/shell_ui.h"

namespace velkin::shell {

// Every query reports that nothing exists. hide_main_window and build_companion_window fail with
// "no window host". Every other operation does nothing and reports success, so callers that show,
// focus, size or script a window see no error before a host is attached.
class NoWindowsUi final : public ShellUi {
  public:
    bool window_exists(std::string_view) override { return false; }
    void bring_main_window_to_front() override {}
    void request_main_window_attention() override {}
    Status hide_main_window() override { return Error{"no window host"}; }
    void close_window(std::string_view) override {}
    Status set_tray_menu(const std::vector<TrayMenuEntry>&) override { return {}; }
    void set_conversation_item_text(const std::string&) override {}
    void exit_process(int code) override;
    // Succeeds with an empty optional rather than an error, so callers must handle "no monitor
    // known" apart from a failed query.
    Result<std::optional<MonitorInfo>> primary_monitor() override {
        return std::optional<MonitorInfo>{};
    }
    Status build_companion_window(const CompanionWindowSpec&) override {
        return Error{"no window host"};
    }
    Status show_window(std::string_view) override { return {}; }
    Status hide_window(std::string_view) override { return {}; }
    Status unminimize_window(std::string_view) override { return {}; }
    Status focus_window(std::string_view) override { return {}; }
    Status set_window_size(std::string_view, double, double) override { return {}; }
    Status set_window_position(std::string_view, double, double) override { return {}; }
    Status set_ignore_cursor_events(std::string_view, bool) override { return {}; }
    Status run_script(std::string_view, const std::string&) override { return {}; }
    // Returns an empty list, the same answer a cancelled dialog gives.
    std::vector<std::string> pick_files(const std::string&,
                                        const std::vector<std::string>&) override {
        return {};
    }
};

// Forwards to the attached host, or to NoWindowsUi until one is attached.
class ForwardingShellUi final : public ShellUi {
  public:
    // A null target falls back to none_, so target_ never holds null and t() can dereference it
    // without a check; attach(nullptr) also detaches a host. The host is not owned and must
    // outlive its use here.
    void attach(ShellUi* target) { target_.store(target ? target : &none_); }
    // True only while a non-null host is stored, because the test compares against none_'s own
    // address.
    bool attached() const { return target_.load() != &none_; }

    bool window_exists(std::string_view l) override { return t().window_exists(l); }
    void bring_main_window_to_front() override { t().bring_main_window_to_front(); }
    void request_main_window_attention() override { t().request_main_window_attention(); }
    Status hide_main_window() override { return t().hide_main_window(); }
    void close_window(std::string_view l) override { t().close_window(l); }
    Status set_tray_menu(const std::vector<TrayMenuEntry>& e) override {
        return t().set_tray_menu(e);
    }
    void set_conversation_item_text(const std::string& s) override {
        t().set_conversation_item_text(s);
    }
    void exit_process(int code) override { t().exit_process(code); }
    Result<std::optional<MonitorInfo>> primary_monitor() override { return t().primary_monitor(); }
    Status build_companion_window(const CompanionWindowSpec& s) override {
        return t().build_companion_window(s);
    }
    Status show_window(std::string_view l) override { return t().show_window(l); }
    Status hide_window(std::string_view l) override { return t().hide_window(l); }
    Status unminimize_window(std::string_view l) override { return t().unminimize_window(l); }
    Status focus_window(std::string_view l) override { return t().focus_window(l); }
    Status set_window_size(std::string_view l, double w, double h) override {
        return t().set_window_size(l, w, h);
    }
    Status set_window_position(std::string_view l, double x, double y) override {
        return t().set_window_position(l, x, y);
    }
    Status set_ignore_cursor_events(std::string_view l, bool i) override {
        return t().set_ignore_cursor_events(l, i);
    }
    Status run_script(std::string_view l, const std::string& s) override {
        return t().run_script(l, s);
    }
    std::vector<std::string> pick_files(const std::string& n,
                                        const std::vector<std::string>& e) override {
        return t().pick_files(n, e);
    }

  private:
    // Loads the pointer on every call, so each forwarded call goes to whichever target was stored
    // at that moment.
    ShellUi& t() { return *target_.load(); }
    NoWindowsUi none_;
    // Starts at none_, so calls made before attach reach the windowless UI. Being atomic, the
    // pointer can be swapped by attach while other threads forward calls.
    std::atomic<ShellUi*> target_{&none_};
};

}  // namespace velkin::shell
