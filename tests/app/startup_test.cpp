// Start-up of the real program: the crash-report address, the command line, `velkin invoke`.
#include <gtest/gtest.h>

#include "app/crash_reporter.h"
#include "app/startup.h"
#include "program_runner.h"

namespace velkin::app {
namespace {

using testing_program::run;

struct StartupFixture : ::testing::Test {
    std::filesystem::path data = testing_program::make_temp_dir();
    std::map<std::string, std::string> env(const std::string& address = "") {
        return {{"XDG_DATA_HOME", data.string()}, {"VELKIN_CRASH_REPORT_ADDRESS", address}};
    }
    void TearDown() override { std::filesystem::remove_all(data); }
};

TEST_F(StartupFixture, AReportAddressThatDoesNotParseEndsStartUpWith101) {
    for (const char* address : {"garbage", "https://example.com/1", "https://key@host/notanumber",
                                "ftp://key@host/1", "https://key@/1"}) {
        SCOPED_TRACE(address);
        auto o = run({"invoke", "get_automation_denied_browsers", "{}"}, env(address));
        EXPECT_EQ(o.exit_code, 101);
        EXPECT_NE(o.err.find("start-up failed: the crash report address does not parse"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.out, "");
    }
}

TEST_F(StartupFixture, InvokeRunsOneCommandThroughTheDispatcher) {
    auto ok = run({"invoke", "get_automation_denied_browsers", "{}"},
                  env("https://0123456789abcdef0123456789abcdef@reports.example/1234567890123456"));
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ok.out, "[]\n");

    auto no_args = run({"invoke", "perform_haptic"}, env());
    EXPECT_EQ(no_args.exit_code, 1);
    EXPECT_EQ(no_args.err,
              "invalid args `pattern` for command `perform_haptic`: command perform_haptic missing "
              "required key pattern\n");

    auto failing = run({"invoke", "start_meeting_detection", "{\"x\":1}"}, env());
    EXPECT_EQ(failing.exit_code, 1);
    EXPECT_EQ(failing.err, "Meeting detection is only supported on macOS\n");

    auto unknown = run({"invoke", "Perform_haptic", "{}"}, env());
    EXPECT_EQ(unknown.err, "Command Perform_haptic not found\n");

    auto bad_json = run({"invoke", "perform_haptic", "{pattern:"}, env());
    EXPECT_EQ(bad_json.exit_code, 1);
    EXPECT_NE(bad_json.err.find("not JSON"), std::string::npos);
}

TEST(CommandLine, Modes) {
    auto parse = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        static std::string self = "velkin";
        argv.push_back(self.data());
        for (auto& a : args) argv.push_back(a.data());
        return parse_command_line(static_cast<int>(argv.size()), argv.data());
    };
    EXPECT_EQ(parse({}).mode, HostMode::Windowed);
    EXPECT_EQ(parse({"velkin://open"}).rest, std::vector<std::string>{"velkin://open"});
    EXPECT_EQ(parse({"--headless"}).mode, HostMode::Headless);
    auto inv = parse({"invoke", "perform_haptic", "{\"pattern\":1}"});
    EXPECT_EQ(inv.mode, HostMode::Invoke);
    EXPECT_EQ(inv.command, "perform_haptic");
    EXPECT_EQ(inv.arguments, "{\"pattern\":1}");
    EXPECT_EQ(parse({"invoke", "x"}).arguments, "{}");
    EXPECT_FALSE(parse({"invoke"}).error.empty());
    EXPECT_FALSE(parse({"invoke", "a", "{}", "extra"}).error.empty());
    EXPECT_FALSE(parse({"--headless", "--bogus"}).error.empty());
}

TEST(ReportAddress, ParsesTheAddressForm) {
    auto a = parse_report_address(
        "https://0123456789abcdef0123456789abcdef@o123.ingest.example.io/1234567890123456");
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->public_key, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(a->host, "o123.ingest.example.io");
    EXPECT_EQ(a->project_id, "1234567890123456");
    EXPECT_EQ(a->store_url(), "https://o123.ingest.example.io/api/1234567890123456/store/");
    auto local = parse_report_address("http://k@127.0.0.1:8080/base/7");
    ASSERT_TRUE(local.ok());
    EXPECT_EQ(local->store_url(), "http://127.0.0.1:8080/base/api/7/store/");
    EXPECT_FALSE(parse_report_address("http://k:secret@host/7").ok());
    EXPECT_FALSE(parse_report_address("http://k@host:99999/7").ok());
    EXPECT_FALSE(parse_report_address("http://k@host").ok());
    EXPECT_EQ(release_name(), "velkin-desktop-app@0.3.63");
}

}  // namespace
}  // namespace velkin::app
