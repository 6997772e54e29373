// `velkin --headless` as a process: the announcement, the bridge with the real shell commands,
// the token, SIGTERM; and crash reports written at a fatal signal and sent at the next start.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <regex>
#include <thread>

#include "program_runner.h"
#include "ws_test_client.h"

namespace velkin {
namespace {

using testing_program::Program;

// A port of 0 means the line was not a valid announcement.
struct Announced {
    std::uint16_t port = 0;
    std::string token;
};

// The whole line must match: the loopback URL, a port, a 32-character lowercase hex token and the
// label main; anything else returns the default Announced with port 0.
Announced parse_announcement(const std::string& line) {
    std::smatch m;
    static const std::regex re(
        R"(^VELKIN_HEADLESS http://127\.0\.0\.1:(\d+)/\?velkinToken=([0-9a-f]{32})&velkinLabel=main$)");
    if (!std::regex_match(line, m, re)) return {};
    return {static_cast<std::uint16_t>(std::stoi(m[1])), m[2]};
}

TEST(HeadlessProgram, ServesTheBridgeToItsTokenAndStopsOnSigterm) {
    auto data = testing_program::make_temp_dir();
    // XDG_DATA_HOME points the program's data at a fresh temporary directory, and the empty
    // crash-report address keeps reporting off.
    Program p({"--headless"},
              {{"XDG_DATA_HOME", data.string()}, {"VELKIN_CRASH_REPORT_ADDRESS", ""}});
    // The announcement is the program's first line of output.
    std::string line = p.first_line();
    Announced a = parse_announcement(line);
    ASSERT_NE(a.port, 0) << "first line: " << line;

    auto page = testing_ws::http_exchange(a.port, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
    // rfind at position 0 returns 0 only when the response starts with the status line, so this is
    // a prefix check.
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_NE(page.find("text/html"), std::string::npos);

    testing_ws::Client refused;
    // A wrong token is refused with 403 before any upgrade.
    EXPECT_EQ(refused.open(a.port, "/bridge?token=0123&label=main"), "HTTP/1.1 403 Forbidden");

    testing_ws::Client client;
    // The right token, together with an Origin of the same loopback address, upgrades to a
    // WebSocket.
    ASSERT_EQ(client.open(a.port, "/bridge?token=" + a.token + "&label=main",
                          "http://127.0.0.1:" + std::to_string(a.port)),
              "HTTP/1.1 101 Switching Protocols");
    client.send_json(
        {{"kind", "invoke"}, {"id", 1}, {"cmd", "perform_haptic"}, {"args", {{"pattern", 2}}}});
    // A successful reply echoes the request id and carries a null value.
    EXPECT_EQ(client.next_json()->dump(), R"({"kind":"reply","id":1,"ok":true,"value":null})");
    client.send_json({{"kind", "invoke"},
                      {"id", 2},
                      {"cmd", "start_audio_monitoring"},
                      {"args", Json::object()}});
    EXPECT_EQ((*client.next_json())["error"], "Audio monitoring is only supported on macOS");
    client.send_json(
        {{"kind", "invoke"}, {"id", 3}, {"cmd", "plugin:fs|exists"}, {"args", Json::object()}});
    auto fs_reply = client.next_json();
    // The fs command fails without arguments, but its reply still carries the request's id.
    EXPECT_EQ((*fs_reply)["ok"], false);
    EXPECT_EQ((*fs_reply)["id"], 3);
    // Without windows there is no window facility.
    client.send_json({{"kind", "invoke"},
                      {"id", 4},
                      {"cmd", "plugin:window|start_dragging"},
                      {"args", Json::object()}});
    EXPECT_EQ((*client.next_json())["error"],
              "Command plugin:window|start_dragging not found: the window facility is not "
              "available in this build");

    ::kill(p.pid(), SIGTERM);
    // SIGTERM ends the program with exit code 0; stderr is printed if it does not.
    auto o = p.wait();
    EXPECT_EQ(o.exit_code, 0) << o.err;
    std::filesystem::remove_all(data);
}

TEST(HeadlessProgram, AFatalSignalLeavesAReportThatTheNextStartSends) {
    auto data = testing_program::make_temp_dir();
    httplib::Server reports;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> received;  // auth header, body
    // The handler runs on the server's thread while the test polls `received`, so both sides take
    // the mutex; the route capture gives the project number.
    reports.Post(R"(/api/(\d+)/store/)", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        received.emplace_back(
            req.get_header_value("X-Sentry-Auth") + " project=" + req.matches[1].str(), req.body);
        res.set_content("{}", "application/json");
    });
    // Binds to a free loopback port first, so the address can be built before the server starts
    // listening on its own thread.
    int port = reports.bind_to_any_port("127.0.0.1");
    std::thread server([&] { reports.listen_after_bind(); });
    // The end of the test expects the user part as sentry_key in the auth header and the path as
    // the project.
    std::string address =
        "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(port) +
        "/1234567890123456";
    std::map<std::string, std::string> env = {{"XDG_DATA_HOME", data.string()},
                                              {"VELKIN_CRASH_REPORT_ADDRESS", address}};
    // Reports are stored under the data home, in the app identifier's folder.
    auto report_dir = data / "com.quorvane.velkin-desktop-app" / "crash-reports";

    {
        Program crashing({"--headless"}, env);
        ASSERT_NE(parse_announcement(crashing.first_line()).port, 0);
        ::kill(crashing.pid(), SIGSEGV);
        auto o = crashing.wait();
        // The report is written at the signal, yet the process still dies of SIGSEGV rather than
        // exiting.
        EXPECT_EQ(o.signal, SIGSEGV) << "the process still dies of its signal";
    }
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(report_dir)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0]);
    Json report = Json::parse(in, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << "the report is JSON";
    EXPECT_EQ(report["release"], "velkin-desktop-app@0.3.63");
    EXPECT_EQ(report["exception"]["values"][0]["type"], "SIGSEGV");

    {
        Program next({"--headless"}, env);
        ASSERT_NE(parse_announcement(next.first_line()).port, 0);
        // Polls for up to 100 × 50 ms = 5 s until one report has arrived and the stored file is
        // gone.
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!received.empty() && !std::filesystem::exists(files[0])) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(next.pid(), SIGTERM);
        next.wait();
    }
    // Stops the server before joining its thread, so the join cannot block on listen.
    reports.stop();
    server.join();
    // Exactly one upload: the stored report is sent once and not again.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].first.find("sentry_key=0123456789abcdef0123456789abcdef"),
              std::string::npos);
    EXPECT_NE(received[0].first.find("project=1234567890123456"), std::string::npos);
    Json sent = Json::parse(received[0].second);
    EXPECT_EQ(sent["release"], "velkin-desktop-app@0.3.63");
    // The sent event carries a 32-character event id.
    EXPECT_EQ(sent["event_id"].get<std::string>().size(), 32u);
    EXPECT_FALSE(std::filesystem::exists(files[0])) << "a sent report is removed";
    std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace velkin
