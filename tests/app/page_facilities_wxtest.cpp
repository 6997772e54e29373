// Facilities as a page in a real window reaches them under Xvfb: the SQL facility on velkin.db
// with `$1`-numbered parameters, and the window facility acting on the calling window. Skipped
// without a display.
#include "window_test_app.h"

namespace velkin {
namespace {

using testing::WindowTestApp;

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

}  // namespace
}  // namespace velkin
