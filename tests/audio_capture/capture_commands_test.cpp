// The capture commands through the dispatcher, on the scripted backend: epochs and stale stops,
// argument errors, results as JSON, and the direct stops of the watchdog and the tray.
#include <gtest/gtest.h>

#include <future>

#include "audio/capture/capture_commands.h"
#include "capture_test_support.h"
#include "commands/dispatcher.h"
#include "platform/fake/fake_audio_backend.h"

namespace velkin::audio {
namespace {

using platform::fake::FakeAudioBackend;
using platform::fake::Gate;
using testing::LogRecorder;
using testing::RecordingSink;

class CaptureCommandsTest : public ::testing::Test {
  protected:
    CaptureCommandsTest() {
        backend->output_endpoints = {{"Speakers"}, {"Headphones"}};
        backend->default_output_name = "Speakers";
        backend->mic_devices = {{"Built-in Mic"}, {"USB \"Pro\" Mic \\ 2"}};
        backend->default_mic = 0;
        services.blocking = &blocking;
        service = std::make_shared<CaptureService>(backend, sink, clock, log.log());
        service->set_store_app_handle([this] { ++app_handle_stores; });
        register_capture_commands(registry, services, service);
    }
    Result<Json> invoke(const std::string& name, Json payload = Json::object()) {
        return invoke_blocking(dispatcher, CommandRequest{name, std::move(payload)});
    }
    std::string error_of(const std::string& name, Json payload = Json::object()) {
        auto r = invoke(name, std::move(payload));
        return r.ok() ? "(success " + r->dump() + ")" : r.error();
    }
    Json ok(const std::string& name, Json payload = Json::object()) {
        auto r = invoke(name, std::move(payload));
        EXPECT_TRUE(r.ok()) << name << ": " << r.error();
        return r.ok() ? *r : Json();
    }

    ManualClock clock;
    std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>(&clock);
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    LogRecorder log;
    TaskPool blocking{"blocking", 4};
    TaskPool async{"async", 4};
    CoreServices services;
    CommandRegistry registry;
    std::shared_ptr<CaptureService> service;
    std::atomic<int> app_handle_stores{0};
    Dispatcher dispatcher{registry, services, async};
};

// Every start hands over the application handle before it tries the capture, successful or not;
// argument errors, voice-processing starts and stops do not.
TEST_F(CaptureCommandsTest, EveryStartStoresTheAppHandleFirst) {
    backend->queue_loopback({.open_error = "device busy"});
    EXPECT_EQ(error_of("start_all_audio_capture"), "Audio initialization failed: device busy");
    EXPECT_EQ(app_handle_stores, 1);
    EXPECT_EQ(ok("start_all_audio_capture"), Json(1));
    EXPECT_EQ(error_of("start_audio_capture", {{"bundleId", "windows_output_0"}}),
              "Already capturing audio");
    EXPECT_EQ(app_handle_stores, 3);
    EXPECT_FALSE(invoke("start_audio_capture").ok());
    EXPECT_FALSE(invoke("start_mic_capture_voice_processing").ok());
    ok("stop_audio_capture");
    EXPECT_EQ(app_handle_stores, 3);
    ok("start_mic_capture_device", {{"deviceId", "windows_mic_0"}});
    EXPECT_EQ(app_handle_stores, 4);
}

TEST_F(CaptureCommandsTest, SystemAudioEpochsCountSuccessfulStartsAndStaleStopsAreIgnored) {
    EXPECT_EQ(ok("start_all_audio_capture"), Json(1));
    EXPECT_EQ(ok("start_mic_capture")["epoch"], Json(1));  // its own count
    EXPECT_EQ(error_of("start_all_audio_capture"), "Already capturing audio");
    EXPECT_EQ(ok("stop_audio_capture", {{"epoch", 1u}}), Json(nullptr));
    EXPECT_FALSE(service->system_audio().is_capturing());

    EXPECT_EQ(ok("start_all_audio_capture"), Json(2));  // the failed start left no trace
    EXPECT_EQ(ok("stop_audio_capture", {{"epoch", 1u}}), Json(nullptr));
    EXPECT_TRUE(log.has("[audio commands] Ignoring stale stop (epoch 1, current 2)", false));
    EXPECT_TRUE(service->system_audio().is_capturing());
    EXPECT_EQ(ok("stop_audio_capture"), Json(nullptr));  // no epoch: stops
    EXPECT_FALSE(service->system_audio().is_capturing());

    EXPECT_EQ(ok("start_audio_capture", {{"bundleId", "windows_output_1"}}), Json(3));
    EXPECT_EQ(backend->loopback_opens().back(), std::optional<std::uint32_t>(1));
    EXPECT_EQ(ok("stop_audio_capture", {{"epoch", nullptr}}), Json(nullptr));
    EXPECT_FALSE(service->system_audio().is_capturing());
    EXPECT_EQ(error_of("start_audio_capture", {{"bundleId", "windows_output_x"}}),
              "Invalid device ID");
    EXPECT_EQ(ok("start_all_audio_capture"), Json(4));
}

TEST_F(CaptureCommandsTest, MicrophoneRestartRaisesTheEpochSoTheOldStopIsStale) {
    EXPECT_EQ(ok("start_mic_capture")["epoch"], Json(1));
    EXPECT_EQ(ok("start_mic_capture_device", {{"deviceId", "windows_mic_name:Nope"}}),
              Json::parse(R"({"deviceName":"Built-in Mic","usedFallback":true,)"
                          R"("voiceProcessingEnabled":false,"epoch":2})"));
    EXPECT_TRUE(backend->input_stream(0)->released());
    for (std::uint64_t stale : {1u, 3u}) {
        EXPECT_EQ(ok("stop_mic_capture", {{"epoch", stale}}), Json(nullptr));
        EXPECT_TRUE(log.has(
            "[audio commands] Ignoring stale stop (epoch " + std::to_string(stale) + ", current 2)",
            false));
        EXPECT_TRUE(backend->input_stream(1)->playing());
    }
    EXPECT_EQ(ok("stop_mic_capture", {{"epoch", 2u}}), Json(nullptr));
    EXPECT_TRUE(backend->input_stream(1)->released());
    // Stopping again with the current epoch calls the stop once more (it only logs).
    EXPECT_EQ(ok("stop_mic_capture", {{"epoch", 2u}}), Json(nullptr));
    EXPECT_EQ(log.count("[windows audio] Microphone capture stopped"), 3u);
}

TEST_F(CaptureCommandsTest, MicCaptureResultKeepsKeyOrderAndEscapesTheName) {
    Json r = ok("start_mic_capture_device", {{"deviceId", "windows_mic_1"}});
    EXPECT_EQ(r.dump(), R"({"deviceName":"USB \"Pro\" Mic \\ 2","usedFallback":false,)"
                        R"("voiceProcessingEnabled":false,"epoch":1})");
}

TEST_F(CaptureCommandsTest, ArgumentErrorsComeFirstAndChangeNothing) {
    struct Case {
        std::string command;
        Json payload;
        std::string error;
    };
    const Case cases[] = {
        {"start_audio_capture", Json::object(),
         "invalid args `bundleId` for command `start_audio_capture`: command start_audio_capture "
         "missing required key bundleId"},
        {"start_audio_capture",
         {{"bundleId", 1}},
         "invalid args `bundleId` for command `start_audio_capture`: invalid type: integer `1`, "
         "expected a string"},
        {"start_mic_capture_device",
         {{"deviceId", nullptr}},
         "invalid args `deviceId` for command `start_mic_capture_device`: invalid type: null, "
         "expected a string"},
        {"start_mic_capture_device",
         {{"device_id", "windows_mic_0"}},
         "invalid args `deviceId` for command `start_mic_capture_device`: command "
         "start_mic_capture_device missing required key deviceId"},
        {"stop_mic_capture",
         {{"epoch", "1"}},
         "invalid args `epoch` for command `stop_mic_capture`: invalid type: string \"1\", "
         "expected u64"},
        {"stop_mic_capture",
         {{"epoch", -1}},
         "invalid args `epoch` for command `stop_mic_capture`: invalid value: integer `-1`, "
         "expected u64"},
        {"stop_audio_capture",
         {{"epoch", 1.5}},
         "invalid args `epoch` for command `stop_audio_capture`: invalid type: floating point "
         "`1.5`, expected u64"},
        {"stop_audio_capture", Json::parse(R"({"epoch": 1e0})"),
         "invalid args `epoch` for command `stop_audio_capture`: invalid type: floating point "
         "`1.0`, expected u64"},
        {"stop_audio_capture",
         {{"epoch", true}},
         "invalid args `epoch` for command `stop_audio_capture`: invalid type: boolean `true`, "
         "expected u64"},
        {"stop_audio_capture",
         {{"epoch", Json::array()}},
         "invalid args `epoch` for command `stop_audio_capture`: invalid type: sequence, "
         "expected u64"},
        {"start_mic_capture_voice_processing_device", Json::object(),
         "invalid args `deviceId` for command `start_mic_capture_voice_processing_device`: "
         "command start_mic_capture_voice_processing_device missing required key deviceId"},
    };
    EXPECT_EQ(ok("start_all_audio_capture"), Json(1));
    EXPECT_EQ(ok("start_mic_capture")["epoch"], Json(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.payload.dump());
        EXPECT_EQ(error_of(c.command, c.payload), c.error);
    }
    // Nothing was stopped or started, and both epochs are where they were.
    EXPECT_TRUE(service->system_audio().is_capturing());
    EXPECT_TRUE(service->microphone().is_capturing());
    EXPECT_EQ(backend->open_loopback_count(), 1u);
    EXPECT_EQ(backend->input_stream_count(), 1u);
    EXPECT_EQ(ok("stop_audio_capture", {{"epoch", 1u}}), Json(nullptr));
    EXPECT_EQ(ok("stop_mic_capture", {{"epoch", 1u}}), Json(nullptr));
    EXPECT_EQ(log.count_prefix("[audio commands] Ignoring stale stop"), 0u);
}

TEST_F(CaptureCommandsTest, VoiceProcessingStartsAlwaysFail) {
    const std::string text =
        "Voice-processing microphone capture is not supported on this platform";
    EXPECT_EQ(error_of("start_mic_capture_voice_processing"), text);
    EXPECT_EQ(
        error_of("start_mic_capture_voice_processing_device", {{"deviceId", "windows_mic_0"}}),
        text);
    EXPECT_EQ(backend->input_stream_count(), 0u);
    EXPECT_EQ(ok("start_mic_capture")["epoch"], Json(1));
}

TEST_F(CaptureCommandsTest, DeviceListsAndTheDefaultOutputDevice) {
    EXPECT_EQ(ok("list_audio_apps").dump(),
              R"([{"bundleId":"windows_output_0","name":"Speakers","processId":0},)"
              R"({"bundleId":"windows_output_1","name":"Headphones","processId":0}])");
    EXPECT_EQ(ok("get_default_output_device"), Json("Speakers"));
    backend->default_output_name.reset();
    EXPECT_EQ(ok("get_default_output_device"), Json(nullptr));
    EXPECT_EQ(ok("list_mic_devices").dump(),
              R"([{"id":"windows_mic_name:Built-in Mic","name":"Built-in Mic","isDefault":true},)"
              R"({"id":"windows_mic_name:USB \"Pro\" Mic \\ 2","name":"USB \"Pro\" Mic \\ 2",)"
              R"("isDefault":false}])");
    backend->output_endpoints.clear();
    backend->mic_devices.clear();
    EXPECT_EQ(ok("list_audio_apps"), Json::array());
    EXPECT_EQ(ok("list_mic_devices"), Json::array());
}

// A stop carrying epoch N that arrives while a start runs waits for it: a successful start makes
// the stop stale, a failed one lets it through.
TEST_F(CaptureCommandsTest, StopArrivingDuringAStartWaitsForIt) {
    for (bool start_succeeds : {true, false}) {
        SCOPED_TRACE(start_succeeds);
        auto gate = std::make_shared<Gate>();
        platform::fake::LoopbackScript script;
        script.gate = gate;
        if (!start_succeeds) script.open_error = "device busy";
        backend->queue_loopback(script);
        std::uint64_t epoch_before = start_succeeds ? 0 : 1;
        auto start =
            std::async(std::launch::async, [&] { return invoke("start_all_audio_capture"); });
        ASSERT_TRUE(testing::eventually([&] { return gate->entered(); }));
        auto stop = std::async(std::launch::async, [&] {
            return invoke("stop_audio_capture", {{"epoch", epoch_before}});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        gate->release();
        auto started = start.get();
        ASSERT_TRUE(stop.get().ok());
        if (start_succeeds) {
            EXPECT_EQ(*started, Json(1));
            EXPECT_TRUE(
                log.has("[audio commands] Ignoring stale stop (epoch 0, current 1)", false));
            EXPECT_TRUE(service->system_audio().is_capturing());
            EXPECT_EQ(ok("stop_audio_capture", {{"epoch", 1u}}), Json(nullptr));
        } else {
            EXPECT_EQ(started.error(), "Audio initialization failed: device busy");
            EXPECT_EQ(log.count_prefix("[audio commands] Ignoring stale stop (epoch 1"), 0u);
        }
        EXPECT_FALSE(service->system_audio().is_capturing());
    }
}

TEST_F(CaptureCommandsTest, WatchdogStopsBypassEpochsAndStopSystemAudioFirst) {
    EXPECT_EQ(ok("start_all_audio_capture"), Json(1));
    EXPECT_EQ(ok("start_mic_capture")["epoch"], Json(1));
    ASSERT_EQ(services.capture.get(), static_cast<CaptureControl*>(service.get()));
    services.capture->stop_all_capture();
    int system_stop = log.index_of("[windows audio] Capture stopped");
    int mic_stop = log.index_of("[windows audio] Microphone capture stopped");
    ASSERT_GE(system_stop, 0);
    EXPECT_LT(system_stop, mic_stop);
    EXPECT_FALSE(service->system_audio().is_capturing());
    EXPECT_FALSE(service->microphone().is_capturing());
    // The epochs did not move: the next starts answer 2.
    EXPECT_EQ(ok("start_all_audio_capture"), Json(2));
    EXPECT_EQ(ok("start_mic_capture")["epoch"], Json(2));
}

class ThrowingSink final : public AudioSampleSink {
  public:
    std::uint64_t session_generation() const override { throw std::runtime_error("sink gone"); }
    void push_captured_audio(AudioStream, std::span<const std::uint8_t>, std::uint32_t,
                             std::uint64_t) override {}
};

TEST_F(CaptureCommandsTest, BodyFailureBecomesAudioTaskPanicked) {
    CommandRegistry other;
    CoreServices other_services;
    other_services.blocking = &blocking;
    register_capture_commands(other, other_services,
                              std::make_shared<CaptureService>(
                                  backend, std::make_shared<ThrowingSink>(), clock, log.log()));
    Dispatcher d(other, other_services, async);
    auto r = invoke_blocking(d, CommandRequest{"start_mic_capture", Json::object()});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "audio task panicked: sink gone");
}

}  // namespace
}  // namespace velkin::audio
