// The recording watchdog's decision, pass by pass, on a hand-driven clock.
#include <gtest/gtest.h>

#include "audio/audio_interfaces.h"
#include "audio/pipeline/pipeline_hooks.h"
#include "audio/pipeline/recording_watchdog.h"
#include "pipeline_fixture.h"

namespace velkin::audio::testing {
namespace {

// Records each stop request in call order, so tests can check that system audio is stopped before
// the microphone.
class FakeCapture final : public CaptureControl {
  public:
    void stop_system_audio_capture() override { calls.push_back("system"); }
    void stop_microphone_capture() override { calls.push_back("mic"); }
    std::vector<std::string> calls;
};

// Binds the watchdog's services to the fixture's clock, sleep prevention, fake capture and
// pipeline.
class WatchdogTest : public PipelineTest {
  protected:
    void SetUp() override {
        PipelineTest::SetUp();
        services.clock = &clock;
        services.sleep_prevention = sleep;
        services.capture = capture;
        // The no-op deleter makes this shared_ptr non-owning. The fixture's own pointer still owns
        // and destroys the pipeline.
        services.pipeline = std::shared_ptr<RecordingPipeline>(pipeline.get(), [](auto*) {});
    }
    // Arms the watchdog with a heartbeat at the current wall time. It also turns sleep prevention
    // on, so a firing can be seen turning it off.
    void heartbeat() {
        services.heartbeat->last_renderer_heartbeat_ms = clock.wall_ms();
        services.heartbeat->watchdog_armed = true;
        services.heartbeat->system_sleeping = false;
        sleep->enable_sleep_prevention();
    }
    // Runs a single watchdog check and keeps its stderr in last_stderr for exact message checks.
    bool pass() {
        ::testing::internal::CaptureStderr();
        bool fired = watchdog.check_once();
        last_stderr = ::testing::internal::GetCapturedStderr();
        return fired;
    }

    CoreServices services;
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    // services is declared before watchdog, so it is built first. SetUp fills its fields only
    // after the watchdog already exists.
    RecordingWatchdog watchdog{services};
    std::string last_stderr;
};

// At exactly 30000 ms the check stays quiet, and at 30001 it fires. Firing stops system audio,
// then the microphone, turns sleep prevention off, disarms, and zeroes the heartbeat.
TEST_F(WatchdogTest, FiresOnlyPastThirtySecondsOfSilence) {
    heartbeat();
    EXPECT_FALSE(pass());
    clock.advance(30000);
    EXPECT_FALSE(pass());
    EXPECT_TRUE(capture->calls.empty());
    clock.advance(1);
    EXPECT_TRUE(pass());
    EXPECT_EQ(last_stderr,
              "[RecordingWatchdog] Renderer heartbeat timed out after 30001ms; destroying native "
              "capture\n");
    EXPECT_EQ(capture->calls, (std::vector<std::string>{"system", "mic"}));
    EXPECT_FALSE(sleep->enabled());
    EXPECT_FALSE(services.heartbeat->watchdog_armed);
    EXPECT_EQ(services.heartbeat->last_renderer_heartbeat_ms, 0);
    // Once per arming.
    clock.advance(60000);
    EXPECT_FALSE(pass());
    EXPECT_EQ(capture->calls.size(), 2u);
}

TEST_F(WatchdogTest, NoDecisionWithoutArmingHeartbeatOrWhileTheSystemSleeps) {
    struct Case {
        const char* name;
        bool armed;
        bool with_heartbeat;
        bool sleeping;
    };
    const Case cases[] = {
        {"not armed", false, true, false},
        {"armed without a heartbeat", true, false, false},
        {"system sleeping", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A heartbeat time of 0 stands for no heartbeat at all.
        services.heartbeat->last_renderer_heartbeat_ms = c.with_heartbeat ? clock.wall_ms() : 0;
        services.heartbeat->watchdog_armed = c.armed;
        services.heartbeat->system_sleeping = c.sleeping;
        // Each case must stay quiet both at once and after an hour, and no capture may be stopped.
        EXPECT_FALSE(pass());
        clock.advance(3'600'000);
        EXPECT_FALSE(pass());
        EXPECT_TRUE(capture->calls.empty());
    }
}

TEST_F(WatchdogTest, WakingRestartsTheThirtySeconds) {
    heartbeat();
    EXPECT_FALSE(pass());
    services.heartbeat->system_sleeping = true;
    clock.advance(3'600'000);
    EXPECT_FALSE(pass());
    // Resume while armed: the shell clears the flag and stamps the heartbeat with the wake time.
    services.heartbeat->system_sleeping = false;
    services.heartbeat->last_renderer_heartbeat_ms = clock.wall_ms();
    // From the wake-time heartbeat, 30000 ms stays quiet and 32000 ms fires.
    EXPECT_FALSE(pass());
    clock.advance(30000);
    EXPECT_FALSE(pass());
    clock.advance(2000);
    EXPECT_TRUE(pass());
}

// Elapsed silence is measured apart from the wall clock. 2000 plus 26000 ms is quiet despite the
// hour's jump, and a further 4000 fires with 32000 in the message.
TEST_F(WatchdogTest, WallClockStepsNeitherFireItNorHoldItBack) {
    heartbeat();
    EXPECT_FALSE(pass());
    clock.advance(2000);
    clock.set_wall(clock.wall_ms() + 3'600'000);  // forward an hour: the heartbeat looks ancient
    EXPECT_FALSE(pass());
    clock.advance(26000);
    EXPECT_FALSE(pass());
    EXPECT_TRUE(capture->calls.empty());
    clock.advance(4000);  // 32 s of real silence
    EXPECT_TRUE(pass());
    EXPECT_NE(last_stderr.find("timed out after 32000ms"), std::string::npos) << last_stderr;

    heartbeat();
    EXPECT_FALSE(pass());
    clock.set_wall(clock.wall_ms() - 3'600'000);  // back an hour: the heartbeat lies ahead
    // After the wall clock steps back an hour, 30001 ms of real time still fires.
    clock.advance(30001);
    EXPECT_TRUE(pass());
}

// Firing writes out the 1000 pending bytes, but the session stays active with its timing until an
// explicit stop.
TEST_F(WatchdogTest, FiringFlushesTheOpenSessionAndLeavesItOpen) {
    ASSERT_TRUE(pipeline->start_session("watched", 1).ok());
    push(AudioStream::Input, 1000);  // pending, below the threshold
    heartbeat();
    EXPECT_FALSE(pass());
    clock.advance(31000);
    EXPECT_TRUE(pass());
    EXPECT_EQ(std::filesystem::file_size(folder("watched") / "input.pcm"), 1000u);
    EXPECT_EQ(pipeline->active_session_id(), "watched");
    EXPECT_TRUE(pipeline->current_timing().has_value());
    ASSERT_TRUE(pipeline->stop_session("watched").ok());
}

TEST_F(WatchdogTest, ShellHooksWorkBeforeAndAfterBinding) {
    // With empty services both hooks do nothing. With bound services they stop both captures in
    // order and flush the 500 pending output bytes.
    CoreServices empty;
    stop_all_capture(empty);  // nothing bound yet: no-ops
    flush_active_session(empty);
    stop_all_capture(services);
    EXPECT_EQ(capture->calls, (std::vector<std::string>{"system", "mic"}));
    ASSERT_TRUE(pipeline->start_session("hook", 1).ok());
    push(AudioStream::Output, 500);
    flush_active_session(services);
    EXPECT_EQ(std::filesystem::file_size(folder("hook") / "output.pcm"), 500u);
}

}  // namespace
}  // namespace velkin::audio::testing
