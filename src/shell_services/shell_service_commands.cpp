#include "commands/area_binders.h"

namespace velkin {

// Tray, recording state, heartbeat, companion windows, cursor: not built yet.
void bind_shell_service_commands(CommandRegistry&, CoreServices&) {}

}  // namespace velkin
