#include "commands/area_binders.h"

namespace velkin {

// Finalisation to WAV and Ogg Opus, compression: not built yet.
void bind_finalize_commands(CommandRegistry&, CoreServices&) {}

}  // namespace velkin
