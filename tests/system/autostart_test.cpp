/*
 * Tests XdgAutostartEntry, which keeps one desktop entry file in an autostart folder. enable
 * writes the file with the program path on the Exec line, disable deletes it, and is_enabled reads
 * it back. A Hidden=true or autostart-enabled=false key in the Desktop Entry group counts as off.
 * The file also covers quote_exec_argument, which escapes the program path for Exec. It covers the
 * set_autostart_enabled command too, which places the entry under XDG_CONFIG_HOME and reports a
 * status.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "system/xdg_autostart_entry.h"
#include "test_support.h"

namespace velkin::system {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(XdgAutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
    TempDir dir;
    XdgAutostartEntry entry(dir / "autostart", "/opt/velkin/velkin");
    // A missing file reads as disabled, not as an error.
    ASSERT_EQ(entry.is_enabled().value(), false);

    ASSERT_TRUE(entry.enable().ok());
    const auto path = dir.path() / "autostart" / "com.quorvane.velkin-desktop-app.desktop";
    EXPECT_EQ(read_file(path),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Velkin\n"
              "Exec=/opt/velkin/velkin\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(entry.is_enabled().value(), true);
    ASSERT_TRUE(entry.enable().ok());  // enabling twice keeps one entry
    // Exactly one file in the folder shows the second enable overwrote the entry rather than
    // adding one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "autostart"), fs::directory_iterator()),
              1);

    ASSERT_TRUE(entry.disable().ok());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(entry.is_enabled().value(), false);
    // Disabling an entry that is already gone still succeeds.
    EXPECT_TRUE(entry.disable().ok());  // already off
}

TEST(XdgAutostartTest, EntriesSwitchedOffByTheDesktopCountAsDisabled) {
    TempDir dir;
    XdgAutostartEntry entry(dir.path(), "/usr/bin/velkin");
    const auto path = dir.path() / kAutostartFileName;
    const std::pair<const char*, bool> rows[] = {
        {"[Desktop Entry]\nExec=velkin\n", true},
        {"[Desktop Entry]\nExec=velkin\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=velkin\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=velkin\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=velkin\n[Desktop Action x]\nHidden=true\n", true},
    };
    // Keys count only in the Desktop Entry group and may have spaces around the equals sign;
    // Hidden under a Desktop Action group leaves the entry on.
    for (const auto& [text, enabled] : rows) {
        write_file(path, text);
        EXPECT_EQ(entry.is_enabled().value(), enabled) << text;
    }
}

TEST(XdgAutostartTest, FailuresAreReportedNotHidden) {
    TempDir dir;
    // A plain file where the folder belongs makes creating the folder fail, and the error must
    // name the folder.
    write_file(dir / "autostart", "a file where the folder should be");
    XdgAutostartEntry blocked(dir / "autostart", "/usr/bin/velkin");
    auto enabled = blocked.enable();
    ASSERT_FALSE(enabled.ok());
    EXPECT_NE(enabled.error().find("autostart"), std::string::npos) << enabled.error();

    // An empty program path is refused before anything is written.
    XdgAutostartEntry unknown_program(dir / "fresh", "");
    EXPECT_FALSE(unknown_program.enable().ok());
    EXPECT_FALSE(fs::exists(dir / "fresh" / kAutostartFileName));
}

TEST(XdgAutostartTest, ExecArgumentsAreQuotedAndEscaped) {
    const std::pair<std::string, std::string> rows[] = {
        {"/usr/bin/velkin", "/usr/bin/velkin"},
        {"/opt/My Apps/velkin", "\"/opt/My Apps/velkin\""},
        {"/opt/a$b/velkin", "\"/opt/a\\\\$b/velkin\""},
        {"/opt/100%/velkin", "/opt/100%%/velkin"},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/\"q\"/v", "\"/opt/\\\\\"q\\\\\"/v\""},
    };
    // Expected forms are C++ literals, so every backslash appears doubled. A space forces double
    // quotes. Inside them, a dollar sign or quote gets two backslashes and a backslash becomes
    // four. A percent sign is doubled even without quotes, and a newline cannot be written at all.
    for (const auto& [argument, quoted] : rows) {
        auto got = quote_exec_argument(argument);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, quoted) << argument;
    }
    EXPECT_FALSE(quote_exec_argument("/opt/line\nbreak").ok());
}

TEST(XdgAutostartTest, CommandWritesTheUserEntryUnderXdgConfigHome) {
    TempDir dir;
    testing::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", dir.path().string());
    testing::FakeSystem fake;
    auto services = fake.services();
    // Only the launch-at-login facility is real; the other services stay fake.
    services.permissions.launch_at_login = make_linux_system_services().permissions.launch_at_login;
    testing::CommandHarness harness(std::move(services));

    auto on = harness.invoke("set_autostart_enabled", {{"enabled", true}});
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_EQ((*on)["status"], "granted");
    const auto path = dir.path() / "autostart" / "com.quorvane.velkin-desktop-app.desktop";
    ASSERT_TRUE(fs::exists(path));
    // The command writes the running executable, read from /proc/self/exe, as the Exec path.
    EXPECT_NE(read_file(path).find("Exec=" + fs::read_symlink("/proc/self/exe").string()),
              std::string::npos);
    auto status = harness.invoke("check_permission_status", {{"permission", "autostart"}});
    EXPECT_EQ((*status)["status"], "granted");

    auto off = harness.invoke("set_autostart_enabled", {{"enabled", false}});
    ASSERT_TRUE(off.ok());
    // Turning it off reports notdetermined rather than denied.
    EXPECT_EQ((*off)["status"], "notdetermined");
    EXPECT_FALSE(fs::exists(path));

    // A folder that cannot be created: the facility's text behind the command's own.
    write_file(dir / "blocked", "x");
    env.set("XDG_CONFIG_HOME", (dir / "blocked").string());
    auto failed = harness.invoke("set_autostart_enabled", {{"enabled", true}});
    ASSERT_FALSE(failed.ok());
    // The message must start with the command's own prefix, with the facility's text after it.
    EXPECT_EQ(failed.error().rfind("Failed to enable auto-start: ", 0), 0u) << failed.error();
}

}  // namespace
}  // namespace velkin::system
