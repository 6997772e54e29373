/*
 * Registers the window facility's commands on FacilityBase, each as a handler that first resolves
 * its window through target, which refuses any label but the caller's, then calls one
 * WindowControl operation and turns its Status or Result into JSON. Lambdas in the constructor
 * (act, read, set, desktop) stamp out the repeated handler shapes, differing only in the member
 * pointer or reading they call. The helpers above parse unit-tagged positions and sizes and
 * convert sizes, points and monitors to JSON; theme_of reduces the desktop's colour hints to
 * light, dark or nothing.
 */
#include "facilities/window_facility.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "commands/command_args.h"

namespace velkin {
namespace {

// The part after the first "|" names the command in argument errors: "window|set_size" reports
// "set_size"; a name without a bar is used whole.
std::string short_name(const FacilityCall& call) {
    auto bar = call.command.find('|');
    return bar == std::string::npos ? call.command : call.command.substr(bar + 1);
}

// Success becomes JSON null; a failure passes its error through unchanged.
Result<Json> null_or(Status st) {
    if (!st) return std::move(st).take_error();
    return Json(nullptr);
}

// Physical pixels are whole numbers.
Json size_json(const WindowSize& s) {
    // Rounded to nearest with halves away from zero: a width of 1279.5 reads back as 1280.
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
// "value" must hold exactly one key, "Logical" or "Physical", whose object has both named numbers;
// other keys beside them are ignored. {"value": {"Physical": {"x": 10, "y": 20}}} gives {10, 20,
// physical}. Every shape error gives the same message naming both forms.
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

Json monitor_json(const WindowMonitor& m) {
    return Json{{"name", m.name},
                {"size", size_json(m.size)},
                {"position", point_json(m.position)},
                {"scaleFactor", m.scale_factor}};
}
Json monitor_or_null(const std::optional<WindowMonitor>& m) {
    return m ? monitor_json(*m) : Json(nullptr);
}

// A required number, such as a point's coordinate.
Result<double> number_arg(const Json& args, const char* key, const FacilityCall& call) {
    auto it = args.find(key);
    // An absent key and a non-number give different messages; a non-number goes through
    // invalid_type with "f64" as the expected type.
    if (it == args.end())
        return invalid_args(key, short_name(call),
                            "command " + short_name(call) + " missing required key " + key);
    if (!it->is_number()) return invalid_args(key, short_name(call), invalid_type(*it, "f64"));
    return it->get<double>();
}

// A point belongs to a monitor when it lies inside its physical rectangle (the right and bottom
// edges belong to the neighbour).
bool contains(const WindowMonitor& m, WindowPoint p) {
    // Half-open on both axes: a monitor at x 0 with width 1920 holds x 1919.9 but not 1920.
    return p.x >= m.position.x && p.x < m.position.x + m.size.width && p.y >= m.position.y &&
           p.y < m.position.y + m.size.height;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

template <typename T, typename ToJson>
Result<Json> value_or(Result<T> r, ToJson to_json) {
    // Passes an error on untouched and converts a value with to_json, so one handler shape serves
    // every Result type.
    if (!r) return std::move(r).take_error();
    return to_json(*r);
}

}  // namespace

std::string WindowFacility::foreign_window_text(const std::string& caller,
                                                const std::string& named) {
    return "a page may act only on its own window: `" + caller + "` cannot act on `" + named + "`";
}

std::optional<std::string> WindowFacility::theme_of(const DesktopColourHints& hints) {
    // The desktop's own setting decides when it states one.
    if (hints.color_scheme == 1u) return "dark";
    // The order matters: color_scheme 0 is consulted only after the toolkit hints, so 0 with
    // prefers_dark true answers dark, while 0 alone answers light.
    if (hints.color_scheme == 2u) return "light";
    // Otherwise the toolkit's theme: dark when asked for or named so ("Adwaita-dark").
    if (hints.prefers_dark == true) return "dark";
    // The search ignores case and looks anywhere in the name, so "Yaru-DARK" counts.
    if (hints.theme_name && lower(*hints.theme_name).find("dark") != std::string::npos)
        return "dark";
    // A light theme in use, or a desktop with no preference, shows light windows.
    if ((hints.theme_name && !hints.theme_name->empty()) || hints.color_scheme == 0u)
        return "light";
    // Reached when no hint decides, such as every part unknown, or an empty theme name with no
    // color_scheme.
    return std::nullopt;
}

// A label equal to call.window_label is accepted and any other is refused with
// foreign_window_text, so every handler acts only on the caller's window; an argument error from
// optional_text_arg is passed on.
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
        // Each call of act registers one handler that keeps its member-function pointer and
        // answers null on success.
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
        // The physical flag is passed through, so the windowing layer converts logical units.
        return null_or(control_->set_position(*label, {at->first, at->second}, at->physical));
    });
    on("set_size", [this](const Json& args, const FacilityCall& call) -> Result<Json> {
        auto label = target(args, call);
        if (!label) return std::move(label).take_error();
        auto size = unit_pair(args, call, "width", "height");
        if (!size) return std::move(size).take_error();
        // Zero is refused too: a width of 0 or -5 fails before the window is touched.
        if (size->first <= 0 || size->second <= 0)
            return invalid_args("value", short_name(call), "a size must be positive");
        return null_or(control_->set_size(*label, {size->first, size->second}, size->physical));
    });

    // Readings of the caller's window.
    auto read = [this](const char* command, auto getter, auto to_json) {
        // getter and to_json are copied into the handler; value_or is a template, so read fits any
        // Result type.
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
    // Wraps plain results (double, bool, string) as JSON unchanged.
    auto plain = [](const auto& v) { return Json(v); };
    read("scale_factor", &WindowControl::scale_factor, plain);
    read("is_visible", &WindowControl::is_visible, plain);
    read("is_focused", &WindowControl::is_focused, plain);
    read("title", &WindowControl::title, plain);

    act("center", &WindowControl::center);
    act("maximize", &WindowControl::maximize);
    act("unmaximize", &WindowControl::unmaximize);

    // A switch of the caller's window: {"value": bool}.
    auto set = [this](const char* command, Status (WindowControl::*op)(const std::string&, bool)) {
        on(command, [this, op](const Json& args, const FacilityCall& call) -> Result<Json> {
            auto label = target(args, call);
            if (!label) return std::move(label).take_error();
            auto value = bool_arg(args, "value", call);
            if (!value) return std::move(value).take_error();
            return null_or((control_.get()->*op)(*label, *value));
        });
    };
    set("set_fullscreen", &WindowControl::set_fullscreen);
    set("set_always_on_top", &WindowControl::set_always_on_top);

    // The double click on a drag region: maximize or restore, only for a resizable window.
    on("internal_toggle_maximize",
       [this](const Json& args, const FacilityCall& call) -> Result<Json> {
           auto label = target(args, call);
           if (!label) return std::move(label).take_error();
           // Each flag is a separate call, so a failure in either ends the toggle with that error
           // and nothing changes.
           auto resizable = control_->flag(*label, WindowFlag::resizable);
           if (!resizable) return std::move(resizable).take_error();
           // A window that cannot be resized is left as it is, and the call still answers null.
           if (!*resizable) return Json(nullptr);
           auto maximized = control_->flag(*label, WindowFlag::maximized);
           if (!maximized) return std::move(maximized).take_error();
           return null_or(*maximized ? control_->unmaximize(*label) : control_->maximize(*label));
       });

    // One handler per pair; each captures its WindowFlag by value, so the loop variable need not
    // outlive the loop.
    const std::pair<const char*, WindowFlag> flags[] = {
        {"is_maximized", WindowFlag::maximized},
        {"is_minimized", WindowFlag::minimized},
        {"is_fullscreen", WindowFlag::fullscreen},
        {"is_always_on_top", WindowFlag::always_on_top},
        {"is_resizable", WindowFlag::resizable},
        {"is_decorated", WindowFlag::decorated},
        {"is_closable", WindowFlag::closable},
        {"is_maximizable", WindowFlag::maximizable},
        {"is_minimizable", WindowFlag::minimizable},
        {"is_enabled", WindowFlag::enabled},
    };
    for (const auto& [command, which] : flags)
        on(command, [this, which](const Json& args, const FacilityCall& call) -> Result<Json> {
            auto label = target(args, call);
            if (!label) return std::move(label).take_error();
            return value_or(control_->flag(*label, which), [](bool v) { return Json(v); });
        });

    // Readings that concern no window of their own; a page naming another one is still refused.
    auto desktop = [this](const char* command, std::function<Result<Json>()> reading) {
        // target is still checked though the reading uses no window, so naming another window
        // fails here as it does elsewhere.
        on(command, [reading](const Json& args, const FacilityCall& call) -> Result<Json> {
            auto label = target(args, call);
            if (!label) return std::move(label).take_error();
            return reading();
        });
    };
    desktop("primary_monitor",
            [this] { return value_or(control_->primary_monitor(), monitor_or_null); });
    desktop("available_monitors", [this] {
        return value_or(control_->available_monitors(), [](const std::vector<WindowMonitor>& all) {
            Json out = Json::array();
            for (const auto& m : all) out.push_back(monitor_json(m));
            return out;
        });
    });
    desktop("cursor_position",
            [this] { return value_or(control_->cursor_position(), point_json); });
    desktop("theme", [this] {
        return value_or(control_->colour_hints(), [](const DesktopColourHints& hints) {
            auto theme = theme_of(hints);
            return theme ? Json(*theme) : Json(nullptr);
        });
    });
    read("current_monitor", &WindowControl::current_monitor, monitor_or_null);

    // The point is compared with each monitor's physical rectangle in the order available_monitors
    // gives; the first that holds it answers, and a point on no monitor answers null.
    on("monitor_from_point", [this](const Json& args, const FacilityCall& call) -> Result<Json> {
        auto label = target(args, call);
        if (!label) return std::move(label).take_error();
        auto x = number_arg(args, "x", call);
        if (!x) return std::move(x).take_error();
        auto y = number_arg(args, "y", call);
        if (!y) return std::move(y).take_error();
        auto all = control_->available_monitors();
        if (!all) return std::move(all).take_error();
        for (const auto& m : *all)
            if (contains(m, {*x, *y})) return monitor_json(m);
        return Json(nullptr);
    });

    // Only labels: a page learns which windows exist, never reaches into them.
    on("get_all_windows", [this](const Json&, const FacilityCall&) -> Result<Json> {
        // Reads no arguments; sorting makes the answer independent of the windowing layer's order.
        auto labels = control_->window_labels();
        if (!labels) return std::move(labels).take_error();
        std::sort(labels->begin(), labels->end());
        return Json(*labels);
    });
    // Refused whatever the arguments.
    on("create",
       [](const Json&, const FacilityCall&) -> Result<Json> { return Error{create_refused_text}; });
}

}  // namespace velkin
