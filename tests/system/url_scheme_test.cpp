// The velkin:// scheme entry for the user: written once into a temporary XDG_DATA_HOME, left alone
// while it matches, replaced when the program moved; the desktop's tools run only after a
// write, and a missing or failing tool or an unwritable folder never fails the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "system/xdg_url_scheme.h"
#include "test_support.h"

namespace velkin::system {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Records the tools asked for and answers a scripted result for each.
struct RecordingTools {
    std::vector<std::vector<std::string>> calls;
    std::function<Result<std::optional<int>>(const std::string&)> answer = [](const std::string&) {
        return Result<std::optional<int>>(std::optional<int>(0));
    };
    ToolRunner runner() {
        return [this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return answer(argv[0]);
        };
    }
};

TEST(UrlSchemeEntry, WrittenWhenMissingOrDifferentOnly) {
    TempDir data;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", data.path().string());
    RecordingTools tools;
    const auto entry = data / "applications/com.quorvane.velkin-desktop-app.desktop";

    EXPECT_TRUE(register_url_scheme_for_user("/opt/velkin app/velkin", tools.runner()).empty());
    EXPECT_EQ(read_file(entry),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Velkin\n"
              "Exec=\"/opt/velkin app/velkin\" %u\nTerminal=false\n"
              "MimeType=x-scheme-handler/velkin;\n");
    const std::vector<std::vector<std::string>> refresh = {
        {"update-desktop-database", (data / "applications").string()},
        {"xdg-mime", "default", "com.quorvane.velkin-desktop-app.desktop",
         "x-scheme-handler/velkin"}};
    EXPECT_EQ(tools.calls, refresh);

    // The same program again: the file and the desktop's caches stay as they are.
    struct stat before {};
    ASSERT_EQ(::stat(entry.c_str(), &before), 0);
    tools.calls.clear();
    EXPECT_TRUE(register_url_scheme_for_user("/opt/velkin app/velkin", tools.runner()).empty());
    struct stat after {};
    ASSERT_EQ(::stat(entry.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "not rewritten";
    EXPECT_TRUE(tools.calls.empty());

    // A moved program, or an entry changed by hand: replaced, and the tools run again.
    EXPECT_TRUE(register_url_scheme_for_user("/usr/bin/velkin", tools.runner()).empty());
    EXPECT_NE(read_file(entry).find("Exec=/usr/bin/velkin %u\n"), std::string::npos);
    EXPECT_EQ(tools.calls, refresh);
    write_file(entry, "[Desktop Entry]\nExec=/tmp/other %u\n");
    EXPECT_TRUE(install_url_scheme_entry(data / "applications", "/usr/bin/velkin").value());
    EXPECT_NE(read_file(entry).find("Exec=/usr/bin/velkin %u\n"), std::string::npos);
}

TEST(UrlSchemeEntry, ProblemsAreReportedNeverThrown) {
    TempDir data;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", data.path().string());

    // Missing tools are skipped silently; a failing one is reported with its exit code, and
    // the next one still runs.
    RecordingTools tools;
    tools.answer = [](const std::string& tool) -> Result<std::optional<int>> {
        if (tool == "update-desktop-database") return std::optional<int>(1);
        return std::optional<int>();
    };
    EXPECT_EQ(register_url_scheme_for_user("/usr/bin/velkin", tools.runner()),
              std::vector<std::string>{"update-desktop-database ended with exit code 1"});
    EXPECT_EQ(tools.calls.size(), 2u);

    // An applications folder that cannot be created (a file stands in its way).
    TempDir blocked;
    write_file(blocked / "applications", "not a folder");
    env.set("XDG_DATA_HOME", blocked.path().string());
    auto problems = register_url_scheme_for_user("/usr/bin/velkin", tools.runner());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("could not create"), std::string::npos) << problems[0];

    // No usable data folder at all, and a program path an Exec line cannot carry.
    env.set("XDG_DATA_HOME", std::nullopt).set("HOME", "relative");
    EXPECT_EQ(register_url_scheme_for_user("/usr/bin/velkin", tools.runner()).size(), 1u);
    EXPECT_FALSE(install_url_scheme_entry(data / "applications", "/tmp/a\nb").ok());
}

TEST(UrlSchemeEntry, TheRealRunnerSkipsToolsThatAreNotInstalled) {
    ScopedEnv env;
    TempDir bin;
    write_file(bin / "velkin-fails", "#!/bin/sh\nexit 3\n");
    ::chmod((bin / "velkin-fails").c_str(), 0755);
    env.set("PATH", bin.path().string());
    EXPECT_FALSE(run_desktop_tool({"update-desktop-database", "/x"}).value().has_value());
    EXPECT_EQ(run_desktop_tool({"velkin-fails"}).value(), std::optional<int>(3));
}

}  // namespace
}  // namespace velkin::system
