// System-audio capture against the scripted backend: device ids, the capture loop's packets,
// silence notices, quick failures, stopping, and starts that time out.
#include <gtest/gtest.h>

#include "audio/capture/system_audio_capture.h"
#include "capture_test_support.h"
#include "platform/fake/fake_audio_backend.h"

namespace velkin::audio {
namespace {

using platform::fake::FakeAudioBackend;
using platform::fake::Gate;
using platform::fake::LoopbackScript;
using platform::fake::LoopbackStep;
using testing::eventually;
using testing::LogRecorder;
using testing::RecordingSink;

class SystemCaptureTest : public ::testing::Test {
  protected:
    SystemCaptureTest() { backend->output_endpoints = {{"Speakers"}, {"Headphones"}, {"HDMI"}}; }
    // The timings argument only matters on the first call, which builds the capture; later calls
    // return the same object and ignore it. That is why StartThatTimesOutLeavesNoCaptureBehind can
    // call capture() without timings after passing them once.
    SystemAudioCapture& capture(SystemCaptureTimings timings = {}) {
        if (!capture_) {
            capture_ =
                std::make_unique<SystemAudioCapture>(backend, sink, clock, log.log(), timings);
        }
        return *capture_;
    }
    // Waits until the capture thread has used up its script and sits in a wait for more audio.
    void wait_idle(std::size_t feed, std::size_t script_steps) {
        // The predicate is true only once feed number `feed` exists and has waited more times than
        // the script has steps, so every scripted step has been used and the thread has entered
        // one more wait. Feeds are numbered by open order, so a count of opens taken before a
        // start names that start's feed.
        ASSERT_TRUE(eventually([&] {
            auto f = backend->loopback(feed);
            return f && f->waits() > script_steps;
        }));
    }

    // Members are destroyed in reverse order, so capture_, declared last, goes first while the
    // clock, backend, sink and log it was given still exist.
    ManualClock clock;
    // The backend reads this clock, so time-outs and failures with a duration move the time the
    // capture sees without any real waiting.
    std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>(&clock);
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    LogRecorder log;
    std::unique_ptr<SystemAudioCapture> capture_;
};

TEST_F(SystemCaptureTest, OutputDeviceIdsParseOrFailBeforeAnyThread) {
    // Eight endpoints make index 7 real, so every id that parses also reaches an actual open.
    backend->output_endpoints.resize(8, {"Line out"});
    struct Case {
        std::string id;
        std::optional<std::uint32_t> index;  // none: "Invalid device ID"
    };
    // Leading zeros and a single plus sign are accepted. An empty number, a minus sign, trailing
    // letters, a space, a double plus, a capitalised prefix, 2^64 and a microphone prefix all fail
    // with "Invalid device ID".
    const Case cases[] = {
        {"windows_output_0", 0u},
        {"windows_output_007", 7u},
        {"windows_output_+2", 2u},
        {"windows_output_", std::nullopt},
        {"windows_output_-1", std::nullopt},
        {"windows_output_1a", std::nullopt},
        {"windows_output_ 1", std::nullopt},
        {"windows_output_++1", std::nullopt},
        {"Windows_output_1", std::nullopt},
        {"windows_output_18446744073709551616", std::nullopt},  // 2^64
        {"windows_mic_0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The open count is taken before the start, so a rejected id is shown to have opened
        // nothing.
        std::size_t opens = backend->open_loopback_count();
        Status st = capture().start_output_device_capture(c.id);
        if (!c.index) {
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.error(), "Invalid device ID");
            EXPECT_EQ(backend->open_loopback_count(), opens);
            continue;
        }
        ASSERT_TRUE(st.ok()) << st.error();
        // The opened index is the parsed number: "windows_output_007" opens endpoint 7.
        EXPECT_EQ(backend->loopback_opens().back(), c.index);
        EXPECT_TRUE(log.has("[windows audio] Capture started successfully for device " + c.id +
                                " (output: 16000 Hz)",
                            false));
        // A stop is needed before the next case, or its start would be refused as already
        // capturing.
        capture().stop_system_audio_capture();
    }
}

TEST_F(SystemCaptureTest, IndexesThatTheDeviceListCannotServeFailInTheSetUp) {
    // 4294967296 is 2^32, one past the largest 32-bit value. It gets past the id check but fails
    // the conversion during set-up, still before any loopback is opened.
    Status big = capture().start_output_device_capture("windows_output_4294967296");
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(),
              "Audio initialization failed: out of range integral type conversion attempted");
    EXPECT_EQ(backend->open_loopback_count(), 0u);

    // Only three endpoints exist, so index 3 parses but finds no endpoint.
    Status past_end = capture().start_output_device_capture("windows_output_3");
    ASSERT_FALSE(past_end.ok());
    EXPECT_EQ(past_end.error(), "Audio initialization failed: No such entity");
    EXPECT_FALSE(capture().is_capturing());
    EXPECT_TRUE(log.has("[windows audio] Failed to initialize capture: No such entity", true));

    // The backend's open error is passed through behind the "Audio initialization failed: "
    // prefix, both in the status and in the log.
    backend->queue_loopback({.open_error = "PulseAudio returned an error: Connection refused"});
    Status refused = capture().start_capture_all();
    EXPECT_EQ(refused.error(),
              "Audio initialization failed: PulseAudio returned an error: Connection refused");
    EXPECT_TRUE(
        log.has("[windows audio] Audio initialization failed: PulseAudio returned an error: "
                "Connection refused",
                true));
}

// The busy check comes before id parsing, so "nonsense" gets "Already capturing audio" rather than
// "Invalid device ID", and only the first start opened a feed.
TEST_F(SystemCaptureTest, BusyCaptureRefusesEveryStartEvenWithAnInvalidId) {
    ASSERT_TRUE(capture().start_capture_all().ok());
    EXPECT_EQ(capture().start_capture_all().error(), "Already capturing audio");
    EXPECT_EQ(log.count("[windows audio] Already capturing audio, returning early"), 1u);
    EXPECT_EQ(capture().start_output_device_capture("nonsense").error(), "Already capturing audio");
    EXPECT_EQ(backend->open_loopback_count(), 1u);
}

TEST_F(SystemCaptureTest, PacketsArePushedAsOutputWithTheStartGeneration) {
    // The generation is read at start: it is 42 here, changes to 43 after the start, and the push
    // still carries 42.
    sink->generation = 42;
    std::vector<float> packet(160, 0.5f);
    // The script is a 160-sample packet, then an empty packet, then a read failure. wait_idle(0,
    // 3) returns after all three have been used.
    backend->queue_loopback({.steps = {LoopbackStep::packet(packet), LoopbackStep::packet({}),
                                       LoopbackStep::read_failure("device lost")}});
    ASSERT_TRUE(capture().start_capture_all().ok());
    sink->generation = 43;  // a later session does not retag this capture
    wait_idle(0, 3);
    capture().stop_system_audio_capture();

    auto pushes = sink->pushes();
    ASSERT_EQ(pushes.size(), 1u);  // the empty packet pushes nothing
    EXPECT_EQ(pushes[0].stream, AudioStream::Output);
    // 160 float samples become 160 16-bit values, which is 320 bytes. Each 0.5 truncates to 16383.
    EXPECT_EQ(pushes[0].bytes.size(), 320u);
    EXPECT_EQ(pushes[0].sample_rate, 16000u);
    EXPECT_EQ(pushes[0].generation, 42u);
    EXPECT_EQ(sink->samples(AudioStream::Output)[0], 16383);
    EXPECT_TRUE(log.has("[windows audio] Failed to read audio data: device lost", true));
    // The total counts only the one non-empty packet, so it is 160.
    EXPECT_TRUE(log.has("[windows audio] Capture loop exited, total samples captured: 160", true));
}

// Each time-out moves the clock 3000 ms. The notice comes once the report clock passes 10 s, which
// is 12000 ms, and the count starts again after each notice. So 3 time-outs give 0 notices, 4 and
// 7 give 1, 8 gives 2 and 12 give 3.
TEST_F(SystemCaptureTest, SilenceNoticeComesEveryFourthTimeOut) {
    struct Case {
        int time_outs;
        std::size_t notices;
    };
    // Time-outs of 3000 ms: the report clock passes 10 s at the 4th, 8th, 12th...
    for (Case c : {Case{3, 0}, Case{4, 1}, Case{7, 1}, Case{8, 2}, Case{12, 3}}) {
        SCOPED_TRACE(c.time_outs);
        LoopbackScript script;
        for (int i = 0; i < c.time_outs; ++i) script.steps.push_back(LoopbackStep::time_out());
        backend->queue_loopback(script);
        // The log keeps growing across cases, so each case counts only the notices added after
        // this point.
        std::size_t before = log.count(
            "[windows audio] No audio events for a while (system silent?), still capturing");
        std::size_t feed = backend->open_loopback_count();
        ASSERT_TRUE(capture().start_capture_all().ok());
        wait_idle(feed, std::size_t(c.time_outs));
        capture().stop_system_audio_capture();
        EXPECT_EQ(log.count("[windows audio] No audio events for a while (system silent?), "
                            "still capturing") -
                      before,
                  c.notices);
    }
}

// failure(2000) moves the clock 2000 ms before the first packet, which gives no line. failure(1)
// brings it to 2001 ms, so the second packet writes the single line, counting both emits and 1 + 2
// = 3 samples.
TEST_F(SystemCaptureTest, StatisticsLineOnlyWhenTheReportClockIsOlderThanTwoSeconds) {
    // A packet at exactly 2000 ms gives no line; one at 2001 ms does.
    LoopbackScript script;
    script.steps = {LoopbackStep::failure(2000), LoopbackStep::packet({0.1f}),
                    LoopbackStep::failure(1), LoopbackStep::packet({0.1f, 0.2f})};
    backend->queue_loopback(script);
    ASSERT_TRUE(capture().start_capture_all().ok());
    wait_idle(0, 4);
    capture().stop_system_audio_capture();
    EXPECT_EQ(log.count_prefix("[windows audio] System audio: "), 1u);
    EXPECT_TRUE(log.has("[windows audio] System audio: 2 emits, 3 total samples", true));
}

// Fifty quick failures in a row end the loop. A packet, a 250 ms failure or a time-out among them
// starts the streak again, so 49 + 49 never reach fifty. Failures of 249 ms still count as quick.
TEST_F(SystemCaptureTest, QuickFailuresEndTheLoopOnlyFiftyInARow) {
    auto fails = [](int n, std::uint32_t ms = 0) {
        return std::vector<LoopbackStep>(std::size_t(n), LoopbackStep::failure(ms));
    };
    auto join = [](std::vector<LoopbackStep> a, const std::vector<LoopbackStep>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<LoopbackStep> steps;
        bool ends;
    };
    const Case cases[] = {
        {"49 then a packet then 49",
         join(join(fails(49), {LoopbackStep::packet({0.f})}), fails(49)), false},
        {"49 then a slow failure then 49", join(join(fails(49), fails(1, 250)), fails(49)), false},
        {"49 then a time-out then 49", join(join(fails(49), {LoopbackStep::time_out()}), fails(49)),
         false},
        {"fifty at 249 ms each", fails(50, 249), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t feed = backend->open_loopback_count();
        backend->queue_loopback({.steps = c.steps});
        ASSERT_TRUE(capture().start_capture_all().ok());
        if (c.ends) {
            // In the ending case the loop closes its feed by itself, without any stop call.
            ASSERT_TRUE(eventually([&] { return backend->loopback(feed)->closed(); }));
            EXPECT_TRUE(log.has(
                "[windows audio] Audio event wait failed repeatedly, stopping capture", true));
            // The record stays until a stop removes it.
            EXPECT_TRUE(capture().is_capturing());
            // The ended capture still counts as running, so a new start is refused until
            // stop_system_audio_capture removes it.
            EXPECT_EQ(capture().start_capture_all().error(), "Already capturing audio");
        } else {
            // In the other cases the thread has gone through all the steps and is still waiting,
            // with its feed open.
            wait_idle(feed, c.steps.size());
            EXPECT_FALSE(backend->loopback(feed)->closed());
            EXPECT_EQ(log.count_prefix("[windows audio] Audio event wait failed repeatedly"), 0u);
        }
        // Both branches stop here, so the next case's start is not refused.
        capture().stop_system_audio_capture();
        EXPECT_FALSE(capture().is_capturing());
    }
}

TEST_F(SystemCaptureTest, StopDuringSilenceReturnsPromptlyWithTheLinesInOrder) {
    ASSERT_TRUE(capture().start_capture_all().ok());
    // With no script the thread sits in a 3000 ms wait. A stop that returns within 500 ms shows
    // the wait is cut short rather than run out.
    wait_idle(0, 0);  // nothing plays: the thread sits in a 3000 ms wait
    auto t0 = std::chrono::steady_clock::now();
    capture().stop_system_audio_capture();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_TRUE(backend->loopback(0)->closed());

    // index_of gives -1 for a missing line, so ASSERT_GE checks that the shutdown line exists. The
    // EXPECT_LT chain then fixes the order: shutdown, loop exit, thread exit, stopped.
    int shutdown = log.index_of("[windows audio] Shutdown signal received, exiting loop");
    int exited = log.index_of("[windows audio] Capture loop exited, total samples captured: 0");
    int thread_exit = log.index_of("[windows audio] Capture thread exiting");
    int stopped = log.index_of("[windows audio] Capture stopped");
    ASSERT_GE(shutdown, 0);
    EXPECT_LT(shutdown, exited);
    EXPECT_LT(exited, thread_exit);
    EXPECT_LT(thread_exit, stopped);
    EXPECT_TRUE(log.has("[windows audio] Capture stopped", false));

    // A stop without a capture writes nothing.
    std::size_t lines = log.lines().size();
    // A second stop with nothing running must add no log lines.
    capture().stop_system_audio_capture();
    EXPECT_EQ(log.lines().size(), lines);
}

TEST_F(SystemCaptureTest, StartOfTheDefaultDeviceWritesItsProgressLines) {
    ASSERT_TRUE(capture().start_capture_all().ok());
    const std::vector<std::string> expected = {
        "[windows audio] start_capture_all called",
        "[windows audio] Spawning capture thread...",
        "[windows audio] Waiting for initialization (5s timeout)...",
        "[windows audio] Initialization successful, sample rate: 16000 Hz",
        "[windows audio] \xE2\x9C\x85 System audio capture started successfully (output: 16000 Hz)",
    };
    // last starts at -1, and index_of gives -1 for a missing line, so any missing line fails
    // EXPECT_GT as well as any line out of order.
    int last = -1;
    for (const auto& line : expected) {
        int at = log.index_of(line);
        EXPECT_GT(at, last) << line;
        last = at;
    }
    // The thread's own start line only has to exist; its position among the starting thread's
    // lines is not checked.
    EXPECT_EQ(log.index_of("[windows audio] Capture thread started") >= 0, true);
    EXPECT_EQ(log.count_prefix("[windows audio] System audio start total: "), 1u);
}

// A set-up that outlasts the start's patience: the start answers the time-out, and when the
// set-up finishes later, that capture closes at once instead of pushing audio nobody can stop.
TEST_F(SystemCaptureTest, StartThatTimesOutLeavesNoCaptureBehind) {
    // With a 100 ms report wait the start gives up while the gate still holds the set-up.
    SystemCaptureTimings timings;
    timings.start_report_wait_ms = 100;
    auto gate = std::make_shared<Gate>();
    backend->queue_loopback(
        {.steps = {LoopbackStep::packet(std::vector<float>(160, 0.25f))}, .gate = gate});
    Status st = capture(timings).start_capture_all();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Audio initialization timeout");
    EXPECT_TRUE(log.has("[windows audio] Audio initialization timeout!", true));
    EXPECT_FALSE(capture().is_capturing());

    // Once released, the late set-up must close feed 0 and push nothing, even though its script
    // had a 160-sample packet.
    gate->release();
    ASSERT_TRUE(eventually([&] {
        auto f = backend->loopback(0);
        return f && f->closed();
    }));
    EXPECT_TRUE(sink->pushes().empty());

    // The next start works normally.
    ASSERT_TRUE(capture().start_capture_all().ok());
    capture().stop_system_audio_capture();
}

TEST_F(SystemCaptureTest, OutputDeviceListSkipsUnreadableNames) {
    // The unreadable entry is left out, but ids keep the endpoint's place in the list. HDMI is
    // therefore "windows_output_2", and its name keeps its quotes unchanged.
    backend->output_endpoints = {{"Speakers"}, {std::nullopt}, {"HDMI \"TV\""}};
    auto apps = capture().list_output_devices();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].bundle_id, "windows_output_0");
    EXPECT_EQ(apps[1].bundle_id, "windows_output_2");
    EXPECT_EQ(apps[1].name, "HDMI \"TV\"");
    EXPECT_EQ(apps[1].process_id, 0);

    // An empty list and a failed enumeration both give an empty result, and each writes its own
    // log line.
    backend->output_endpoints.clear();
    EXPECT_TRUE(capture().list_output_devices().empty());
    EXPECT_TRUE(log.has("[windows audio] No output devices found", true));

    backend->output_enumeration_error = "server gone";
    EXPECT_TRUE(capture().list_output_devices().empty());
    EXPECT_TRUE(log.has("[windows audio] Failed to enumerate devices: server gone", true));
}

}  // namespace
}  // namespace velkin::audio
