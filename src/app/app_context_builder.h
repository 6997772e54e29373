// Builds the application's compiled-in configuration, once, at start-up.
#pragma once

#include <memory>

#include "framework/app_context.h"

namespace velkin::app {

// The main window's engine switches, kept as data (the windowed host maps what applies).
inline constexpr const char* kMainWindowBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";

AppContext build_app_context(std::shared_ptr<const AssetProvider> assets);

}  // namespace velkin::app
