/*
 * Keeps facilities in a vector in registration order and routes page commands to them by name.
 * register_facility replaces a known name's options and body in place, and find scans the vector
 * linearly. route splits the command name at the first '|' into facility and command, then hands
 * the call to the facility's body.
 */
#include "framework/facility_registry.h"

namespace velkin {

void FacilityRegistry::register_facility(std::string name, Json options,
                                         std::shared_ptr<Facility> body) {
    for (auto& f : facilities_) {
        if (f.name == name) {
            f.options = std::move(options);
            f.body = std::move(body);
            return;
        }
    }
    facilities_.push_back({std::move(name), std::move(options), std::move(body)});
}

const FacilityRegistration* FacilityRegistry::find(const std::string& name) const {
    for (const auto& f : facilities_)
        if (f.name == name) return &f;
    return nullptr;
}

void FacilityRegistry::route(const std::string& cmd, const Json& args,
                             const std::string& window_label, CommandReply reply,
                             ChannelResolver channels) const {
    const std::string prefix = kPrefix;
    // The prefix is stripped only when the name starts with it (rfind at position 0); a name
    // without it is parsed as is.
    std::string rest = cmd.rfind(prefix, 0) == 0 ? cmd.substr(prefix.size()) : cmd;
    auto bar = rest.find('|');
    // An empty facility or command part is rejected. For example, "plugin:|read" and "plugin:fs|"
    // both get the not-found reply.
    if (bar == std::string::npos || bar == 0 || bar + 1 == rest.size()) {
        reply(Error{"Command " + cmd + " not found"});
        return;
    }
    std::string facility = rest.substr(0, bar);
    std::string command = rest.substr(bar + 1);
    const FacilityRegistration* f = find(facility);
    if (!f || !f->body) {
        reply(Error{"Command " + cmd + " not found: the " + facility +
                    " facility is not available in this build"});
        return;
    }
    f->body->invoke(command, args, window_label, std::move(reply), std::move(channels));
}

}  // namespace velkin
