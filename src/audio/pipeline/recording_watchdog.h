// The recording watchdog thread, started once at start-up and detached.
#pragma once

#include "commands/core_services.h"

namespace velkin::audio {

// Starts the detached watchdog thread. It reads the heartbeat flags and stops capture through
// `services.capture` when the interface stops sending heartbeats.
void start_recording_watchdog(CoreServices& services);

}  // namespace velkin::audio
