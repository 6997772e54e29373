// The shell's reactions to the tray, the windows, the system's power notices and later starts of
// the program, plus the recording-state and heartbeat commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/core_services.h"
#include "shell_services/companion_windows.h"
#include "shell_services/cursor_tracking.h"
#include "shell_services/forwarding_shell_ui.h"
#include "shell_services/shell_ui.h"
#include "shell_services/tray_menu.h"

namespace velkin::shell {

class ShellHandlers {
  public:
    explicit ShellHandlers(CoreServices& services,
                           CursorTracking::SourceFactory cursor_source = {});

    // Set by the windowed host once its windows and tray exist; without it the handlers only
    // keep state (headless host, tests before the tray is built).
    void attach_ui(ShellUi* ui);
    // Writes what the audio pipeline holds of an open session to disk (waits for the writer).
    void set_session_flush(std::function<void()> flush) { flush_session_ = std::move(flush); }
    // Ends the open session cleanly before the process exits (stop with acknowledgement).
    void set_session_close(std::function<void()> close) { close_session_ = std::move(close); }
    MenuState& menu_state() { return menu_state_; }
    CompanionWindows& companions() { return companions_; }
    CursorTracking& cursor() { return cursor_; }
    // Opens a chosen file to the interface's file access (set by the file-system facility).
    void set_allow_file_path(std::function<void(const std::string&)> allow) {
        allow_file_path_ = std::move(allow);
    }
    const std::function<void(const std::string&)>& allow_file_path() const {
        return allow_file_path_;
    }

    // Commands.
    void set_recording_state(bool is_recording);
    void send_recording_heartbeat();
    // Replies the tray's error text when the menu could not be replaced.
    Status set_tray_meetings(const Json& meetings);

    // Marks the recording as ended after the watchdog tore capture down, so the tray offers a
    // new conversation again.
    void on_watchdog_stopped_capture();

    // Framework handlers.
    void on_menu_event(const std::string& id);
    void on_main_window_close_requested();
    // A later start handed over its arguments (the first is its executable path).
    void on_second_instance(const std::vector<std::string>& args);

    enum class PowerNotice { Suspend, Resume };
    void on_power_notice(PowerNotice notice);
    // Shutdown or log-out is about to happen: the open session is flushed.
    void on_shutdown_notice();

  private:
    void bring_main_to_front();
    void quit();
    void apply_conversation_text(bool recording);

    CoreServices& services_;
    ForwardingShellUi ui_;
    MenuState menu_state_;
    CursorTracking cursor_;
    CompanionWindows companions_;
    std::function<void()> flush_session_;
    std::function<void()> close_session_;
    std::function<void(const std::string&)> allow_file_path_;
};

// `["a", "b\"c"]`: the argument list in the log's debug form, deep links without their query.
std::string format_argument_list(const std::vector<std::string>& args);
// A deep link as it may be logged: its scheme and host only ("velkin://auth"), since sign-in
// links carry tokens in their path, query or fragment.
std::string loggable_link(const std::string& link);

}  // namespace velkin::shell
