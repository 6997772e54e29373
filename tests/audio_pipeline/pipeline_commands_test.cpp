// The pipeline's commands through the dispatcher, as the interface sends them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/pipeline/recording_pipeline.h"
#include "commands/area_binders.h"
#include "commands/dispatcher.h"
#include "pipeline_test_support.h"

namespace velkin::audio::testing {
namespace {

// Binds the pipeline commands to real services, task pools and a dispatcher. XDG_DATA_HOME points
// at a temporary directory while each test runs, and any earlier value is restored afterwards. The
// binder is expected to fill services.pipeline, which the first test checks.
class PipelineCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) saved_data_home_ = old;
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        services.blocking = &blocking;
        services.events = events;
        bind_pipeline_commands(registry, services);
    }
    void TearDown() override {
        // The pipeline is dropped before the environment variable is restored.
        services.pipeline.reset();
        if (saved_data_home_)
            ::setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // The payload goes through its text form, as it arrives from a page.
    Result<Json> invoke(const std::string& name, const Json& payload = Json::object()) {
        CommandRequest request{name, Json::parse(payload.dump())};
        // Only channel id 7 resolves, to the collecting channel, which matches the "__CHANNEL__:7"
        // argument; any other id gives null.
        request.resolve_channel = [this](std::uint64_t id) -> ByteChannelPtr {
            return id == 7 ? channel : nullptr;
        };
        return invoke_blocking(dispatcher, std::move(request));
    }

    TempDir data;
    std::optional<std::string> saved_data_home_;
    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    std::shared_ptr<CollectingChannel> channel = std::make_shared<CollectingChannel>();
    TaskPool async{"async", 2};
    TaskPool blocking{"blocking", 2};
    CoreServices services;
    CommandRegistry registry;
    // Members are built in declaration order, so registry, services and the async pool already
    // exist when the dispatcher takes them.
    Dispatcher dispatcher{registry, services, async};
};

TEST_F(PipelineCommandsTest, RecordingSessionRoundTrip) {
    ASSERT_NE(services.pipeline, nullptr);
    auto started = invoke("start_recording_session", {{"sessionId", "cmd-1"}, {"startedAtMs", 5}});
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(started->is_null());
    // The session folder sits under the data home, inside an application directory and then
    // active_recordings/<id>.
    const auto dir =
        data.path() / "com.quorvane.velkin-desktop-app" / "active_recordings" / "cmd-1";
    EXPECT_TRUE(std::filesystem::exists(dir / "session.json"));

    EXPECT_TRUE(
        invoke("set_recording_session_metadata", {{"metadata", {{"title", "T"}}}})->is_null());
    EXPECT_TRUE(invoke("pause_recording_session")->is_null());
    EXPECT_TRUE(invoke("resume_recording_session")->is_null());
    // A null session id stops whichever session is active.
    EXPECT_TRUE(invoke("stop_recording_session", {{"sessionId", nullptr}})->is_null());
    auto meta = Json::parse(read_text(dir / "session.json"));
    EXPECT_EQ(meta["title"], "T");
    EXPECT_EQ(meta["recordingActive"], false);

    // An id with a path separator is refused, and the error begins with "Invalid session id".
    auto refused = invoke("start_recording_session", {{"sessionId", "../x"}, {"startedAtMs", 5}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("Invalid session id", 0), 0u);
    // After the stop, pause and resume both report that no session is active.
    EXPECT_EQ(invoke("pause_recording_session").error(), "No active recording session to pause");
    EXPECT_EQ(invoke("resume_recording_session").error(), "No active recording session to resume");
}

TEST_F(PipelineCommandsTest, SessionsSwitchTheSleepPreventionTheServicesHoldNow) {
    // A binder that runs later may put its own implementation in place.
    auto later = std::make_shared<RecordingSleepPrevention>();
    // The implementation is swapped after binding, so the start must read
    // services.sleep_prevention when the command runs.
    services.sleep_prevention = later;
    ASSERT_TRUE(invoke("start_recording_live_session", {{"startedAtMs", 1}}).ok());
    EXPECT_TRUE(later->enabled());
    ASSERT_TRUE(invoke("stop_recording_live_session").ok());
    // The replacement saw exactly one enable followed by one disable.
    EXPECT_EQ(later->calls(), (std::vector<bool>{true, false}));
}

TEST_F(PipelineCommandsTest, LiveSessions) {
    auto first = invoke("start_recording_live_session", {{"startedAtMs", 1}});
    auto second = invoke("start_recording_live_session", {{"startedAtMs", 1}});
    ASSERT_TRUE(first.ok() && second.ok());
    // Each live start takes the next generation number.
    EXPECT_EQ(second->get<std::uint64_t>(), first->get<std::uint64_t>() + 1);
    // Stopping an old generation leaves the newer one current.
    EXPECT_TRUE(invoke("stop_recording_live_session", {{"generation", *first}})->is_null());
    EXPECT_TRUE(services.pipeline->is_current_generation(second->get<std::uint64_t>()));
    // A null generation stops whatever live session remains.
    EXPECT_TRUE(invoke("stop_recording_live_session", {{"generation", nullptr}})->is_null());
    EXPECT_FALSE(services.pipeline->current_timing().has_value());
    // A negative generation is refused.
    EXPECT_FALSE(invoke("stop_recording_live_session", {{"generation", -1}}).ok());
}

TEST_F(PipelineCommandsTest, ChannelRegistration) {
    auto token = invoke("register_audio_stream_channel",
                        {{"stream", "output"}, {"channel", "__CHANNEL__:7"}});
    ASSERT_TRUE(token.ok()) << token.error();
    // Tokens are drawn from a counter starting at 1, one per accepted registration.
    EXPECT_EQ(*token, 1);
    EXPECT_EQ(*invoke("register_audio_stream_channel",
                      {{"stream", "output"}, {"channel", "__CHANNEL__:7"}}),
              2);
    // Stream names are matched exactly: "Input", "mic" and the empty string all fail, with the
    // same quoted message for register and unregister.
    for (const char* bad : {"Input", "mic", ""}) {
        auto r = invoke("register_audio_stream_channel",
                        {{"stream", bad}, {"channel", "__CHANNEL__:7"}});
        EXPECT_EQ(r.error(), std::string("Unknown audio stream '") + bad + "'");
        EXPECT_EQ(invoke("unregister_audio_stream_channel", {{"stream", bad}}).error(),
                  std::string("Unknown audio stream '") + bad + "'");
    }
    // No token was drawn for the refused registrations.
    EXPECT_EQ(*invoke("register_audio_stream_channel",
                      {{"stream", "input"}, {"channel", "__CHANNEL__:7"}}),
              3);
    // Unregistering works both with a specific token and with no token.
    EXPECT_TRUE(
        invoke("unregister_audio_stream_channel", {{"stream", "output"}, {"token", 1}})->is_null());
    EXPECT_TRUE(invoke("unregister_audio_stream_channel", {{"stream", "output"}})->is_null());
}

TEST_F(PipelineCommandsTest, MetadataArgumentErrors) {
    struct Case {
        Json metadata;
        const char* error;  // nullptr: accepted
    };
    // Non-objects are refused, and the title is checked before the user id. Null values and
    // unknown keys are accepted.
    const Case cases[] = {
        {"title", "metadata must be an object"},
        {Json::array({1}), "metadata must be an object"},
        {nullptr, "metadata must be an object"},
        {{{"title", 3}}, "metadata.title must be a string or null"},
        {{{"title", "ok"}, {"userId", true}}, "metadata.userId must be a string or null"},
        {{{"title", 3}, {"userId", true}}, "metadata.title must be a string or null"},
        {{{"title", nullptr}, {"other", 1}}, nullptr},
        {Json::object(), nullptr},
    };
    for (const auto& c : cases) {
        auto r = invoke("set_recording_session_metadata", {{"metadata", c.metadata}});
        if (c.error) {
            EXPECT_EQ(r.error(), c.error) << c.metadata.dump();
        } else {
            EXPECT_TRUE(r.ok() && r->is_null()) << c.metadata.dump();
        }
    }
}

}  // namespace
}  // namespace velkin::audio::testing
