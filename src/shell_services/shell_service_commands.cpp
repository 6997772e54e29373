// Recording state, heartbeat and tray commands.
#include "commands/area_binders.h"
#include "shell_services/shell_handlers.h"

namespace velkin {

void bind_shell_service_commands(CommandRegistry& r, CoreServices& services) {
    auto shell = std::make_shared<shell::ShellHandlers>(services);
    services.shell = shell;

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
        if (auto st = shell->set_tray_meetings(args.json("meetings")); !st)
            return std::move(st).take_error();
        return Json(nullptr);
    });
}

}  // namespace velkin
