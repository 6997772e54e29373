// The windowed host's entry: the wx application, the configured windows and the shell's hooks.
#pragma once

#include "commands/core_services.h"
#include "framework/app_context.h"
#include "framework/bridge_hub.h"

namespace velkin {

struct WxHostParts {
    BridgeHub& hub;
    CoreServices& services;
    const AppContext& context;
};

// Runs the event loop until the application ends; returns its exit code.
int run_wx_host(WxHostParts& parts, int argc, char** argv);

}  // namespace velkin
