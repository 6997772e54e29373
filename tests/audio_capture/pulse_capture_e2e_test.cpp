// End to end on a real PulseAudio server (the one scripts/test-env.sh starts: default sink
// velkin_speaker, default source velkin_mic fed from sink velkin_mic_feed). Tones are played
// into both with pacat while the real backend captures; the captured 16 kHz streams must carry
// them at the right frequency and level, without gaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numbers>

#include "audio/capture/capture_service.h"
#include "capture_test_support.h"
#include "platform/linux/pulse_audio_backend.h"
#include "tone_tools.h"

namespace velkin::audio {
namespace {

using testing::LogRecorder;
using testing::measure;
using testing::play_tone;
using testing::RecordingSink;
using testing::ToneCheck;

// Tests are skipped unless VELKIN_TEST_PULSE is set. The members are initialized before `SetUp`
// runs, so the backend object is built even for a skipped test.
class PulseCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("VELKIN_TEST_PULSE")) {
            GTEST_SKIP() << "no test PulseAudio server (VELKIN_TEST_PULSE unset)";
        }
    }
    std::shared_ptr<platform::pulse::PulseAudioBackend> backend =
        std::make_shared<platform::pulse::PulseAudioBackend>("velkin-capture-test");
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    LogRecorder log;
};

// Devices are shown by their descriptions. Outputs get "windows_output_" ids and microphones get
// "windows_mic_name:" ids. ".monitor" sources never appear among the microphones.
TEST_F(PulseCaptureTest, ListsTheServersDevicesInTheInterfacesForms) {
    CaptureService service(backend, sink, SystemClock::instance(), log.log());
    auto apps = service.system_audio().list_output_devices();
    auto speaker = std::find_if(apps.begin(), apps.end(),
                                [](const AudioApp& a) { return a.name == "Velkin-Test-Speaker"; });
    ASSERT_NE(speaker, apps.end());
    EXPECT_TRUE(speaker->bundle_id.starts_with("windows_output_"));
    EXPECT_EQ(service.system_audio().default_output_device_name(), "Velkin-Test-Speaker");

    auto mics = service.microphone().list_input_devices();
    auto mic = std::find_if(mics.begin(), mics.end(),
                            [](const MicDevice& d) { return d.name == "Velkin-Test-Microphone"; });
    ASSERT_NE(mic, mics.end());
    EXPECT_EQ(mic->id, "windows_mic_name:Velkin-Test-Microphone");
    EXPECT_TRUE(mic->is_default);
    for (const auto& d : mics) EXPECT_FALSE(d.name.ends_with(".monitor")) << d.name;

    // An output id with no matching device reports the server's own error text.
    EXPECT_EQ(service.run_start_audio_capture("windows_output_999").error(),
              "Audio initialization failed: PulseAudio returned an error: No such entity");
}

TEST_F(PulseCaptureTest, CapturesTonesFromBothStreamsAtSixteenKilohertzWithoutGaps) {
    CaptureService service(backend, sink, SystemClock::instance(), log.log());
    // The value is 1 here. The stops below pass that same 1.
    ASSERT_EQ(service.run_start_all_audio_capture().value(), 1u);
    auto mic = service.run_start_mic_capture_device("windows_mic_name:Velkin-Test-Microphone");
    ASSERT_TRUE(mic.ok()) << mic.error();
    EXPECT_EQ(mic->device_name, "Velkin-Test-Microphone");
    EXPECT_FALSE(mic->used_fallback);

    // A fresh server's idle null sink starts feeding its monitor only after its long idle block;
    // play once both streams deliver.
    ASSERT_TRUE(testing::eventually(
        [&] {
            // Waits until both streams have pushed something, so the tones are not partly lost to
            // the idle period.
            return !sink->samples(AudioStream::Output).empty() &&
                   !sink->samples(AudioStream::Input).empty();
        },
        std::chrono::seconds(10)));
    const double seconds = 3.0;
    // Both tones play at the same time on their own threads. Each `play_tone` result reports
    // whether playback succeeded.
    auto speaker = std::async(std::launch::async, [&] {
        return play_tone("velkin_speaker", 1000.0, 0.5, seconds, 48000, 2);
    });
    auto microphone = std::async(std::launch::async, [&] {
        return play_tone("velkin_mic_feed", 440.0, 0.3, seconds, 44100, 1);
    });
    ASSERT_TRUE(speaker.get());
    ASSERT_TRUE(microphone.get());
    // Leaves 300 ms for the last audio to reach the sink before stopping.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    service.run_stop_audio_capture(1);
    service.run_stop_mic_capture(1);

    for (const auto& p : sink->pushes()) {
        ASSERT_EQ(p.sample_rate, 16000u);
        // 7 is the sink's initial generation, which nothing in this test changes, so every push
        // must carry it.
        ASSERT_EQ(p.generation, 7u);
    }
    struct Stream {
        AudioStream stream;
        double freq;
        double amplitude;
    };
    for (Stream s :
         {Stream{AudioStream::Output, 1000.0, 0.5}, Stream{AudioStream::Input, 440.0, 0.3}}) {
        SCOPED_TRACE(std::string(stream_name(s.stream)));
        ToneCheck c = measure(sink->samples(s.stream), s.amplitude);
        std::printf("%s: %.4f s of tone at %.2f Hz, worst 20 ms window %+.3f dB\n",
                    std::string(stream_name(s.stream)).c_str(), c.seconds, c.frequency,
                    c.worst_rms_db);
        // 0.06 s is 960 samples at 16 kHz. The frequency must be within 0.5%: 5 Hz at 1 kHz, or
        // 2.2 Hz at 440 Hz.
        EXPECT_NEAR(c.seconds, seconds, 0.06);  // lost samples would shorten it
        EXPECT_NEAR(c.frequency, s.freq, s.freq * 0.005);
        EXPECT_LT(std::abs(c.worst_rms_db), 1.0);  // a gap drags a window's level down
    }
    EXPECT_TRUE(log.has("[windows audio] Capture stopped", false));
    EXPECT_TRUE(log.has("[windows audio] Microphone capture stopped", false));
}

// Runs a command and returns its standard output without the trailing line feed.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A microphone and an output device of their own, unplugged while both captures run: the
// microphone's stream reports the loss as a stream error and stays held, the system-audio
// capture keeps waiting, and both stop promptly.
TEST_F(PulseCaptureTest, DevicesUnpluggedWhileCapturingAreReportedAndStopCleanly) {
    // The process id keeps the names of the loaded modules apart between concurrent runs.
    const std::string tag = "velkin_unplug_" + std::to_string(::getpid());
    std::string sink_module = run("pactl load-module module-null-sink sink_name=" + tag +
                                  " sink_properties=device.description=" + tag + "-Speaker");
    // The microphone is a remapped source over the new sink's monitor, so unloading both removes
    // the pair.
    std::string source_module =
        run("pactl load-module module-remap-source source_name=" + tag + "_mic master=" + tag +
            ".monitor source_properties=device.description=" + tag + "-Mic");
    // Empty output means the module did not load, so nothing below would find the devices.
    ASSERT_FALSE(sink_module.empty());
    ASSERT_FALSE(source_module.empty());

    CaptureService service(backend, sink, SystemClock::instance(), log.log());
    std::string output_id;
    for (const auto& app : service.system_audio().list_output_devices()) {
        if (app.name == tag + "-Speaker") output_id = app.bundle_id;
    }
    ASSERT_FALSE(output_id.empty());
    ASSERT_TRUE(service.run_start_audio_capture(output_id).ok());
    auto mic = service.run_start_mic_capture_device("windows_mic_name:" + tag + "-Mic");
    ASSERT_TRUE(mic.ok()) << mic.error();
    ASSERT_FALSE(mic->used_fallback);

    run("pactl unload-module " + source_module);
    run("pactl unload-module " + sink_module);
    // After the unload, the microphone reports the loss through its stream error callback on
    // stderr, while both captures still count as running.
    EXPECT_TRUE(testing::eventually([&] {
        return log.has(std::string("[MicCapture] stream error: ") + platform::kDeviceGoneText,
                       true);
    }));
    EXPECT_TRUE(service.microphone().is_capturing());
    EXPECT_TRUE(service.system_audio().is_capturing());

    auto t0 = std::chrono::steady_clock::now();
    service.run_stop_audio_capture(1);
    service.run_stop_mic_capture(1);
    // Both stops must return within a second even though their devices have disappeared.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_FALSE(service.system_audio().is_capturing());
    EXPECT_FALSE(service.microphone().is_capturing());

    // Gone from the lists too; a start by its name falls back to the default microphone.
    for (const auto& d : service.microphone().list_input_devices()) EXPECT_NE(d.name, tag + "-Mic");
    auto again = service.run_start_mic_capture_device("windows_mic_name:" + tag + "-Mic");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(again->used_fallback);
    // The fallback goes to the server's default source, the test microphone.
    EXPECT_EQ(again->device_name, "Velkin-Test-Microphone");
    service.run_stop_mic_capture(std::nullopt);
}

// No server at all: every operation of the real backend fails with a text or an empty answer,
// and nothing hangs.
TEST(PulseWithoutServer, EveryOperationFailsCleanly) {
    // PULSE_SERVER points at a socket that does not exist. The old value is saved so it can be
    // restored or unset after the scope ends.
    const char* old = std::getenv("PULSE_SERVER");
    std::string saved = old ? old : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velkin-no-server", 1);
    {
        auto backend = std::make_shared<platform::pulse::PulseAudioBackend>("velkin-no-server");
        auto sink = std::make_shared<RecordingSink>();
        LogRecorder log;
        // The inner scope destroys the service and backend before the environment is restored.
        CaptureService service(backend, sink, SystemClock::instance(), log.log());

        EXPECT_TRUE(service.system_audio().list_output_devices().empty());
        // One failed listing writes exactly one enumeration line.
        EXPECT_EQ(log.count_prefix("[windows audio] Failed to enumerate devices: PulseAudio "
                                   "returned an error: "),
                  1u);
        EXPECT_EQ(service.system_audio().default_output_device_name(), std::nullopt);
        auto system = service.run_start_all_audio_capture();
        ASSERT_FALSE(system.ok());
        EXPECT_TRUE(
            system.error().starts_with("Audio initialization failed: PulseAudio returned "
                                       "an error: "))
            << system.error();
        EXPECT_FALSE(service.system_audio().is_capturing());

        EXPECT_TRUE(service.microphone().list_input_devices().empty());
        auto mic = service.run_start_mic_capture_device("windows_mic_name:Anything");
        ASSERT_FALSE(mic.ok());
        // With no devices at all, the lookup and the fallback both fail. The start still logs an
        // empty available list first.
        EXPECT_EQ(mic.error(), "No microphone device available");
        EXPECT_TRUE(log.has("[MicCapture] Available input devices: []", false));
        service.run_stop_audio_capture(std::nullopt);
        service.run_stop_mic_capture(std::nullopt);
    }
    if (old) {
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace velkin::audio
