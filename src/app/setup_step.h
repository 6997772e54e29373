// The setup step: runs once on the main thread when the host's loop starts, after the configured
// windows exist (windowed) or after the headless host announced itself. An error is fatal.
#pragma once

#include "app/app_runtime.h"

namespace velkin::app {

Status setup_app(AppRuntime& runtime, bool windowed);

}  // namespace velkin::app
