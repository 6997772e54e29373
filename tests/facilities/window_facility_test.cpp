// The window facility's decisions: every command acts on the calling window, a page naming
// another window is refused, windows outside the permission sets are refused, and arguments are
// read in the framework's Logical/Physical form.
#include <gtest/gtest.h>

#include <map>

#include "facilities/window_facility.h"

namespace velkin {
namespace {

// Records each operation as "<op> <label> [values]", answers scripted readings, and answers
// `failure` from every operation once it is set.
class RecordingWindowControl final : public WindowControl {
  public:
    // Every operation appends its description here before it answers, so each test clears this
    // list before a call and then compares the whole list. An operation is listed even when
    // `failure` makes it fail.
    std::vector<std::string> calls;
    // Once this is set, `note` and `answer` return its text as the error after recording the call.
    // `title` never reads it.
    std::optional<std::string> failure;
    // The answer to `primary_monitor`. While it is empty the facility replies with JSON null, as
    // PrimaryMonitorOrNull checks.
    std::optional<WindowMonitor> monitor;
    // `flag` looks keys up with `operator[]`, so reading a missing key also inserts it as false.
    std::map<std::string, bool> flags;  // "<label> <flag>"; unlisted ones read false
    // The answer to `current_monitor` for any label. Resetting it makes the reply null.
    std::optional<WindowMonitor> current;
    // The answer to `available_monitors`. The cases show that `monitor_from_point` reads this same
    // list, because each of them records only `available_monitors`.
    std::vector<WindowMonitor> monitors;
    // Returned as it stands. The cases expect the facility to round it, so {-4.6, 1200.2} is
    // replied as {"x":-5,"y":1200}.
    WindowPoint cursor;
    // Returned in the order given. The cases expect `get_all_windows` to reply with the labels
    // sorted.
    std::vector<std::string> labels;
    // The answer to `colour_hints`, which the facility reads to reply to `theme`.
    DesktopColourHints hints;

    // Each plain command records "<op> <label>", so a case's expected call is exactly this text
    // for the label the facility chose.
    Status start_dragging(const std::string& l) override { return note("start_dragging " + l); }
    Status show(const std::string& l) override { return note("show " + l); }
    Status hide(const std::string& l) override { return note("hide " + l); }
    Status set_focus(const std::string& l) override { return note("set_focus " + l); }
    Status minimize(const std::string& l) override { return note("minimize " + l); }
    Status close(const std::string& l) override { return note("close " + l); }
    // The coordinates go through `num`, so a case can write 61 and 43.5 instead of six-decimal
    // text. The final word tells whether the facility read a Physical or a Logical argument.
    Status set_position(const std::string& l, WindowPoint at, bool physical) override {
        return note("set_position " + l + " " + num(at.x) + "," + num(at.y) +
                    (physical ? " physical" : " logical"));
    }
    Status set_size(const std::string& l, WindowSize s, bool physical) override {
        return note("set_size " + l + " " + num(s.width) + "x" + num(s.height) +
                    (physical ? " physical" : " logical"));
    }
    // The readings from here to `is_focused` ignore the label and return fixed values. The reply
    // JSON in the cases is compared against these numbers.
    Result<WindowSize> inner_size(const std::string& l) override {
        return answer("inner_size " + l, WindowSize{1101, 861});
    }
    Result<WindowSize> outer_size(const std::string& l) override {
        return answer("outer_size " + l, WindowSize{1101, 900});
    }
    Result<WindowPoint> inner_position(const std::string& l) override {
        return answer("inner_position " + l, WindowPoint{-1280, 39});
    }
    Result<WindowPoint> outer_position(const std::string& l) override {
        return answer("outer_position " + l, WindowPoint{-1280, 0});
    }
    Result<double> scale_factor(const std::string& l) override {
        return answer("scale_factor " + l, 1.5);
    }
    // Records no label because the operation takes none.
    Result<std::optional<WindowMonitor>> primary_monitor() override {
        return answer("primary_monitor", monitor);
    }
    Result<bool> is_visible(const std::string& l) override {
        return answer("is_visible " + l, true);
    }
    Result<bool> is_focused(const std::string& l) override {
        return answer("is_focused " + l, false);
    }
    // Neither records a call nor checks `failure`. Only "main" has a title, so the title case
    // expects no recorded call, and this command is left out of the failure test.
    Result<std::string> title(const std::string& l) override {
        if (l != "main") return Error{"window not found: " + l};
        return std::string("Velkin");
    }
    Status center(const std::string& l) override { return note("center " + l); }
    // Maximize and unmaximize also store the maximized flag. A later `is_maximized` or
    // `internal_toggle_maximize` then reads the new state, which is why the state cases must run
    // in order.
    Status maximize(const std::string& l) override {
        flags[l + " maximized"] = true;
        return note("maximize " + l);
    }
    Status unmaximize(const std::string& l) override {
        flags[l + " maximized"] = false;
        return note("unmaximize " + l);
    }
    Status set_fullscreen(const std::string& l, bool on) override {
        return note("set_fullscreen " + l + (on ? " true" : " false"));
    }
    Status set_always_on_top(const std::string& l, bool on) override {
        return note("set_always_on_top " + l + (on ? " true" : " false"));
    }
    // The key is "<label> <flag name>", for example "main resizable". It is recorded as "flag
    // <key>", and an unset key reads false.
    Result<bool> flag(const std::string& l, WindowFlag which) override {
        std::string key = l + " " + flag_name(which);
        return answer("flag " + key, flags[key]);
    }
    Result<std::optional<WindowMonitor>> current_monitor(const std::string& l) override {
        return answer("current_monitor " + l, current);
    }
    Result<std::vector<WindowMonitor>> available_monitors() override {
        return answer("available_monitors", monitors);
    }
    // Takes no label, like the other desktop-wide readings below.
    Result<WindowPoint> cursor_position() override { return answer("cursor_position", cursor); }
    Result<std::vector<std::string>> window_labels() override {
        return answer("window_labels", labels);
    }
    Result<DesktopColourHints> colour_hints() override { return answer("colour_hints", hints); }

    // Gives the text for each flag that is used in `flags` keys and recorded calls. These are the
    // same suffixes that the `is_*` commands carry in EachReadingAsksForItsFlag. The trailing "?"
    // is reached only for a value that matches no case.
    static std::string flag_name(WindowFlag which) {
        switch (which) {
            case WindowFlag::maximized:
                return "maximized";
            case WindowFlag::minimized:
                return "minimized";
            case WindowFlag::fullscreen:
                return "fullscreen";
            case WindowFlag::always_on_top:
                return "always_on_top";
            case WindowFlag::resizable:
                return "resizable";
            case WindowFlag::decorated:
                return "decorated";
            case WindowFlag::closable:
                return "closable";
            case WindowFlag::maximizable:
                return "maximizable";
            case WindowFlag::minimizable:
                return "minimizable";
            case WindowFlag::enabled:
                return "enabled";
        }
        return "?";
    }

  private:
    // The call is recorded before `failure` is checked, so a failed operation still shows up in
    // `calls`. ForeignWindowsRefusedAndFailuresPassedThrough relies on this.
    Status note(std::string call) {
        calls.push_back(std::move(call));
        if (failure) return Error{*failure};
        return {};
    }
    // Keeps the same order as `note`: record, then fail if a failure is set, else return the
    // scripted value.
    template <typename T>
    Result<T> answer(std::string call, T value) {
        calls.push_back(std::move(call));
        if (failure) return Error{*failure};
        return value;
    }
    // `to_string` always prints six decimals, so only zeros after the point are stripped, and then
    // a bare point. For example 43.5 becomes "43.500000" and then "43.5". 61 becomes "61.000000",
    // then "61.", then "61". 0 becomes "0.", then "0".
    static std::string num(double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }
};

// Each test gets a fresh control, which the facility shares through the pointer. Setting a reading
// on `control` between calls changes what the facility sees next.
struct WindowFacilityFixture : ::testing::Test {
    std::shared_ptr<RecordingWindowControl> control = std::make_shared<RecordingWindowControl>();
    WindowFacility facility{std::make_shared<FacilityEnvironment>(), control};
};

// Covers who may act on which window and how replies and refusals look, one command at a time.
TEST_F(WindowFacilityFixture, CommandsActOnTheCallersWindowOnly) {
    struct Case {
        const char* command;
        Json args;
        const char* caller;
        std::string answer;  // the reply's JSON, or the error text
        const char* call;    // what reached the windows ("" for nothing)
    };
    // A refusal names the caller first and then the window it asked for.
    const std::string foreign =
        "a page may act only on its own window: `overlay` cannot act on `main`";
    // An absent label, a null label and a label equal to the caller all act on the caller's own
    // window. The `value` object's single Logical or Physical key picks the physical flag. The
    // `title` case expects no call only because the recorder's `title` records none.
    const Case cases[] = {
        {"start_dragging", Json::object(), "overlay", "null", "start_dragging overlay"},
        {"show", Json::object(), "notification", "null", "show notification"},
        {"hide", Json{{"label", "overlay"}}, "overlay", "null", "hide overlay"},
        {"hide", Json{{"label", "main"}}, "overlay", foreign, ""},
        {"close", Json{{"label", "main"}}, "overlay", foreign, ""},
        {"set_focus", Json{{"label", nullptr}}, "main", "null", "set_focus main"},
        {"set_position", Json{{"value", {{"Logical", {{"x", 61}, {"y", 43.5}}}}}}, "notification",
         "null", "set_position notification 61,43.5 logical"},
        {"set_position", Json{{"value", {{"Physical", {{"x", -20}, {"y", 0}}}}}}, "main", "null",
         "set_position main -20,0 physical"},
        {"set_size", Json{{"value", {{"Logical", {{"width", 450}, {"height", 124}}}}}},
         "notification", "null", "set_size notification 450x124 logical"},
        {"inner_size", Json::object(), "main", R"({"width":1101,"height":861})", "inner_size main"},
        {"outer_position", Json::object(), "overlay", R"({"x":-1280,"y":0})",
         "outer_position overlay"},
        {"scale_factor", Json::object(), "overlay", "1.5", "scale_factor overlay"},
        {"is_visible", Json::object(), "notification", "true", "is_visible notification"},
        {"title", Json::object(), "main", R"("Velkin")", ""},
        // Reading another window's title is refused before the windows are asked.
        {"title", Json{{"label", "main"}}, "overlay", foreign, ""},
        // The window operations are not granted to the popup, nor to windows of no set.
        {"hide", Json::object(), "auto_record_popup",
         "Command plugin:window|hide not allowed by ACL", ""},
        {"show", Json::object(), "somewhere", "Command plugin:window|show not allowed by ACL", ""},
        // Not in the permission sets at all.
        {"set_ignore_cursor_events", Json{{"ignore", true}}, "overlay",
         "Command plugin:window|set_ignore_cursor_events not allowed by ACL", ""},
    };
    // The trace names the command, caller and arguments, so a failing case can be found among
    // many.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + c.caller + " " + c.args.dump());
        // Cleared for each case, so the expectation covers only this command's operations.
        control->calls.clear();
        auto r = facility.call(c.command, c.args, c.caller);
        // A success compares as the reply's JSON text, so "null" means a successful reply of JSON
        // null. A refusal compares as its error text.
        EXPECT_EQ(r.ok() ? r.value().dump() : r.error(), c.answer);
        // An empty `call` means nothing may reach the windows, so the refusal must happen before
        // any operation.
        EXPECT_EQ(control->calls,
                  *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

// Each malformed argument must be refused with the offending key named, and only checked after the
// loop, no case may reach the windows.
TEST_F(WindowFacilityFixture, BadArgumentsAreRefusedWithTheirKey) {
    // One message covers a missing value, a non-numeric coordinate, an unknown unit key and two
    // unit keys at once.
    const std::string position_form =
        R"(invalid args `value` for command `set_position`: expected {"Logical": {"x", "y"}} or {"Physical": {...}})";
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // The `set_size` case shows that a zero width is refused as not positive. The final `hide`
    // case gives a numeric label.
    const Case cases[] = {
        {"set_position", Json::object(), position_form},
        {"set_position", Json{{"value", {{"Logical", {{"x", "1"}, {"y", 2}}}}}}, position_form},
        {"set_position", Json{{"value", {{"Inches", {{"x", 1}, {"y", 2}}}}}}, position_form},
        {"set_position",
         Json{{"value", {{"Logical", {{"x", 1}, {"y", 2}}}, {"Physical", {{"x", 1}, {"y", 2}}}}}},
         position_form},
        {"set_size", Json{{"value", {{"Logical", {{"width", 0}, {"height", 2}}}}}},
         "invalid args `value` for command `set_size`: a size must be positive"},
        {"hide", Json{{"label", 7}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto r = facility.call(c.command, c.args, "main");
        ASSERT_FALSE(r.ok());
        // An empty expected error means only the prefix that names the key and command is checked,
        // and the rest of the message is left open.
        if (c.error.empty())
            EXPECT_NE(r.error().find("invalid args `label` for command `hide`"), std::string::npos)
                << r.error();
        else
            EXPECT_EQ(r.error(), c.error);
    }
    // Checked once, after all cases, because `calls` is never cleared here.
    EXPECT_TRUE(control->calls.empty()) << "nothing reached the windows";
}

// Without a scripted primary monitor the reply is JSON null rather than an error.
TEST_F(WindowFacilityFixture, PrimaryMonitorOrNull) {
    auto none = facility.call("primary_monitor", Json::object(), "overlay");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().is_null());
    control->monitor = WindowMonitor{"HDMI-1", {1920, 1080}, {0, 0}, 1.5};
    auto one = facility.call("primary_monitor", Json::object(), "overlay");
    ASSERT_TRUE(one.ok());
    // The monitor is replied with nested size and position objects and a camel-cased scaleFactor
    // key.
    EXPECT_EQ(one.value().dump(), R"({"name":"HDMI-1","size":{"width":1920,"height":1080},)"
                                  R"("position":{"x":0,"y":0},"scaleFactor":1.5})");
}

// The left monitor covers x 0 to 1920 and y 0 to 1080. The right one covers x 1920 to 4480 and y
// -200 to 1240, so the two meet at x 1920.
const WindowMonitor kLeft{"HDMI-1", {1920, 1080}, {0, 0}, 1.0};
const WindowMonitor kRight{"DP-2", {2560, 1440}, {1920, -200}, 1.25};
// A scale of 1.0 is expected to dump as "1.0", not "1".
const char* const kLeftJson =
    R"({"name":"HDMI-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},"scaleFactor":1.0})";
const char* const kRightJson =
    R"({"name":"DP-2","size":{"width":2560,"height":1440},"position":{"x":1920,"y":-200},"scaleFactor":1.25})";

// Covers the window state commands, the monitor and cursor readings, the window list, the theme
// and the refused `create`, with every recorded operation checked in order.
TEST_F(WindowFacilityFixture, StateMonitorAndDesktopCommands) {
    // Every other flag reads false. In particular the overlay is not resizable, so toggling its
    // maximize stops after that read.
    control->flags = {{"main resizable", true}, {"overlay always_on_top", true}};
    control->monitors = {kLeft, kRight};
    control->current = kRight;
    control->cursor = {-4.6, 1200.2};
    control->labels = {"overlay", "main", "notification"};
    struct Case {
        const char* command;
        Json args;
        const char* caller;
        std::string answer;  // the reply's JSON, or the error text
        // Every operation that must be recorded, in order, so a toggle's reads show up before its
        // action.
        std::vector<std::string> calls;
    };
    // Run in order: the toggles see what the one before did.
    const Case cases[] = {
        {"center", Json::object(), "overlay", "null", {"center overlay"}},
        {"maximize", Json{{"label", "main"}}, "main", "null", {"maximize main"}},
        {"is_maximized", Json::object(), "main", "true", {"flag main maximized"}},
        {"unmaximize", Json::object(), "main", "null", {"unmaximize main"}},
        {"internal_toggle_maximize",
         Json::object(),
         "main",
         "null",
         {"flag main resizable", "flag main maximized", "maximize main"}},
        {"internal_toggle_maximize",
         Json::object(),
         "main",
         "null",
         {"flag main resizable", "flag main maximized", "unmaximize main"}},
        // The overlay cannot be resized: the double click leaves it alone.
        {"internal_toggle_maximize", Json::object(), "overlay", "null", {"flag overlay resizable"}},
        {"set_fullscreen", Json{{"value", true}}, "main", "null", {"set_fullscreen main true"}},
        {"set_always_on_top",
         Json{{"value", false}, {"label", "notification"}},
         "notification",
         "null",
         {"set_always_on_top notification false"}},
        {"set_always_on_top",
         Json::object(),
         "main",
         "invalid args `value` for command `set_always_on_top`: command set_always_on_top "
         "missing required key value",
         {}},
        {"set_fullscreen",
         Json{{"value", "yes"}},
         "main",
         R"(invalid args `value` for command `set_fullscreen`: invalid type: string "yes", expected a boolean)",
         {}},
        {"is_always_on_top", Json::object(), "overlay", "true", {"flag overlay always_on_top"}},
        {"current_monitor",
         Json::object(),
         "notification",
         kRightJson,
         {"current_monitor notification"}},
        {"available_monitors",
         Json::object(),
         "overlay",
         std::string("[") + kLeftJson + "," + kRightJson + "]",
         {"available_monitors"}},
        // Physical points; a monitor's right and bottom edges belong to its neighbour.
        {"monitor_from_point",
         Json{{"x", 1919.5}, {"y", 1079}},
         "main",
         kLeftJson,
         {"available_monitors"}},
        {"monitor_from_point",
         Json{{"x", 1920}, {"y", 0}},
         "main",
         kRightJson,
         {"available_monitors"}},
        {"monitor_from_point",
         Json{{"x", 100}, {"y", 1080}},
         "main",
         "null",
         {"available_monitors"}},
        {"monitor_from_point", Json{{"x", -1}, {"y", 0}}, "main", "null", {"available_monitors"}},
        {"monitor_from_point",
         Json{{"y", 0}},
         "main",
         "invalid args `x` for command `monitor_from_point`: command monitor_from_point missing "
         "required key x",
         {}},
        {"monitor_from_point",
         Json{{"x", 0}, {"y", "0"}},
         "main",
         R"(invalid args `y` for command `monitor_from_point`: invalid type: string "0", expected f64)",
         {}},
        {"cursor_position", Json::object(), "overlay", R"({"x":-5,"y":1200})", {"cursor_position"}},
        {"get_all_windows",
         Json::object(),
         "notification",
         R"(["main","notification","overlay"])",
         {"window_labels"}},
        {"theme", Json::object(), "main", "null", {"colour_hints"}},
        {"create",
         Json{{"options", {{"label", "spy"}, {"url", "https://example.com"}}}},
         "main",
         WindowFacility::create_refused_text,
         {}},
    };
    // Toggle trace: after `unmaximize`, main's maximized flag is false, so the first toggle
    // maximizes. That sets the flag true, so the second toggle unmaximizes. For the overlay,
    // resizable reads false and the toggle does nothing more.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + c.caller + " " + c.args.dump());
        control->calls.clear();
        // Point trace: (1919.5, 1079) lies inside the left monitor. (1920, 0) is past the left
        // edge 1920 and inside the right monitor's y range of -200 to 1240. (100, 1080) is below
        // the left monitor and left of the right one, so the reply is null. (-1, 0) lies on no
        // monitor.
        auto r = facility.call(c.command, c.args, c.caller);
        EXPECT_EQ(r.ok() ? r.value().dump() : r.error(), c.answer);
        EXPECT_EQ(control->calls, c.calls);
    }
    // Once the current monitor is cleared, the reply is null. `value()` is called directly because
    // this reading cannot fail here.
    control->current.reset();
    EXPECT_EQ(facility.call("current_monitor", Json::object(), "main").value().dump(), "null");
}

// Each is_* reading asks for its own flag of the caller's window.
TEST_F(WindowFacilityFixture, EachReadingAsksForItsFlag) {
    // Each iteration replaces `flags`, so only the flag under test reads true. The reply `true`
    // then proves the command asked for that flag and for no other.
    for (const char* name : {"maximized", "minimized", "fullscreen", "always_on_top", "resizable",
                             "decorated", "closable", "maximizable", "minimizable", "enabled"}) {
        SCOPED_TRACE(name);
        control->calls.clear();
        control->flags = {{std::string("overlay ") + name, true}};
        auto r = facility.call(std::string("is_") + name, Json::object(), "overlay");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), Json(true));
        // Exactly one read is expected, keyed by the overlay and the flag's name.
        EXPECT_EQ(control->calls, std::vector<std::string>{std::string("flag overlay ") + name});
    }
}

// Every command that names a window refuses another page's window before anything happens,
// and the windowing layer's failures reach the page unchanged.
TEST_F(WindowFacilityFixture, ForeignWindowsRefusedAndFailuresPassedThrough) {
    control->flags = {{"overlay resizable", true}};
    control->monitors = {kLeft};
    // Each command carries the arguments it needs to pass argument checks. A refusal or a failure
    // is then the only reason it stops.
    const std::pair<const char*, Json> commands[] = {
        {"center", Json::object()},
        {"maximize", Json::object()},
        {"unmaximize", Json::object()},
        {"internal_toggle_maximize", Json::object()},
        {"set_fullscreen", Json{{"value", false}}},
        {"set_always_on_top", Json{{"value", true}}},
        {"is_maximized", Json::object()},
        {"is_minimized", Json::object()},
        {"is_fullscreen", Json::object()},
        {"is_always_on_top", Json::object()},
        {"is_resizable", Json::object()},
        {"is_decorated", Json::object()},
        {"is_closable", Json::object()},
        {"is_maximizable", Json::object()},
        {"is_minimizable", Json::object()},
        {"is_enabled", Json::object()},
        {"theme", Json::object()},
        {"current_monitor", Json::object()},
        {"available_monitors", Json::object()},
        {"monitor_from_point", Json{{"x", 5}, {"y", 5}}},
        {"cursor_position", Json::object()},
        {"primary_monitor", Json::object()},
    };
    // The overlay asks for the notification window, so the refusal names both.
    const std::string foreign =
        "a page may act only on its own window: `overlay` cannot act on `notification`";
    for (const auto& [command, args] : commands) {
        SCOPED_TRACE(command);
        // `named` adds a foreign label. The later call uses `args` without a label, so it acts on
        // the overlay itself.
        Json named = args;
        named["label"] = "notification";
        control->calls.clear();
        // The failure is cleared first, so the refusal is shown to come from the facility and not
        // from the windows.
        control->failure.reset();
        auto refused = facility.call(command, named, "overlay");
        EXPECT_EQ(refused.ok() ? refused.value().dump() : refused.error(), foreign);
        EXPECT_TRUE(control->calls.empty());

        // The recorder's error text must reach the reply unchanged. `calls` is non-empty because
        // operations are recorded before they fail.
        control->failure = "the window manager went away";
        auto failed = facility.call(command, args, "overlay");
        EXPECT_EQ(failed.ok() ? failed.value().dump() : failed.error(),
                  "the window manager went away");
        EXPECT_FALSE(control->calls.empty());
    }
    // `get_all_windows` names no window, so only the passing through of a failure is checked for
    // it.
    control->failure = "no windows here";
    auto labels = facility.call("get_all_windows", Json::object(), "overlay");
    EXPECT_EQ(labels.ok() ? labels.value().dump() : labels.error(), "no windows here");
}

// Each case's hints list, in order, a numeric desktop setting, a toolkit dark switch and a theme
// name.
TEST_F(WindowFacilityFixture, ThemeFollowsTheDesktopsPreference) {
    struct Case {
        DesktopColourHints hints;
        const char* theme;  // the answer's JSON
    };
    // By these expectations, 1 means dark and 2 means light whatever the other hints say. A 0
    // setting counts as no preference, so the switch or a name containing "Dark" decides. Unknown
    // setting values and a missing or empty name without other hints give null.
    const Case cases[] = {
        // The desktop's own setting wins over the toolkit's theme.
        {{1u, false, "Adwaita"}, R"("dark")"},
        {{2u, true, "Adwaita-dark"}, R"("light")"},
        // Without it, the toolkit's switch or a theme named dark.
        {{std::nullopt, true, "Adwaita"}, R"("dark")"},
        {{0u, false, "Yaru-Dark"}, R"("dark")"},
        {{std::nullopt, false, "Breeze-Dark"}, R"("dark")"},
        {{std::nullopt, false, "Adwaita"}, R"("light")"},
        {{0u, std::nullopt, std::nullopt}, R"("light")"},
        // Nothing known, or a setting value this program does not know.
        {{std::nullopt, std::nullopt, std::nullopt}, "null"},
        {{std::nullopt, false, ""}, "null"},
        {{7u, std::nullopt, std::nullopt}, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        // The hints are replaced for each case, and the caller's window plays no part in the
        // answer.
        control->hints = c.hints;
        auto r = facility.call("theme", Json::object(), "notification");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value().dump(), c.theme);
    }
}

}  // namespace
}  // namespace velkin
