// The bridge hub with a recording transport: replies, events, channels, facilities.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/bridge_hub.h"

namespace velkin {
namespace {

// Replies and events may arrive from the task pool's threads, so every access goes through the
// mutex. Each text message is parsed as JSON, which is how the tests read its fields.
class RecordingTransport final : public BridgeTransport {
  public:
    // Wakes any `wait_for` caller.
    void send_text(std::string message) override {
        std::lock_guard lock(mutex_);
        texts_.push_back(Json::parse(message));
        cv_.notify_all();
    }
    // Keeps a copy of each frame and wakes no waiter, so tests read `bytes()` only after the
    // writers have finished.
    void send_channel(std::uint64_t channel, std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex_);
        bytes_.emplace_back(channel, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    std::vector<Json> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Waits for `count` messages in all.
    std::vector<Json> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Waits at most five seconds and returns whatever has arrived, so callers must still check
        // the count.
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return texts_.size() >= count; });
        return texts_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Json> texts_;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> bytes_;
};

// "echo" answers twice, and only the first answer may reach the page. "stream" reports whether
// channel 42 of the calling page could be written. Any other command never answers.
class DroppingFacility final : public Facility {
  public:
    void invoke(const std::string& command, const Json&, const std::string& label,
                CommandReply reply, ChannelResolver channels) override {
        if (command == "echo") {
            reply(Json(label));
            reply(Json("second reply is dropped"));
        }
        if (command == "stream") {  // writes one byte to the calling page's channel 42
            // The resolver may be absent, and it gives null for a channel the page has not opened.
            auto channel = channels ? channels(42) : nullptr;
            const std::uint8_t b = 9;
            reply(Json(channel != nullptr && channel->send({&b, 1})));
        }
        // any other command: the reply handle is dropped unanswered
    }
};

// `hub` consults `facilities` for plugin commands and reaches the bound commands through
// `dispatcher`, which runs them on the two-thread pool.
struct HubFixture : ::testing::Test {
    FacilityRegistry facilities;
    BridgeHub hub{facilities};
    CommandRegistry registry;
    CoreServices services;
    TaskPool pool{"async-test", 2};
    Dispatcher dispatcher{registry, services, pool};
    // Holds the channel from the most recent `register_audio_stream_channel` call, so a test can
    // write to it directly.
    ByteChannelPtr captured;

    void SetUp() override {
        registry.bind(
            "get_automation_denied_browsers",
            [](const CommandArgs&, CommandContext&) -> Result<Json> { return Json::array(); });
        registry.bind("check_zoom_mute_state",
                      [](const CommandArgs&, CommandContext& ctx) -> Result<Json> {
                          // Replies with the window label the hub gave the caller.
                          return Json(ctx.window_label);
                      });
        registry.bind("register_audio_stream_channel",
                      [this](const CommandArgs& args, CommandContext&) -> Result<Json> {
                          // The channel argument is resolved against the calling page's open
                          // channels.
                          captured = args.channel("channel");
                          return Json(1);
                      });
        // The hub needs the dispatcher before any invoke is received.
        hub.set_dispatcher(&dispatcher);
        // "fs" is registered without an implementation, while "clipboard" is backed by the
        // dropping facility.
        facilities.register_facility("fs", Json::object());
        facilities.register_facility("clipboard", Json::object(),
                                     std::make_shared<DroppingFacility>());
    }

    static std::string invoke(int id, const std::string& cmd, Json args = Json::object()) {
        return Json{{"kind", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump();
    }
};

// Ten messages are sent but only eight may be answered, because the message without an id and the
// non-JSON text have nothing to reply to.
TEST_F(HubFixture, EveryInvokeGetsExactlyOneReply) {
    auto page = std::make_shared<RecordingTransport>();
    auto id = hub.connect("overlay", page);
    hub.receive(id, invoke(1, "get_automation_denied_browsers"));
    hub.receive(id, invoke(2, "check_zoom_mute_state"));
    hub.receive(id, invoke(3, "Get_automation_denied_browsers"));
    hub.receive(id, invoke(4, "plugin:fs|read_text_file"));
    hub.receive(id, invoke(5, "plugin:clipboard|echo"));
    hub.receive(id, invoke(6, "plugin:clipboard|forget"));
    hub.receive(id, invoke(7, "plugin:nothing"));
    hub.receive(id, R"({"kind":"invoke","id":8})");
    hub.receive(id, R"({"kind":"invoke","cmd":"x"})");  // no id: nothing to reply to
    hub.receive(id, "not json");

    // After eight replies arrive, the test waits a little longer and reads again, so that a late
    // extra reply, such as echo's second one, would be caught.
    auto texts = page->wait_for(8);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    texts = page->texts();
    ASSERT_EQ(texts.size(), 8u);
    std::map<int, Json> by_id;
    for (const auto& t : texts) {
        EXPECT_EQ(t["kind"], "reply");
        // `emplace` fails on an id already seen, which catches a second reply.
        EXPECT_TRUE(by_id.emplace(t["id"].get<int>(), t).second) << "two replies for " << t["id"];
    }
    EXPECT_EQ(by_id[1].dump(), R"({"kind":"reply","id":1,"ok":true,"value":[]})");
    EXPECT_EQ(by_id[2]["value"], "overlay");
    // Command names are matched with case, so the capitalised name is not found.
    EXPECT_EQ(by_id[3]["error"], "Command Get_automation_denied_browsers not found");
    EXPECT_EQ(by_id[4]["ok"], false);
    EXPECT_EQ(by_id[4]["error"],
              "Command plugin:fs|read_text_file not found: the fs facility is not available in "
              "this build");
    EXPECT_EQ(by_id[5]["value"], "overlay");
    // A facility that drops its reply handle still produces one error reply.
    EXPECT_EQ(by_id[6]["error"], "the command ended without a reply");
    EXPECT_EQ(by_id[7]["error"], "Command plugin:nothing not found");
    EXPECT_EQ(by_id[8]["error"], "invoke message without a command name");
}

// Trace: n1 reaches both pages. n2 is sent only to the overlay. "other" has no page listener. n3
// comes from main and targets the overlay. n4 has a null target, so it reaches both. After the
// overlay unlistens, n5 reaches only main. The core listener hears all five tick events, and for
// the two emitted by pages it is told which page sent them.
TEST_F(HubFixture, EventsReachListeningPagesByLabel) {
    auto main_page = std::make_shared<RecordingTransport>();
    auto overlay = std::make_shared<RecordingTransport>();
    auto m = hub.connect("main", main_page);
    auto o = hub.connect("overlay", overlay);
    hub.receive(m, R"({"kind":"listen","event":"tick"})");
    hub.receive(o, R"({"kind":"listen","event":"tick"})");
    std::vector<std::pair<std::string, Json>> core_heard;
    hub.listen("tick",
               [&](const std::string& from, const Json& p) { core_heard.emplace_back(from, p); });

    hub.emit("tick", Json{{"n", 1}});
    hub.emit_to("overlay", "tick", Json{{"n", 2}});
    hub.emit("other", Json(nullptr));
    hub.receive(m, R"({"kind":"emit","event":"tick","payload":{"n":3},"target":"overlay"})");
    hub.receive(o, R"({"kind":"emit","event":"tick","payload":{"n":4},"target":null})");
    hub.receive(o, R"({"kind":"unlisten","event":"tick"})");
    hub.emit("tick", Json{{"n", 5}});

    auto payloads = [](const std::vector<Json>& msgs) {
        std::vector<int> out;
        for (const auto& m : msgs) {
            EXPECT_EQ(m["kind"], "event");
            EXPECT_EQ(m["event"], "tick");
            out.push_back(m["payload"]["n"].get<int>());
        }
        return out;
    };
    EXPECT_EQ(payloads(main_page->texts()), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(payloads(overlay->texts()), (std::vector<int>{1, 2, 3, 4}));
    ASSERT_EQ(core_heard.size(), 5u);
    EXPECT_EQ(core_heard[2].first, "main");
    EXPECT_EQ(core_heard[3].first, "overlay");

    // A disconnected page receives nothing more.
    hub.disconnect(m);
    hub.emit("tick", Json{{"n", 6}});
    EXPECT_EQ(main_page->texts().size(), 3u);
}

TEST_F(HubFixture, ChannelsCarryBytesFromAnyThreadUntilClosed) {
    auto page = std::make_shared<RecordingTransport>();
    auto id = hub.connect("main", page);
    // The page must open the channel before a command can resolve "__CHANNEL__:42" against it.
    hub.receive(id, R"({"kind":"channel-open","channel":42})");
    hub.receive(id, invoke(1, "register_audio_stream_channel",
                           {{"stream", "input"}, {"channel", "__CHANNEL__:42"}}));
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->id(), 42u);

    std::vector<std::thread> writers;
    // Four threads each send 25 frames. All 100 sends must succeed and arrive as whole three-byte
    // frames on channel 42.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::uint8_t frame[3] = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i),
                                         9};
                EXPECT_TRUE(captured->send(frame));
            }
        });
    for (auto& w : writers) w.join();
    auto bytes = page->bytes();
    ASSERT_EQ(bytes.size(), 100u);
    for (const auto& [channel, data] : bytes) {
        EXPECT_EQ(channel, 42u);
        EXPECT_EQ(data.size(), 3u);
    }

    // A channel of another window is not resolvable.
    auto other = std::make_shared<RecordingTransport>();
    auto other_id = hub.connect("overlay", other);
    // The overlay never opened channel 42, so resolving it for this page fails as an argument
    // error.
    hub.receive(other_id, invoke(2, "register_audio_stream_channel",
                                 {{"stream", "input"}, {"channel", "__CHANNEL__:42"}}));
    EXPECT_EQ(other->texts().at(0)["error"],
              "invalid args `channel` for command `register_audio_stream_channel`: channel 42 "
              "is not open in this window");

    // Facilities reach the calling page's channels the same way, and only that page's.
    hub.receive(id, invoke(4, "plugin:clipboard|stream"));
    hub.receive(other_id, invoke(5, "plugin:clipboard|stream"));
    // The main page's second text is the reply to id 4, and its frame brings the byte count to
    // 101. The overlay's second text is the reply to id 5, which is false.
    EXPECT_EQ(page->wait_for(2).at(1)["value"], true);
    EXPECT_EQ(other->wait_for(2).at(1)["value"], false);
    EXPECT_EQ(page->bytes().size(), 101u);

    // Closing the channel makes later sends through the held pointer fail.
    hub.receive(id, R"({"kind":"channel-close","channel":42})");
    std::uint8_t b = 1;
    EXPECT_FALSE(captured->send({&b, 1}));

    // `captured` is replaced by the newly opened channel 43, which works until its page
    // disconnects.
    hub.receive(id, R"({"kind":"channel-open","channel":43})");
    hub.receive(id, invoke(3, "register_audio_stream_channel",
                           {{"stream", "input"}, {"channel", "__CHANNEL__:43"}}));
    EXPECT_TRUE(captured->send({&b, 1}));
    hub.disconnect(id);
    EXPECT_FALSE(captured->send({&b, 1})) << "a channel dies with its page";
}

// The handler blocks on a pool thread until released. The page is disconnected first, so the late
// result must not reach its transport.
TEST_F(HubFixture, RepliesAfterThePageIsGoneAreDropped) {
    auto page = std::make_shared<RecordingTransport>();
    auto id = hub.connect("main", page);
    std::promise<void> release;
    auto gate = release.get_future().share();
    registry.bind("get_debug_info", [gate](const CommandArgs&, CommandContext&) -> Result<Json> {
        gate.wait();
        return Json("late");
    });
    hub.receive(id, invoke(1, "get_debug_info"));
    hub.disconnect(id);
    release.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(page->texts().empty());
}

}  // namespace
}  // namespace velkin
