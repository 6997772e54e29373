// Recording state, heartbeat, tray, companion-window and cursor commands.
#include "audio/pipeline/pipeline_hooks.h"
#include "audio/pipeline/recording_pipeline.h"
#include "commands/area_binders.h"
#include "shell_services/shell_handlers.h"

namespace velkin {
namespace {

using shell::ShellHandlers;

// Turns a Status into a command reply: an error passes through, and success becomes JSON null.
Result<Json> null_or(Status st) {
    if (!st) return std::move(st).take_error();
    return Json(nullptr);
}

}  // namespace

void bind_shell_service_commands(CommandRegistry& r, CoreServices& services) {
    // One ShellHandlers is shared by services and every lambda bound below; cursor positions come
    // from the X11 source factory.
    auto shell = std::make_shared<ShellHandlers>(services, platform::make_x11_cursor_source);
    services.shell = shell;
    // The pipeline is bound before the shell: power notices flush its session, Quit stops it
    // with the writer's acknowledgement, and a watchdog tear-down resets the tray.
    shell->set_session_flush([&services] { audio::flush_active_session(services); });
    // Captures services by reference, so the CoreServices object must outlive the handlers. The
    // stop result is discarded, so quit goes on to exit either way.
    shell->set_session_close([&services] {
        if (services.pipeline) (void)services.pipeline->stop_session(std::nullopt);
    });
    std::weak_ptr<ShellHandlers> weak = shell;
    // Holds only a weak reference, so the callback does nothing once the handlers are gone.
    services.on_watchdog_fired = [weak] {
        if (auto s = weak.lock()) s->on_watchdog_stopped_capture();
    };

    r.bind("set_recording_state",
           [shell](const CommandArgs& args, CommandContext&) -> Result<Json> {
               shell->set_recording_state(args.boolean("isRecording"));
               return Json(nullptr);
           });
    r.bind("send_recording_heartbeat",
           [shell](const CommandArgs&, CommandContext&) -> Result<Json> {
               shell->send_recording_heartbeat();
               return Json(nullptr);
           });
    r.bind("set_tray_meetings", [shell](const CommandArgs& args, CommandContext&) -> Result<Json> {
        return null_or(shell->set_tray_meetings(args.json("meetings")));
    });

    // Binds a command name to a no-argument CompanionWindows member that returns a Status. The
    // bound lambda calls that member on shell's companions through the member pointer.
    auto window_command = [&r, shell](const char* name, Status (shell::CompanionWindows::*op)()) {
        r.bind(name, [shell, op](const CommandArgs&, CommandContext&) -> Result<Json> {
            return null_or((shell->companions().*op)());
        });
    };
    window_command("create_overlay_window", &shell::CompanionWindows::create_overlay_window);
    window_command("show_overlay_window", &shell::CompanionWindows::show_overlay_window);
    window_command("close_overlay_window", &shell::CompanionWindows::close_overlay_window);
    window_command("create_notification_window",
                   &shell::CompanionWindows::create_notification_window);
    window_command("reposition_notification_window",
                   &shell::CompanionWindows::reposition_notification_window);
    window_command("close_notification_window",
                   &shell::CompanionWindows::close_notification_window);
    window_command("close_auto_record_popup", &shell::CompanionWindows::close_auto_record_popup);
    window_command("focus_main_window", &shell::CompanionWindows::focus_main_window);

    r.bind("set_overlay_ignore_cursor",
           [shell](const CommandArgs& a, CommandContext&) -> Result<Json> {
               return null_or(shell->companions().set_overlay_ignore_cursor(a.boolean("ignore")));
           });
    r.bind("create_auto_record_popup",
           [shell](const CommandArgs& a, CommandContext&) -> Result<Json> {
               return null_or(shell->companions().create_auto_record_popup(
                   a.text("platform"), a.text("platformDisplayName")));
           });
    r.bind("pick_attachment_files", [shell](const CommandArgs&, CommandContext&) -> Result<Json> {
        Json paths = Json::array();
        // Passes the allow callback as stored, which is empty if set_allow_file_path was never
        // called. The reply is a JSON array of paths, empty when the dialog is cancelled.
        for (const auto& p : shell->companions().pick_attachment_files(shell->allow_file_path()))
            paths.push_back(p);
        return paths;
    });
    // These three have no effect on this platform.
    auto reply_null = [](const CommandArgs&, CommandContext&) -> Result<Json> {
        return Json(nullptr);
    };
    r.bind("sync_overlay_state", reply_null);
    r.bind("show_native_meeting_notification", reply_null);
    r.bind("hide_native_meeting_notification", reply_null);

    r.bind("start_cursor_tracking", [shell](const CommandArgs&, CommandContext&) -> Result<Json> {
        shell->cursor().start();
        return Json(nullptr);
    });
    r.bind("stop_cursor_tracking", [shell](const CommandArgs&, CommandContext&) -> Result<Json> {
        shell->cursor().disable();
        return Json(nullptr);
    });
}

}  // namespace velkin
