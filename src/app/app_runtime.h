// What every host shares: the worker pools, the core services, the command registry and
// dispatcher, the facilities and the bridge hub (the cores' event sink).
#pragma once

#include <memory>

#include "commands/dispatcher.h"
#include "facilities/app_facilities.h"
#include "facilities/facility_base.h"
#include "framework/bridge_hub.h"
#include "framework/facility_registry.h"
#include "platform/power_notices.h"

namespace velkin::app {

struct AppRuntime {
    AppRuntime();
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    // Binds every area's bodies and attaches the dispatcher to the hub.
    void bind_commands();

    TaskPool async_pool{"async-worker", 512};  // bodies may wait: keep the bound far away
    TaskPool blocking_pool{"blocking", 512};
    FacilityRegistry facilities;
    std::shared_ptr<BridgeHub> hub;
    CoreServices services;
    CommandRegistry registry;
    std::unique_ptr<Dispatcher> dispatcher;
    std::shared_ptr<FacilityEnvironment> facility_env;  // set once the configuration is built
    std::shared_ptr<DeepLinkFacility> deep_links;       // the links of later starts reach it
    std::unique_ptr<platform::PowerNoticeSource> power_notices;  // the sleep/wake observer
};

}  // namespace velkin::app
