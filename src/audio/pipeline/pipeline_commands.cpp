#include "commands/area_binders.h"

namespace velkin {

// Recording sessions, live sessions, channels and session metadata: not built yet.
void bind_pipeline_commands(CommandRegistry&, CoreServices&) {}

}  // namespace velkin
