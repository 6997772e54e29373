/*
 * The hub is built over facilities, which is declared earlier and so constructed first;
 * bind_commands fills the registry before the dispatcher is made and attached.
 */
#include "app/app_runtime.h"

#include "commands/area_binders.h"

namespace velkin::app {

AppRuntime::AppRuntime() : hub(std::make_shared<BridgeHub>(facilities)) {
    services.events = hub;
    services.blocking = &blocking_pool;
}

void AppRuntime::bind_commands() {
    bind_all_commands(registry, services);
    dispatcher = std::make_unique<Dispatcher>(registry, services, async_pool);
    hub->set_dispatcher(dispatcher.get());
}

}  // namespace velkin::app
