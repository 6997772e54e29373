#include "commands/area_binders.h"

namespace velkin {

// System-audio and microphone capture: not built yet.
void bind_capture_commands(CommandRegistry&, CoreServices&) {}

}  // namespace velkin
