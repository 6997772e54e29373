// The compiled-in configuration and the facility table.
#include <gtest/gtest.h>

#include "app/app_context_builder.h"
#include "app/facilities.h"

namespace velkin::app {
namespace {

TEST(AppContext, MainWindowAndIdentity) {
    AppContext ctx = build_app_context(nullptr);
    EXPECT_EQ(ctx.config.product_name, "Velkin");
    EXPECT_EQ(ctx.config.version, "0.3.77");
    EXPECT_EQ(ctx.config.identifier, "com.quorvane.velkin-desktop-app");
    // ASSERT rather than EXPECT, so the checks below on the one window run only when exactly one
    // window is defined.
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    // window() looks a definition up by its label; the ASSERT_NE stops the test before a null
    // result is dereferenced.
    const WindowDefinition* main = ctx.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "");
    EXPECT_EQ(main->width, 1186);
    EXPECT_EQ(main->height, 800);
    EXPECT_EQ(main->min_width, 791);
    EXPECT_EQ(main->min_height, 800);
    // The extra parentheses keep the commas of the braced Rgba from splitting the macro's
    // arguments; all four channels are compared at once.
    EXPECT_EQ(main->background_color, (Rgba{0xF9, 0xF8, 0xF4, 0xFF}));
    EXPECT_FALSE(main->drag_drop_enabled);
    EXPECT_EQ(main->background_throttling, "disabled");
    EXPECT_EQ(main->additional_browser_args.size(), 174u);
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->use_https_scheme);
    EXPECT_FALSE(ctx.config.security.csp);
    EXPECT_TRUE(ctx.config.security.global_api_injection);
    EXPECT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
    EXPECT_EQ(ctx.package.version.patch, 77u);
    EXPECT_EQ(ctx.package.description, "Velkin - Voice Recording & Transcription App");
    EXPECT_EQ(ctx.package.package_name, "velkin-desktop-app");
    EXPECT_EQ(ctx.global_scripts.size(), 12u);

    // The expected key order updater, deep-link, sql is not alphabetical, so this checks that
    // iterating the settings object keeps the order the entries were written in.
    const Json& f = ctx.config.facility_settings;
    std::vector<std::string> keys;
    for (auto it = f.begin(); it != f.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"updater", "deep-link", "sql"}));
    // dump() gives compact text with no spaces, so a whole nested object is compared as one
    // string.
    EXPECT_EQ(f["deep-link"].dump(), R"({"desktop":{"schemes":["velkin"]}})");
    EXPECT_EQ(f["sql"].dump(), R"({"preload":["sqlite:velkin.db"]})");
    // Only the presence of the updater's keys is checked, not their values.
    EXPECT_TRUE(f["updater"].contains("endpoints"));
    EXPECT_TRUE(f["updater"].contains("pubkey"));
}

TEST(AppContext, SemanticVersions) {
    // The pre-release part follows the '-' and the build part the '+', and both are kept as text.
    auto v = parse_semantic_version("1.2.3-beta.1+build.5");
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.pre_release, "beta.1");
    EXPECT_EQ(v.build, "build.5");
    // Each bad input must throw: two parts, four parts, a leading zero, non-digits and the empty
    // string; streaming `bad` names the one that failed.
    for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "a.b.c", ""})
        EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument) << bad;
}

TEST(Facilities, TwelveInTheirOrderWithTheMigrationsOnTheDatabase) {
    FacilityRegistry registry;
    std::vector<local_store::Migration> migrations = {
        {1, "create_recordings_table", "CREATE TABLE a(x);"}, {2, "second", "CREATE TABLE b(x);"}};
    // The migrations passed here end up under the sql registration's options, keyed by the
    // database address, each with version, description and kind "up".
    register_facilities(registry, migrations);
    std::vector<std::string> names;
    for (const auto& f : registry.registrations()) names.push_back(f.name);
    // The names come out in registration order, which must be exactly these twelve.
    EXPECT_EQ(names, (std::vector<std::string>{"fs", "http", "updater", "opener", "shell",
                                               "deep-link", "process", "clipboard-manager",
                                               "dialog", "sql", "autostart", "single-instance"}));
    const Json& sql = registry.find("sql")->options["migrations"]["sqlite:velkin.db"];
    ASSERT_EQ(sql.size(), 2u);
    EXPECT_EQ(sql[0]["version"], 1);
    EXPECT_EQ(sql[0]["description"], "create_recordings_table");
    EXPECT_EQ(sql[1]["kind"], "up");
    EXPECT_EQ(registry.find("opener")->options["schemes"].dump(),
              R"(["http:","https:","mailto:","tel:"])");
}

}  // namespace
}  // namespace velkin::app
