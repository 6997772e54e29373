// The headless host's HTTP and WebSocket server in-process, with the fixture pages and a
// dispatcher of test bodies; the test plays the page.
#include <gtest/gtest.h>

#include <thread>

#include "fixture_assets.h"
#include "framework/headless/headless_server.h"
#include "ws_test_client.h"

namespace velkin {
namespace {

struct HeadlessFixture : ::testing::Test {
    EmbeddedAssetTable assets{fixture_asset_data()};
    FacilityRegistry facilities;
    BridgeHub hub{facilities};
    CommandRegistry registry;
    CoreServices services;
    TaskPool pool{"async-test", 2};
    Dispatcher dispatcher{registry, services, pool};
    MainThreadLoop main_loop;
    std::thread main_thread;
    std::thread::id sync_ran_on;
    ByteChannelPtr channel;
    std::unique_ptr<HeadlessServer> server;

    void SetUp() override {
        registry.bind("get_automation_denied_browsers",
                      [this](const CommandArgs&, CommandContext&) -> Result<Json> {
                          sync_ran_on = std::this_thread::get_id();
                          return Json::array();
                      });
        registry.bind("register_audio_stream_channel",
                      [this](const CommandArgs& a, CommandContext&) -> Result<Json> {
                          channel = a.channel("channel");
                          return Json(5);
                      });
        registry.bind("check_zoom_mute_state",
                      [](const CommandArgs&, CommandContext& ctx) -> Result<Json> {
                          return Json(ctx.window_label);
                      });
        hub.set_dispatcher(&dispatcher);
        server = std::make_unique<HeadlessServer>(assets, hub, main_loop);
        ASSERT_TRUE(server->start().ok());
        main_thread = std::thread([this] { main_loop.run(); });
    }
    void TearDown() override {
        server->stop();
        main_loop.stop();
        main_thread.join();
    }
    std::string bridge_target(const std::string& label = "main") {
        return "/bridge?token=" + server->token() + "&label=" + label;
    }
};

TEST_F(HeadlessFixture, AnnouncesAndServesPagesWithTheirTypes) {
    EXPECT_EQ(server->announcement(),
              "VELKIN_HEADLESS http://127.0.0.1:" + std::to_string(server->port()) +
                  "/?velkinToken=" + server->token() + "&velkinLabel=main");
    EXPECT_EQ(server->token().size(), 32u);
    using testing_ws::http_exchange;
    auto page =
        http_exchange(server->port(), "GET /?velkinToken=x HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    EXPECT_NE(page.find(read_fixture_file("index.html")), std::string::npos);
    auto script =
        http_exchange(server->port(), "GET /assets/lib.mjs HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(script.find("Content-Type: text/javascript"), std::string::npos) << script;
    auto deep =
        http_exchange(server->port(), "GET /app/settings HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(deep.find(read_fixture_file("index.html")), std::string::npos);
    auto post = http_exchange(server->port(), "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(post.rfind("HTTP/1.1 405", 0), 0u);
    // Two requests on one kept-alive connection.
    auto both = http_exchange(
        server->port(),
        "GET /overlay.html HTTP/1.1\r\n\r\nGET /docs HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(both.find("overlay"), std::string::npos);
    EXPECT_NE(both.find("docs"), std::string::npos);
}

TEST_F(HeadlessFixture, RefusesTheBridgeWithoutTheTokenOrFromAnotherOrigin) {
    testing_ws::Client no_token, wrong_token, foreign, own_origin;
    EXPECT_EQ(no_token.open(server->port(), "/bridge?label=main"), "HTTP/1.1 403 Forbidden");
    std::string bad = server->token();
    bad[0] = bad[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(wrong_token.open(server->port(), "/bridge?token=" + bad + "&label=main"),
              "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(foreign.open(server->port(), bridge_target(), "http://evil.example"),
              "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(own_origin.open(server->port(), bridge_target(), server->origin()),
              "HTTP/1.1 101 Switching Protocols");
    EXPECT_NE(own_origin.head().find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
              std::string::npos);
}

TEST_F(HeadlessFixture, InvokeReplyEventAndChannelBytesOverTheWebSocket) {
    testing_ws::Client page, overlay;
    ASSERT_EQ(page.open(server->port(), bridge_target("main")), "HTTP/1.1 101 Switching Protocols");
    ASSERT_EQ(overlay.open(server->port(), bridge_target("overlay")),
              "HTTP/1.1 101 Switching Protocols");

    page.send_json({{"kind", "invoke"},
                    {"id", 1},
                    {"cmd", "get_automation_denied_browsers"},
                    {"args", Json::object()}});
    auto reply = page.next_json();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"kind":"reply","id":1,"ok":true,"value":[]})");
    EXPECT_EQ(sync_ran_on, main_thread.get_id()) << "synchronous commands run on the main thread";

    overlay.send_json({{"kind", "invoke"}, {"id", 9}, {"cmd", "check_zoom_mute_state"}});
    EXPECT_EQ((*overlay.next_json())["value"], "overlay");

    page.send_json({{"kind", "invoke"}, {"id", 2}, {"cmd", "nope"}, {"args", Json::object()}});
    EXPECT_EQ((*page.next_json())["error"], "Command nope not found");

    // Events: from the core to listeners, and from one page to another by label. A fragmented
    // text message is put together again.
    page.send_json({{"kind", "listen"}, {"event", "core-news"}});
    overlay.send_json({{"kind", "listen"}, {"event", "card"}});
    std::string emit =
        Json{{"kind", "emit"}, {"event", "card"}, {"payload", {{"a", 1}}}, {"target", "overlay"}}
            .dump();
    std::string part1 = ws::encode_client_frame(ws::Opcode::Text, emit.substr(0, 10), 1);
    part1[0] = static_cast<char>(part1[0] & 0x7F);  // not final
    std::string part2 = ws::encode_client_frame(ws::Opcode::Continuation, emit.substr(10), 2);
    page.send_raw(part1 + part2);
    auto card = overlay.next_json();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->dump(), R"({"kind":"event","event":"card","payload":{"a":1}})");

    // Wait until the listen is in (messages are handled in order on the main thread).
    page.send_json({{"kind", "invoke"}, {"id", 3}, {"cmd", "get_automation_denied_browsers"}});
    ASSERT_EQ((*page.next_json())["id"], 3);
    hub.emit("core-news", Json{{"n", 7}});
    EXPECT_EQ(page.next_json()->dump(),
              R"({"kind":"event","event":"core-news","payload":{"n":7}})");

    // A channel: bytes from a core thread arrive as binary frames with the channel id first.
    page.send_json({{"kind", "channel-open"}, {"channel", 300}});
    page.send_json({{"kind", "invoke"},
                    {"id", 4},
                    {"cmd", "register_audio_stream_channel"},
                    {"args", {{"stream", "input"}, {"channel", "__CHANNEL__:300"}}}});
    ASSERT_EQ((*page.next_json())["value"], 5);
    ASSERT_TRUE(channel);
    std::thread([&] {
        std::uint8_t frame[] = {0x80, 0x3E, 0, 0, 0, 0, 0, 0, 1, 2};
        EXPECT_TRUE(channel->send(frame));
    }).join();
    hub.emit("core-news", Json{{"n", 8}});  // something to read after the bytes
    EXPECT_EQ((*page.next_json())["payload"]["n"], 8);
    ASSERT_EQ(page.binary.size(), 1u);
    std::string expected("\x2c\x01\0\0\0\0\0\0\x80\x3e\0\0\0\0\0\0\x01\x02", 18);
    EXPECT_EQ(page.binary[0], expected);
}

TEST_F(HeadlessFixture, ClosingThePageDisconnectsItsChannels) {
    {
        testing_ws::Client page;
        ASSERT_EQ(page.open(server->port(), bridge_target()), "HTTP/1.1 101 Switching Protocols");
        page.send_json({{"kind", "channel-open"}, {"channel", 1}});
        page.send_json({{"kind", "invoke"},
                        {"id", 1},
                        {"cmd", "register_audio_stream_channel"},
                        {"args", {{"stream", "output"}, {"channel", "__CHANNEL__:1"}}}});
        ASSERT_TRUE(page.next_json());
    }
    ASSERT_TRUE(channel);
    std::uint8_t b = 0;
    for (int i = 0; i < 100 && channel->send({&b, 1}); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(channel->send({&b, 1}));
    EXPECT_TRUE(hub.connected_labels().empty());
}

}  // namespace
}  // namespace velkin
