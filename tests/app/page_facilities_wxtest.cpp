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

}  // namespace
}  // namespace velkin
