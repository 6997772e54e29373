// What the shell calls of the recording pipeline outside the commands: the power handler's flush
// before the system sleeps and the tray's Quit.
#pragma once

#include "commands/core_services.h"

namespace velkin::audio {

// Submits the pending batches and has an open session's writer force its files to the disk
// (waiting up to 5 s). Does nothing before the pipeline is bound.
void flush_active_session(CoreServices& services);

// Stops system-audio capture, then the microphone; each a no-op when not running or before the
// capture area has filled `services.capture`. Never fails.
void stop_all_capture(CoreServices& services);

}  // namespace velkin::audio
