// The windowed host's entry: the wx application, the configured windows and the shell's hooks.
#pragma once

#include <functional>

#include "commands/core_services.h"
#include "framework/app_context.h"
#include "framework/bridge_hub.h"

namespace velkin {

struct WxHostParts {
    BridgeHub& hub;
    CoreServices& services;
    const AppContext& context;
    // The setup step, on the main thread once the configured windows exist; an error ends the
    // program with exit code 101.
    std::function<Status()> setup;
    // Once the window host exists, before any window opens: facilities that need windows
    // (dialogs, clipboard) are attached here.
    std::function<void(class WxWindowHost&)> windows_ready;
};

// Runs the event loop until the application ends; returns its exit code.
int run_wx_host(WxHostParts& parts, int argc, char** argv);

}  // namespace velkin
