// The three ways the program runs once start-up is done.
#pragma once

#include <string>

#include "app/app_runtime.h"
#include "framework/app_context.h"

namespace velkin {
class WxWindowHost;
}

namespace velkin::app {

// Serves the pages and the bridge on 127.0.0.1; prints the announcement as its first line.
int run_headless_host(AppRuntime& runtime, const AppContext& context);
// Runs one command in-process: its JSON reply on standard output (0), or its error text on
// standard error (1).
int run_invoke(AppRuntime& runtime, const std::string& name, const std::string& arguments);
// The facilities that act on windows (dialogs, clipboard, the page's own window), attached once
// the window host exists. Only in builds with the windowed host.
void attach_window_facilities(AppRuntime& runtime, WxWindowHost& windows);
// The windows; 2 when there is no display.
int run_windowed(AppRuntime& runtime, const AppContext& context, int argc, char** argv);

}  // namespace velkin::app
