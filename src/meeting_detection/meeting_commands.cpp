#include "commands/area_binders.h"

namespace velkin {

// Meeting detection and the meeting table: not built yet.
void bind_meeting_commands(CommandRegistry&, CoreServices&) {}

}  // namespace velkin
