/*
 * Builds updater settings from the configuration's entry, starting from the defaults and replacing
 * only the endpoints and the public key.
 */
#include "facilities/updater_settings.h"

namespace velkin {

UpdaterSettings updater_settings_from_config(const Json& entry) {
    UpdaterSettings s;
    if (!entry.is_object()) return s;
    if (auto it = entry.find("endpoints"); it != entry.end() && it->is_array()) {
        std::vector<std::string> endpoints;
        for (const auto& e : *it)
            if (e.is_string() && !e.get<std::string>().empty())
                endpoints.push_back(e.get<std::string>());
        // If no non-empty string remains, the default endpoints stay.
        if (!endpoints.empty()) s.endpoints = std::move(endpoints);
    }
    if (auto it = entry.find("pubkey");
        it != entry.end() && it->is_string() && !it->get<std::string>().empty())
        s.pubkey = it->get<std::string>();
    return s;
}

}  // namespace velkin
