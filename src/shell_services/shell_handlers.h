// The shell's reactions to the tray, the windows, the system's power notices and later starts of
// the program, plus the recording-state and heartbeat commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/core_services.h"
#include "shell_services/shell_ui.h"
#include "shell_services/tray_menu.h"

namespace velkin::shell {

class ShellHandlers {
  public:
    explicit ShellHandlers(CoreServices& services) : services_(services) {}

    // Set by the windowed host once its windows and tray exist; without it the handlers only
    // keep state (headless host, tests before the tray is built).
    void attach_ui(ShellUi* ui);
    // Writes what the audio pipeline holds of an open session to disk (waits for the writer).
    void set_session_flush(std::function<void()> flush) { flush_session_ = std::move(flush); }
    // Ends the open session cleanly before the process exits (stop with acknowledgement).
    void set_session_close(std::function<void()> close) { close_session_ = std::move(close); }
    MenuState& menu_state() { return menu_state_; }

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
    ShellUi* ui_ = nullptr;
    MenuState menu_state_;
    std::function<void()> flush_session_;
    std::function<void()> close_session_;
};

// `["a", "b\"c"]`: the argument list in the log's debug form, deep links without their query.
std::string format_argument_list(const std::vector<std::string>& args);
// A deep link as it may be logged: without its query part (from the first "?").
std::string strip_query(const std::string& link);

}  // namespace velkin::shell
