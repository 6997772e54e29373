// Each area binds the bodies of its commands here. Start-up calls every binder once, in this
// order, before the first command arrives.
#pragma once

#include "commands/command_registry.h"

namespace velkin {

void bind_shell_commands(CommandRegistry& registry, CoreServices& services);
void bind_pipeline_commands(CommandRegistry& registry, CoreServices& services);
void bind_capture_commands(CommandRegistry& registry, CoreServices& services);
void bind_finalize_commands(CommandRegistry& registry, CoreServices& services);
void bind_local_store_commands(CommandRegistry& registry, CoreServices& services);
void bind_meeting_commands(CommandRegistry& registry, CoreServices& services);
void bind_system_commands(CommandRegistry& registry, CoreServices& services);
void bind_shell_service_commands(CommandRegistry& registry, CoreServices& services);

inline void bind_all_commands(CommandRegistry& registry, CoreServices& services) {
    bind_shell_commands(registry, services);
    bind_pipeline_commands(registry, services);
    bind_capture_commands(registry, services);
    bind_finalize_commands(registry, services);
    bind_local_store_commands(registry, services);
    bind_meeting_commands(registry, services);
    bind_system_commands(registry, services);
    bind_shell_service_commands(registry, services);
}

}  // namespace velkin
