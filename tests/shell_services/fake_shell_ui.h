#pragma once

#include <set>
#include <string>
#include <vector>

#include "shell_services/shell_ui.h"

namespace velkin::shell {

class FakeShellUi final : public ShellUi {
  public:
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
};

}  // namespace velkin::shell
