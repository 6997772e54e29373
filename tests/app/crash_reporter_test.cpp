// The crash-report client in a child process: an uncaught exception leaves one report with its
// message and the breadcrumbs; reporting off leaves nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "app/crash_reporter.h"
#include "common/json.h"
#include "program_runner.h"

namespace velkin::app {
namespace {

// Runs `body` in a forked child with the reporter installed; returns the child's wait status.
int in_child(const CrashReportOptions& options, void (*body)()) {
    // The reporter is installed only in the forked child, so its handlers and the abort end the
    // child alone while the parent waits.
    pid_t pid = ::fork();
    if (pid == 0) {
        CrashReporter::install(options);
        // 120 breadcrumbs go in before the body runs; the first test expects only the last 100 to
        // survive.
        for (int i = 0; i < 120; ++i) CrashReporter::add_breadcrumb("step " + std::to_string(i));
        // If the body returns, _exit(0) ends the child without running the atexit handlers and
        // static destructors it inherited from the test process.
        body();
        ::_exit(0);
    }
    // Filled by waitpid; the tests read it with WIFSIGNALED and WTERMSIG.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

std::vector<std::filesystem::path> reports_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // The error_code overload makes a missing directory give an empty list instead of throwing,
    // which the test with reporting off relies on.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
}

TEST(CrashReporter, AnUncaughtExceptionLeavesOneReportWithTheLastHundredBreadcrumbs) {
    auto dir = testing_program::make_temp_dir() / "crash-reports";
    CrashReportOptions options;
    // Setting an address turns reporting on; the second test leaves it unset to turn reporting
    // off.
    options.address = *parse_report_address("http://k@127.0.0.1:9/1");
    options.release = release_name();
    options.report_dir = dir;
    int status = in_child(options, [] {
        // An exception escaping a thread's function calls std::terminate, which aborts the child,
        // hence SIGABRT below.
        std::thread([] { throw std::runtime_error("worker lost its device"); }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    auto files = reports_in(dir);
    ASSERT_EQ(files.size(), 1u) << "the abort after the exception writes no second report";
    std::ifstream in(files[0]);
    Json report = Json::parse(in, nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["release"], "velkin-desktop-app@0.3.63");
    EXPECT_EQ(report["exception"]["values"][0]["type"], "uncaught exception");
    EXPECT_EQ(report["exception"]["values"][0]["value"], "worker lost its device");
    const Json& crumbs = report["breadcrumbs"]["values"];
    // 120 recorded minus 100 kept drops steps 0 to 19, so index 0 is "step 20" and index 99 is
    // "step 119".
    ASSERT_EQ(crumbs.size(), 100u);
    EXPECT_EQ(crumbs[0]["message"], "step 20");
    EXPECT_EQ(crumbs[99]["message"], "step 119");
    // Removes the temporary directory itself, not only the report folder inside it.
    std::filesystem::remove_all(dir.parent_path());
}

TEST(CrashReporter, WithoutAnAddressNothingIsWritten) {
    auto dir = testing_program::make_temp_dir() / "crash-reports";
    CrashReportOptions options;  // no address: reporting off
    options.report_dir = dir;
    // The signal is raised directly; with no address the report directory may never be created,
    // and reports_in then yields an empty list.
    int status = in_child(options, [] { ::raise(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(reports_in(dir).empty());
    std::filesystem::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace velkin::app
