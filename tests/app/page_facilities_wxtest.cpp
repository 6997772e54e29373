// Facilities as a page in a real window reaches them under Xvfb: the SQL facility on velkin.db
// with `$1`-numbered parameters, and the window facility acting on the calling window (its
// state as the X server sees it, its monitor, the pointer). Skipped without a display.
#include <algorithm>

#include "facilities/window_facility.h"
#include "fake_settings_portal.h"
#include "window_test_app.h"
#include "x_client.h"

namespace velkin {
namespace {

using testing::WindowTestApp;
using testing::XClient;

Status open_main(WindowTestApp& app, const std::string& scenario) {
    WindowOptions main;
    main.label = "main";
    main.url = "index.html?case=" + scenario;
    main.width = 400;
    main.height = 300;
    return app.host().create_window(main);
}

TEST(PageFacilities, SqlRunsTheStatementsWithNumberedParameters) {
    if (!testing::have_display()) GTEST_SKIP() << "no DISPLAY (scripts/test.sh starts Xvfb)";
    WindowTestApp app;
    ASSERT_TRUE(app.started());
    app.run([&] {
        ASSERT_TRUE(open_main(app, "sql").ok());
        auto sql = app.wait_for_step("sql");
        ASSERT_TRUE(sql) << "the page did not report";
        EXPECT_EQ(sql->from, "main");
        const Json& p = sql->payload;
        EXPECT_EQ(p["load"].dump(),
                  R"({"kind":"reply","id":1,"ok":true,"value":"sqlite:velkin.db"})");
        EXPECT_EQ(p["insert"]["value"].dump(), "[1,1]") << p["insert"].dump();
        // The values were bound: the hostile text is stored as it is and the table is still there.
        EXPECT_EQ(
            p["select"]["value"].dump(),
            R"([{"resource":"wx-res","cache_key":"wx-key","data_json":"{'a'); DROP TABLE cache_entries; --","fetched_at":7}])")
            << p["select"].dump();
        EXPECT_EQ(p["foreign"]["ok"], false) << "only velkin.db can be loaded";
    });
}

TEST(PageFacilities, WindowCommandsActOnThePagesOwnWindow) {
    if (!testing::have_display()) GTEST_SKIP() << "no DISPLAY (scripts/test.sh starts Xvfb)";
    WindowTestApp app;
    ASSERT_TRUE(app.started());
    app.run([&] {
        ASSERT_TRUE(open_main(app, "window").ok());
        auto report = app.wait_for_step("window");
        ASSERT_TRUE(report) << "the page did not report";
        const Json& r = report->payload["replies"];
        auto value = [&](const char* name) { return r[name].value("value", Json()).dump(); };
        for (const char* name :
             {"title", "scale_factor", "set_size", "inner_size", "outer_size", "set_position",
              "outer_position", "inner_position", "primary_monitor", "is_visible", "hide", "hidden",
              "show", "set_focus"})
            EXPECT_EQ(r[name]["ok"], true) << name << ": " << r[name].dump();
        EXPECT_EQ(value("scale_factor"), "1");
        EXPECT_EQ(value("inner_size"), R"({"width":333,"height":222})");
        // Frameless under Xvfb (no window manager): the outer rectangle is the inner one.
        EXPECT_EQ(value("outer_size"), R"({"width":333,"height":222})");
        EXPECT_EQ(value("outer_position"), R"({"x":61,"y":43})");
        EXPECT_EQ(value("is_visible"), "true");
        EXPECT_EQ(value("hidden"), "false") << "hide took effect before the next call";
        EXPECT_EQ(r["primary_monitor"]["value"]["size"].dump(), R"({"width":1920,"height":1080})");
        EXPECT_EQ(r["other"]["error"],
                  "a page may act only on its own window: `main` cannot act on `overlay`");
        EXPECT_EQ(r["unknown"]["error"],
                  "Command plugin:window|no_such_command not allowed by ACL");
        bool shown = false;
        wxSize size;
        app.on_main([&] {
            wxFrame* frame = app.host().frame("main");
            shown = frame && frame->IsShown();
            size = frame ? frame->GetClientSize() : wxSize();
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(size, wxSize(333, 222));
    });
}

// Without a window manager the X server keeps what GTK writes when it maps a window, so the
// state changes are made while the window is hidden and read back by another client once it is
// shown again: that is what a window manager would be asked for.
TEST(PageFacilities, WindowStateMonitorAndPointerOnARealWindow) {
    if (!testing::have_display()) GTEST_SKIP() << "no DISPLAY (scripts/test.sh starts Xvfb)";
    WindowTestApp app;
    ASSERT_TRUE(app.started());
    XClient x;
    ASSERT_TRUE(x.connected());
    const auto* registration = app.runtime().facilities.find("window");
    ASSERT_TRUE(registration && registration->body);
    auto* facility = dynamic_cast<FacilityBase*>(registration->body.get());
    ASSERT_TRUE(facility);
    app.run([&] {
        ASSERT_TRUE(open_main(app, "idle").ok());
        auto call = [&](const char* command, Json args = Json::object()) {
            auto r = facility->call(command, args, "main");
            EXPECT_TRUE(r.ok()) << command << ": " << (r.ok() ? "" : r.error());
            return r.ok() ? r.value().dump() : std::string("error");
        };
        unsigned long xid = 0;
        auto x_state = [&] {
            app.on_main([&] {
                xid = testing::x_window_of(app.host().frame("main"));
                testing::sync_with_x_server();
            });
            auto state = x.wm_state(xid);
            std::sort(state.begin(), state.end());
            return state;
        };
        const std::vector<std::string> maximized_on_top = {
            "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"};

        EXPECT_EQ(call("is_maximized"), "false");
        EXPECT_EQ(call("is_always_on_top"), "false");
        EXPECT_EQ(call("is_resizable"), "true");
        EXPECT_EQ(call("is_decorated"), "true");
        call("hide");
        call("maximize");
        call("set_always_on_top", {{"value", true}});
        EXPECT_EQ(call("is_maximized"), "true");
        EXPECT_EQ(call("is_always_on_top"), "true");
        call("show");
        EXPECT_EQ(x_state(), maximized_on_top);
        call("hide");
        call("internal_toggle_maximize");
        call("set_always_on_top", {{"value", false}});
        EXPECT_EQ(call("is_maximized"), "false");
        EXPECT_EQ(call("is_always_on_top"), "false");
        call("show");
        EXPECT_EQ(x_state(), std::vector<std::string>{});
        EXPECT_EQ(call("is_minimized"), "false");

        // Centred on Xvfb's one screen of 1920 x 1080.
        call("center");
        Json size = Json::parse(call("outer_size"));
        EXPECT_EQ(call("outer_position"), Json({{"x", (1920 - size.value("width", 0)) / 2},
                                                {"y", (1080 - size.value("height", 0)) / 2}})
                                              .dump());
        const std::string screen =
            R"({"name":"","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},"scaleFactor":1.0})";
        Json current = Json::parse(call("current_monitor"));
        current["name"] = "";  // whatever GTK calls Xvfb's output
        EXPECT_EQ(current.dump(), screen);
        Json all = Json::parse(call("available_monitors"));
        ASSERT_EQ(all.size(), 1u) << all.dump();
        EXPECT_EQ(Json::parse(call("monitor_from_point", {{"x", 1919}, {"y", 1079}})), all[0]);
        EXPECT_EQ(call("monitor_from_point", {{"x", 1920}, {"y", 5}}), "null");

        // The point the companion-window test warps to as well, so the two never disturb each
        // other when they run side by side on the same display.
        x.warp_pointer(123, 45);
        (void)x.wm_state(xid);  // a round trip: the warp has been done
        EXPECT_EQ(call("cursor_position"), R"({"x":123,"y":45})");

        EXPECT_EQ(call("get_all_windows"), R"(["main"])");
        // The desktop's stated preference wins; without a portal, GTK's default light theme.
        EXPECT_EQ(call("theme"), R"("light")");
        for (bool with_read_one : {true, false}) {
            testing::FakeSettingsPortal portal(1, with_read_one);
            ASSERT_TRUE(portal.serving());
            EXPECT_EQ(call("theme"), R"("dark")") << "with ReadOne: " << with_read_one;
        }
        auto create = facility->call("create", {{"options", {{"label", "spy"}}}}, "main");
        EXPECT_EQ(create.ok() ? create.value().dump() : create.error(),
                  WindowFacility::create_refused_text);
    });
}

}  // namespace
}  // namespace velkin
