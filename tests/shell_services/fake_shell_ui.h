/*
 * FakeShellUi implements ShellUi in memory for the shell tests, with a set of labels standing in
 * for open windows. Each window operation appends "operation:label" to calls, with a suffix such
 * as "=on" or "=902,20", so tests can compare exact sequences. Public fields let a test script the
 * monitor, the picked files, a refused tray menu, or one operation name in fail_op that returns an
 * error after it is recorded. Building a companion window records its spec and adds its label, so
 * later calls find that window existing.
 */
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell_services/shell_ui.h"

namespace velkin::shell {

class FakeShellUi final : public ShellUi {
  public:
    // Starts with "main" so the main window exists unless a test clears the set.
    std::set<std::string> windows{"main"};
    std::vector<std::string> calls;
    std::vector<TrayMenuEntry> menu;
    std::string conversation_text;
    bool fail_menu = false;
    int exit_code = -1;

    bool window_exists(std::string_view label) override {
        return windows.count(std::string(label));
    }
    void bring_main_window_to_front() override { calls.push_back("front"); }
    void request_main_window_attention() override { calls.push_back("attention"); }
    Status hide_main_window() override {
        calls.push_back("hide");
        return {};
    }
    // Closing removes the label, so later calls treat the window as missing.
    void close_window(std::string_view label) override {
        calls.push_back("close:" + std::string(label));
        windows.erase(std::string(label));
    }
    Status set_tray_menu(const std::vector<TrayMenuEntry>& entries) override {
        if (fail_menu) return Error{"tray menu refused"};
        menu = entries;
        return {};
    }
    void set_conversation_item_text(const std::string& text) override { conversation_text = text; }
    void exit_process(int code) override { exit_code = code; }

    // Defaults to a 1920x1080 primary monitor at scale 1.5; resetting it makes the fake report no
    // primary monitor.
    std::optional<MonitorInfo> monitor = MonitorInfo{0, 0, 1920, 1080, 1.5};
    bool fail_monitor = false;
    std::vector<CompanionWindowSpec> built;
    std::string fail_op;  // an operation name that fails, e.g. "show"
    std::vector<std::string> picked;

    Result<std::optional<MonitorInfo>> primary_monitor() override {
        if (fail_monitor) return Error{"monitor query failed"};
        return monitor;
    }
    Status build_companion_window(const CompanionWindowSpec& spec) override {
        // A failed build records no spec and adds no label.
        if (fail_op == "build") return Error{"build failed"};
        built.push_back(spec);
        windows.insert(spec.label);
        return {};
    }
    // Records the call before it checks fail_op, so a failing operation still appears in calls.
    // extra is appended directly after the label.
    Status op(const std::string& name, std::string_view label, std::string extra = "") {
        calls.push_back(name + ":" + std::string(label) + extra);
        if (fail_op == name) return Error{name + " failed"};
        return {};
    }
    Status show_window(std::string_view l) override { return op("show", l); }
    Status hide_window(std::string_view l) override { return op("hide", l); }
    Status unminimize_window(std::string_view l) override { return op("unminimize", l); }
    Status focus_window(std::string_view l) override { return op("focus", l); }
    Status set_window_size(std::string_view l, double w, double h) override {
        // Sizes and positions are truncated to int in the record.
        return op("size", l, "=" + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    }
    Status set_window_position(std::string_view l, double x, double y) override {
        return op("move", l, "=" + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    Status set_ignore_cursor_events(std::string_view l, bool i) override {
        return op("ignore", l, i ? "=on" : "=off");
    }
    Status run_script(std::string_view l, const std::string& s) override {
        return op("script", l, "=" + s);
    }
    // Ignores the dialog arguments and returns picked unchanged.
    std::vector<std::string> pick_files(const std::string&,
                                        const std::vector<std::string>&) override {
        return picked;
    }
};

}  // namespace velkin::shell
