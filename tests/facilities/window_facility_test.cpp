// The window facility's decisions: every command acts on the calling window, a page naming
// another window is refused, windows outside the permission sets are refused, and arguments are
// read in the framework's Logical/Physical form.
#include <gtest/gtest.h>

#include "facilities/window_facility.h"

namespace velkin {
namespace {

// Records each operation as "<op> <label> [values]" and answers fixed readings.
class RecordingWindowControl final : public WindowControl {
  public:
    std::vector<std::string> calls;
    std::optional<WindowMonitor> monitor;

    Status start_dragging(const std::string& l) override { return note("start_dragging " + l); }
    Status show(const std::string& l) override { return note("show " + l); }
    Status hide(const std::string& l) override { return note("hide " + l); }
    Status set_focus(const std::string& l) override { return note("set_focus " + l); }
    Status minimize(const std::string& l) override { return note("minimize " + l); }
    Status close(const std::string& l) override { return note("close " + l); }
    Status set_position(const std::string& l, WindowPoint at, bool physical) override {
        return note("set_position " + l + " " + num(at.x) + "," + num(at.y) +
                    (physical ? " physical" : " logical"));
    }
    Status set_size(const std::string& l, WindowSize s, bool physical) override {
        return note("set_size " + l + " " + num(s.width) + "x" + num(s.height) +
                    (physical ? " physical" : " logical"));
    }
    Result<WindowSize> inner_size(const std::string& l) override {
        calls.push_back("inner_size " + l);
        return WindowSize{1101, 861};
    }
    Result<WindowSize> outer_size(const std::string& l) override {
        calls.push_back("outer_size " + l);
        return WindowSize{1101, 900};
    }
    Result<WindowPoint> inner_position(const std::string& l) override {
        calls.push_back("inner_position " + l);
        return WindowPoint{-1280, 39};
    }
    Result<WindowPoint> outer_position(const std::string& l) override {
        calls.push_back("outer_position " + l);
        return WindowPoint{-1280, 0};
    }
    Result<double> scale_factor(const std::string& l) override {
        calls.push_back("scale_factor " + l);
        return 1.5;
    }
    Result<std::optional<WindowMonitor>> primary_monitor() override { return monitor; }
    Result<bool> is_visible(const std::string& l) override {
        calls.push_back("is_visible " + l);
        return true;
    }
    Result<bool> is_focused(const std::string& l) override {
        calls.push_back("is_focused " + l);
        return false;
    }
    Result<std::string> title(const std::string& l) override {
        if (l != "main") return Error{"window not found: " + l};
        return std::string("Velkin");
    }

  private:
    Status note(std::string call) {
        calls.push_back(std::move(call));
        return {};
    }
    static std::string num(double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }
};

struct WindowFacilityFixture : ::testing::Test {
    std::shared_ptr<RecordingWindowControl> control = std::make_shared<RecordingWindowControl>();
    WindowFacility facility{std::make_shared<FacilityEnvironment>(), control};
};

TEST_F(WindowFacilityFixture, CommandsActOnTheCallersWindowOnly) {
    struct Case {
        const char* command;
        Json args;
        const char* caller;
        std::string answer;  // the reply's JSON, or the error text
        const char* call;    // what reached the windows ("" for nothing)
    };
    const std::string foreign =
        "a page may act only on its own window: `overlay` cannot act on `main`";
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
        // Not in the permission sets at all, and granted but not provided here.
        {"set_ignore_cursor_events", Json{{"ignore", true}}, "overlay",
         "Command plugin:window|set_ignore_cursor_events not allowed by ACL", ""},
        {"theme", Json::object(), "main", "Command plugin:window|theme not found", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + c.caller + " " + c.args.dump());
        control->calls.clear();
        auto r = facility.call(c.command, c.args, c.caller);
        EXPECT_EQ(r.ok() ? r.value().dump() : r.error(), c.answer);
        EXPECT_EQ(control->calls,
                  *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

TEST_F(WindowFacilityFixture, BadArgumentsAreRefusedWithTheirKey) {
    const std::string position_form =
        R"(invalid args `value` for command `set_position`: expected {"Logical": {"x", "y"}} or {"Physical": {...}})";
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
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
        if (c.error.empty())
            EXPECT_NE(r.error().find("invalid args `label` for command `hide`"), std::string::npos)
                << r.error();
        else
            EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_TRUE(control->calls.empty()) << "nothing reached the windows";
}

TEST_F(WindowFacilityFixture, PrimaryMonitorOrNull) {
    auto none = facility.call("primary_monitor", Json::object(), "overlay");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().is_null());
    control->monitor = WindowMonitor{"HDMI-1", {1920, 1080}, {0, 0}, 1.5};
    auto one = facility.call("primary_monitor", Json::object(), "overlay");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value().dump(), R"({"name":"HDMI-1","size":{"width":1920,"height":1080},)"
                                  R"("position":{"x":0,"y":0},"scaleFactor":1.5})");
}

}  // namespace
}  // namespace velkin
