#include "audio/pipeline/recording_watchdog.h"

namespace velkin::audio {

// Not built yet: start-up already calls it in its place in the order.
void start_recording_watchdog(CoreServices&) {}

}  // namespace velkin::audio
