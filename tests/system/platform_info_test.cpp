/*
 * Checks the Linux platform report: os_version_text takes VERSION_ID from os-release text, and the
 * get_platform_info and get_debug_info commands combine that version with the OS name, the build
 * version and the database path in JSON records whose keys keep a fixed order.
 */
#include <gtest/gtest.h>

#include "system/platform_info.h"
#include "test_support.h"

namespace velkin::system {
namespace {

// Absent text, empty text or an empty value gives "Unknown". Single or double quotes are stripped
// and backslash escapes undone. Surrounding spaces and CR are trimmed. '#' lines and keys that
// merely end in VERSION_ID are ignored, and a repeated key takes its last value.
TEST(OsVersionTest, VersionComesFromVersionIdOrIsUnknown) {
    const std::pair<std::optional<std::string>, std::string> rows[] = {
        {std::nullopt, "Unknown"},
        {"", "Unknown"},
        {"NAME=Debian\n", "Unknown"},
        {"VERSION_ID=\n", "Unknown"},
        {"VERSION_ID=\"\"\n", "Unknown"},
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12"},
        {"VERSION_ID=22.04", "22.04"},
        {"VERSION_ID='39'\n", "39"},
        {"# VERSION_ID=1\nVERSION_ID=\"2\"\n", "2"},
        {"VERSION_ID=1\nVERSION_ID=3\n", "3"},
        {"  VERSION_ID=\"15.5\"  \r\n", "15.5"},
        {"MY_VERSION_ID=9\n", "Unknown"},
        {"VERSION_ID=\"a\\\"b\"\n", "a\"b"},
    };
    for (const auto& [text, version] : rows)
        EXPECT_EQ(os_version_text(text), version) << text.value_or("<absent>");
}

// Comparing dump() output checks key order as well as values; the database path lies under
// XDG_DATA_HOME.
TEST(PlatformInfoTest, CommandsAnswerRecordsInKeyOrder) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("XDG_DATA_HOME", dir.path().string());
    testing::FakeSystem fake;
    testing::CommandHarness harness(fake.services());

    auto info = harness.invoke("get_platform_info");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->dump(),
              R"({"name":"linux","version":"12","display_name":"Debian GNU/Linux 12"})");

    auto debug = harness.invoke("get_debug_info");
    ASSERT_TRUE(debug.ok());
    EXPECT_EQ(
        debug->dump(),
        Json({{"is_development", false},
              {"platform", "linux 12"},
              {"version", "0.3.77"},
              {"db_path", (dir.path() / "com.quorvane.velkin-desktop-app" / "velkin.db").string()}})
            .dump());

    // With no os-release the version becomes "Unknown" and the display name "Linux Unknown"; with
    // neither XDG_DATA_HOME nor HOME set, db_path reads "Unknown" and the command still succeeds.
    fake.os_release = std::nullopt;
    info = harness.invoke("get_platform_info");
    EXPECT_EQ(info->dump(),
              R"({"name":"linux","version":"Unknown","display_name":"Linux Unknown"})");
    env.set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt);
    debug = harness.invoke("get_debug_info");
    ASSERT_TRUE(debug.ok());
    EXPECT_EQ((*debug)["platform"], "linux Unknown");
    EXPECT_EQ((*debug)["db_path"], "Unknown");
    EXPECT_EQ((*debug)["is_development"], false);
}

TEST(PlatformInfoTest, ApplicationVersionIsTheBuildsOwn) {
    EXPECT_EQ(make_linux_system_services().app_version, "0.3.77");
}

}  // namespace
}  // namespace velkin::system
