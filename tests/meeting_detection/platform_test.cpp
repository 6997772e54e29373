// The Linux desktop readers: /proc (real and a crafted tree) and X11 under the test X server, where
// a window this test creates must come back with its title and process id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "meeting_detection/discovery.h"
#include "platform/accessibility_tree.h"
#include "platform/fake/fake_desktop.h"
#include "platform/process_list.h"
#include "platform/window_list.h"
#include "test_support.h"
#include "x11_test_window.h"

namespace velkin::meetings {
namespace {

TEST(ProcProcessList, ListsThisProcessInPidOrder) {
    auto list = platform::make_proc_process_list();
    auto snapshot = list->snapshot();
    ASSERT_FALSE(snapshot.empty());
    for (size_t i = 1; i < snapshot.size(); ++i) EXPECT_LT(snapshot[i - 1].pid, snapshot[i].pid);
    const auto self = std::find_if(snapshot.begin(), snapshot.end(), [](const auto& p) {
        return p.pid == static_cast<std::uint32_t>(getpid());
    });
    ASSERT_NE(self, snapshot.end());
    EXPECT_EQ(self->exe, std::filesystem::read_symlink("/proc/self/exe").filename().string());
    EXPECT_EQ(self->parent_pid, static_cast<std::uint32_t>(getppid()));
}

TEST(ProcProcessList, NameFallbacksOnACraftedTree) {
    testing::TempDir root;
    auto write = [&](const std::string& rel, const std::string& text) {
        std::filesystem::create_directories((root.path() / rel).parent_path());
        std::ofstream(root.path() / rel) << text;
    };
    // Executable link present (and deleted on disk).
    write("12/stat", "12 (zoom) S 1 12 12 0");
    std::filesystem::create_symlink("/opt/zoom/zoom (deleted)", root.path() / "12/exe");
    // No link: the command line's first word.
    write("7/stat", "7 (Web Content) S 12 7 7 0");
    write("7/cmdline", std::string("/usr/lib/firefox-esr/firefox-esr\0-contentproc\0", 46));
    // Neither: the short name, even with blanks and parentheses in it.
    write("300/stat", "300 (my (odd) app) R 7 300 300 0");
    write("self/stat", "ignored");
    write("abc/stat", "ignored");

    auto snapshot = platform::make_proc_process_list(root.path())->snapshot();
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[0].pid, 7u);
    EXPECT_EQ(snapshot[0].exe, "firefox-esr");
    EXPECT_EQ(snapshot[0].parent_pid, 12u);
    EXPECT_EQ(snapshot[1].exe, "zoom");
    EXPECT_EQ(snapshot[1].parent_pid, 1u);
    EXPECT_EQ(snapshot[2].exe, "my (odd) app");
    EXPECT_EQ(snapshot[2].parent_pid, 7u);

    EXPECT_TRUE(platform::make_proc_process_list(root.path() / "missing")->snapshot().empty());
}

TEST(X11WindowList, FindsAMeetingWindowCreatedHere) {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
    const std::string title = "Standup – meet.google.com/abc-defg-hij";
    const std::string hidden_title = "Hidden – meet.google.com/zzz-zzzz-zzz";
    auto shown = testing::X11TestWindow::create(title, true);
    auto hidden = testing::X11TestWindow::create(hidden_title, false);
    ASSERT_TRUE(shown && hidden) << "X server at " << display_name << " does not answer";

    std::vector<std::string> lines;
    auto windows =
        platform::make_x11_window_list([&](std::string_view l) { lines.emplace_back(l); });
    std::vector<platform::WindowEntry> listed;
    ASSERT_TRUE(testing::eventually([&] {
        listed = windows->visible_windows();
        return std::any_of(listed.begin(), listed.end(),
                           [&](const auto& w) { return w.title == title; });
    }));
    for (const auto& w : listed) {
        EXPECT_NE(w.title, hidden_title);
        if (w.title == title) {
            EXPECT_EQ(w.pid, static_cast<std::uint32_t>(getpid()));
        }
    }
    EXPECT_TRUE(lines.empty());

    // Discovery through the X11 layer: this process poses as a browser.
    platform::fake::FakeDesktop processes;
    processes.add_process("chrome", static_cast<std::uint32_t>(getpid()));
    auto found = discover_meeting_apps(meeting_app_profiles(), std::nullopt, processes, *windows);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].platform_id, "google_meet");
    EXPECT_EQ(found[0].url, title);

    // A window that goes away is gone from the next listing.
    shown.reset();
    listed = windows->visible_windows();
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                             [&](const auto& w) { return w.title == title; }));
}

TEST(X11WindowList, WithoutADisplayItListsNothingAndSaysSoOnce) {
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    unsetenv("DISPLAY");
    std::vector<std::string> lines;
    auto windows =
        platform::make_x11_window_list([&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(windows->visible_windows().empty());
    EXPECT_TRUE(windows->visible_windows().empty());
    EXPECT_EQ(lines.size(), 1u);
    if (old) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace velkin::meetings

namespace velkin::meetings {
namespace {

TEST(AtspiAccessibilityTree, WithoutASessionBusNoProcessHasWindows) {
    // Before the first use in this process: without a bus nothing is initialised at all.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto tree = platform::make_atspi_accessibility_tree();
    EXPECT_TRUE(tree->process_windows(static_cast<std::uint32_t>(getpid())).empty());
    EXPECT_TRUE(tree->find_descendants({1, "x"}, {{"id"}, {"leave"}}).empty());
}

}  // namespace
}  // namespace velkin::meetings
