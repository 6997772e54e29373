// Two real processes of the windowed program: the later start hands its velkin:// link to the
// first one and ends with code 0, and the first registered itself as the velkin:// handler. Needs
// an X display (the test environment's Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "program_runner.h"

namespace velkin::testing_program {
namespace {

TEST(SecondInstance, LaterStartHandsOverItsDeepLinkAndExitsZero) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    auto dir = make_temp_dir();
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (dir / "data").string()},
                                              {"XDG_CONFIG_HOME", (dir / "config").string()},
                                              {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                              {"DISPLAY", display}};
    Program first({}, env);
    ASSERT_TRUE(first.wait_for_output("[Setup] Windows titlebar colors applied", 30))
        << "the first instance finished its setup";
    // The running program registered itself for velkin:// links.
    std::ifstream entry(dir / "data/applications/com.quorvane.velkin-desktop-app.desktop");
    std::string text((std::istreambuf_iterator<char>(entry)), {});
    const auto exec = text.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find('\n', exec + 1) - 3, 4), " %u\n") << "the link is passed on";
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/velkin;\n"), std::string::npos);

    Outcome later = run({"velkin://auth?code=secret-token"}, env);
    EXPECT_EQ(later.exit_code, 0) << later.err;
    ASSERT_TRUE(
        first.wait_for_output("Forwarding deep link to existing instance: velkin://auth\n"));
    EXPECT_TRUE(first.wait_for_output(R"(Second instance detected with args: [")"));

    Outcome bare = run({}, env);
    EXPECT_EQ(bare.exit_code, 0);
    kill(first.pid(), SIGTERM);
    Outcome o = first.wait();
    EXPECT_EQ(o.out.find("secret-token"), std::string::npos)
        << "the link's query never reaches the log";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velkin::testing_program
