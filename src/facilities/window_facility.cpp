#include "facilities/window_facility.h"

#include <cmath>

#include "commands/command_args.h"

namespace velkin {
namespace {

std::string short_name(const FacilityCall& call) {
    auto bar = call.command.find('|');
    return bar == std::string::npos ? call.command : call.command.substr(bar + 1);
}

Result<Json> null_or(Status st) {
    if (!st) return std::move(st).take_error();
    return Json(nullptr);
}

// Physical pixels are whole numbers.
Json size_json(const WindowSize& s) {
    return Json{{"width", std::llround(s.width)}, {"height", std::llround(s.height)}};
}
Json point_json(const WindowPoint& p) {
    return Json{{"x", std::llround(p.x)}, {"y", std::llround(p.y)}};
}

// {"value": {"Logical" | "Physical": {first, second}}} -> the two numbers and whether physical.
struct UnitPair {
    double first = 0, second = 0;
    bool physical = false;
};
Result<UnitPair> unit_pair(const Json& args, const FacilityCall& call, const char* first,
                           const char* second) {
    const std::string expected = std::string("expected {\"Logical\": {\"") + first + "\", \"" +
                                 second + "\"}} or {\"Physical\": {...}}";
    auto fail = [&] { return invalid_args("value", short_name(call), expected); };
    auto it = args.find("value");
    if (it == args.end() || !it->is_object() || it->size() != 1) return fail();
    const std::string unit = it->begin().key();
    const Json& pair = it->begin().value();
    if ((unit != "Logical" && unit != "Physical") || !pair.is_object()) return fail();
    auto a = pair.find(first), b = pair.find(second);
    if (a == pair.end() || b == pair.end() || !a->is_number() || !b->is_number()) return fail();
    return UnitPair{a->get<double>(), b->get<double>(), unit == "Physical"};
}

template <typename T, typename ToJson>
Result<Json> value_or(Result<T> r, ToJson to_json) {
    if (!r) return std::move(r).take_error();
    return to_json(*r);
}

}  // namespace

std::string WindowFacility::foreign_window_text(const std::string& caller,
                                                const std::string& named) {
    return "a page may act only on its own window: `" + caller + "` cannot act on `" + named + "`";
}

Result<std::string> WindowFacility::target(const Json& args, const FacilityCall& call) {
    auto named = optional_text_arg(args, "label", call);
    if (!named) return std::move(named).take_error();
    if (*named && **named != call.window_label)
        return Error{foreign_window_text(call.window_label, **named)};
    return call.window_label;
}

WindowFacility::WindowFacility(std::shared_ptr<FacilityEnvironment> environment,
                               std::shared_ptr<WindowControl> control)
    : FacilityBase("window", std::move(environment)), control_(std::move(control)) {
    // An operation on the caller's window that answers null.
    auto act = [this](const char* command, Status (WindowControl::*op)(const std::string&)) {
        on(command, [this, op](const Json& args, const FacilityCall& call) -> Result<Json> {
            auto label = target(args, call);
            if (!label) return std::move(label).take_error();
            return null_or((control_.get()->*op)(*label));
        });
    };
    act("start_dragging", &WindowControl::start_dragging);
    act("show", &WindowControl::show);
    act("hide", &WindowControl::hide);
    act("set_focus", &WindowControl::set_focus);
    act("minimize", &WindowControl::minimize);
    act("close", &WindowControl::close);

    on("set_position", [this](const Json& args, const FacilityCall& call) -> Result<Json> {
        auto label = target(args, call);
        if (!label) return std::move(label).take_error();
        auto at = unit_pair(args, call, "x", "y");
        if (!at) return std::move(at).take_error();
        return null_or(control_->set_position(*label, {at->first, at->second}, at->physical));
    });
    on("set_size", [this](const Json& args, const FacilityCall& call) -> Result<Json> {
        auto label = target(args, call);
        if (!label) return std::move(label).take_error();
        auto size = unit_pair(args, call, "width", "height");
        if (!size) return std::move(size).take_error();
        if (size->first <= 0 || size->second <= 0)
            return invalid_args("value", short_name(call), "a size must be positive");
        return null_or(control_->set_size(*label, {size->first, size->second}, size->physical));
    });

    // Readings of the caller's window.
    auto read = [this](const char* command, auto getter, auto to_json) {
        on(command,
           [this, getter, to_json](const Json& args, const FacilityCall& call) -> Result<Json> {
               auto label = target(args, call);
               if (!label) return std::move(label).take_error();
               return value_or((control_.get()->*getter)(*label), to_json);
           });
    };
    read("inner_size", &WindowControl::inner_size, size_json);
    read("outer_size", &WindowControl::outer_size, size_json);
    read("inner_position", &WindowControl::inner_position, point_json);
    read("outer_position", &WindowControl::outer_position, point_json);
    auto plain = [](const auto& v) { return Json(v); };
    read("scale_factor", &WindowControl::scale_factor, plain);
    read("is_visible", &WindowControl::is_visible, plain);
    read("is_focused", &WindowControl::is_focused, plain);
    read("title", &WindowControl::title, plain);

    on("primary_monitor", [this](const Json&, const FacilityCall&) -> Result<Json> {
        auto monitor = control_->primary_monitor();
        if (!monitor) return std::move(monitor).take_error();
        if (!*monitor) return Json(nullptr);
        const WindowMonitor& m = **monitor;
        return Json{{"name", m.name},
                    {"size", size_json(m.size)},
                    {"position", point_json(m.position)},
                    {"scaleFactor", m.scale_factor}};
    });
}

}  // namespace velkin
