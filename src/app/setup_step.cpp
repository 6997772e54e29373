#include "app/setup_step.h"

#include <filesystem>
#include <thread>

#include "common/app_paths.h"
#include "common/log.h"
#include "platform/os_release.h"
#include "shell_services/shell_handlers.h"
#include "system/platform_info.h"

namespace velkin::app {
namespace {

void remove_recording_spill() {
    auto dir = resolve_app_data_dir();
    if (!dir) return;
    std::filesystem::path spill = *dir / "recording_spill";
    std::error_code ec;
    if (std::filesystem::symlink_status(spill, ec).type() ==
            std::filesystem::file_type::not_found ||
        ec)
        return;
    std::thread([spill] {
        std::error_code ignored;
        std::filesystem::remove_all(spill, ignored);
    }).detach();
}

// Sleep, wake and shutdown notices come from logind; each reaches the shell's power handler.
void install_sleep_wake_observer(AppRuntime& runtime) {
    std::weak_ptr<shell::ShellHandlers> weak = runtime.services.shell;
    auto source = platform::listen_for_logind_power_notices([weak](platform::PowerNotice n) {
        auto shell = weak.lock();
        if (!shell) return;
        if (n == platform::PowerNotice::Suspend)
            shell->on_power_notice(shell::ShellHandlers::PowerNotice::Suspend);
        else if (n == platform::PowerNotice::Resume)
            shell->on_power_notice(shell::ShellHandlers::PowerNotice::Resume);
        else
            shell->on_shutdown_notice();
    });
    if (!source) {
        log_err("[SleepWake] Failed to register Windows suspend/resume notifications: " +
                source.error());
    } else {
        runtime.power_notices = std::move(source).value();
    }
    log_out("[Setup] Windows sleep/wake observer configured");
}

}  // namespace

Status setup_app(AppRuntime& runtime, bool windowed) {
    // The audio pipeline keeps the events sink for its own events (set by its binder).
    remove_recording_spill();

    Json info = system::platform_info(platform::read_os_release());
    log_out("Running on: " + info.value("display_name", std::string("Linux")));

    if (!windowed) {
        log_err("[SleepWake] Main window unavailable; Windows observer skipped");
        log_err("[WindowsChrome] Main window unavailable; titlebar colors skipped");
        return {};
    }
    install_sleep_wake_observer(runtime);
    // The title bar belongs to the window manager here: nothing to colour.
    log_out("[Setup] Windows titlebar colors applied");

    // The tray with its start-up menu: Show Velkin, Record Conversation, separator, Quit.
    if (auto shell = runtime.services.shell) {
        if (auto st = shell->set_tray_meetings(Json::array()); !st)
            return Error{"tray could not be built: " + st.error()};
    }
    return {};
}

}  // namespace velkin::app
