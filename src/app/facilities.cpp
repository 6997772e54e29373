/*
 * Fills the registry with each facility's name and options, but no bodies. The bodies are attached
 * later under the same names and keep these options. The SQL entry carries every database
 * migration, keyed by the database URL.
 */
#include "app/facilities.h"

namespace velkin::app {

void register_facilities(FacilityRegistry& registry,
                         const std::vector<local_store::Migration>& migrations) {
    // Each migration becomes an object with its version, description, SQL text and a kind string:
    // "up" for Up and "down" for any other kind.
    Json migration_list = Json::array();
    for (const auto& m : migrations)
        migration_list.push_back(
            {{"version", m.version},
             {"description", m.description},
             {"sql", m.sql},
             {"kind", m.kind == local_store::MigrationKind::Up ? "up" : "down"}});

    // An empty object means the facility takes no options; the calls below set the registration
    // order.
    registry.register_facility("fs", Json::object());
    registry.register_facility("http", Json::object());
    registry.register_facility("updater", Json::object());
    // Link clicks: a plain left click on a target="_blank" link, or any link with Ctrl or
    // Shift, goes to the system's handler for these schemes only.
    registry.register_facility(
        "opener", Json{{"openLinks", true}, {"schemes", {"http:", "https:", "mailto:", "tel:"}}});
    registry.register_facility("shell", Json::object());
    registry.register_facility("deep-link", Json::object());
    registry.register_facility("process", Json::object());
    registry.register_facility("clipboard-manager", Json::object());
    registry.register_facility("dialog", Json::object());
    registry.register_facility("sql", Json{{"migrations", {{kDatabaseUrl, migration_list}}}});
    registry.register_facility("autostart",
                               Json{{"args", Json::array()}, {"launcher", "LaunchAgent"}});
    registry.register_facility("single-instance", Json{{"callback", "on_second_instance"}});
}

}  // namespace velkin::app
