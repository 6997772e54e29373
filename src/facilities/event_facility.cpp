/*
 * Registers the event commands on FacilityBase. emit sends a named event with its payload through
 * the shared events sink, and emit_to sends it to one named target. listen and unlisten always
 * fail with a message pointing to the bridge.
 */
#include "facilities/event_facility.h"

namespace velkin {

EventFacility::EventFacility(std::shared_ptr<FacilityEnvironment> environment)
    : FacilityBase("event", std::move(environment)) {
    on("emit", [this](const Json& args, const FacilityCall& call) -> Result<Json> {
        auto event = text_arg(args, "event", call);
        if (!event) return std::move(event).take_error();
        // A missing payload is sent as null.
        env().events->emit(*event, args.value("payload", Json(nullptr)));
        return Json(nullptr);
    });
    on("emit_to", [this](const Json& args, const FacilityCall& call) -> Result<Json> {
        auto target = text_arg(args, "target", call);
        if (!target) return std::move(target).take_error();
        auto event = text_arg(args, "event", call);
        if (!event) return std::move(event).take_error();
        env().events->emit_to(*target, *event, args.value("payload", Json(nullptr)));
        return Json(nullptr);
    });
    auto bridge_only = [](const Json&, const FacilityCall& call) -> Result<Json> {
        // call.command is the full "plugin:event|listen" form, so the message names the command
        // that way.
        return Error{call.command + " is served by the bridge: use its listen and unlisten"};
    };
    on("listen", bridge_only);
    on("unlisten", bridge_only);
}

}  // namespace velkin
