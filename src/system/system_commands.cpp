#include "commands/area_binders.h"

namespace velkin {

// Permissions, platform and debug information, recorder drives, export: not built yet.
void bind_system_commands(CommandRegistry&, CoreServices&) {}

}  // namespace velkin
