#include "commands/area_binders.h"

namespace velkin {

// Recording store, uploads, downloads and cache: not built yet.
void bind_local_store_commands(CommandRegistry&, CoreServices&) {}

}  // namespace velkin
