// The whole road on a real PulseAudio server: the real binders (recording pipeline and capture
// on the PulseAudio backend) behind the dispatcher, a file-backed session, both captures started
// and stopped with their epochs while tones play into the test server's speaker and microphone;
// the session folder's output.pcm and input.pcm must hold those tones at 16 kHz without gaps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "capture_test_support.h"
#include "commands/area_binders.h"
#include "commands/dispatcher.h"
#include "common/app_paths.h"
#include "tone_tools.h"

namespace velkin::audio {
namespace {

namespace fs = std::filesystem;

// Decodes little-endian 16-bit samples and drops an odd trailing byte. A file that cannot be
// opened yields an empty vector.
std::vector<std::int16_t> read_pcm(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

// Returns 0 for a file that does not exist yet instead of throwing, so the polling below works
// before capture creates the files.
std::uintmax_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

TEST(PulseSessionEndToEnd, SessionFilesHoldTheTonesPlayedWhileCapturing) {
    if (!std::getenv("VELKIN_TEST_PULSE")) {
        GTEST_SKIP() << "no test PulseAudio server (VELKIN_TEST_PULSE unset)";
    }
    // The process id makes the data folder unique per run. The whole folder is removed at the end.
    fs::path data =
        fs::temp_directory_path() / ("velkin-capture-e2e-" + std::to_string(::getpid()));
    fs::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    {
        TaskPool blocking("blocking", 8);
        TaskPool async("async", 4);
        CoreServices services;
        services.blocking = &blocking;
        CommandRegistry registry;
        bind_pipeline_commands(registry, services);
        bind_capture_commands(registry, services);
        Dispatcher dispatcher(registry, services, async);
        // A failed command records a test failure and returns a null Json, so later steps still
        // run and report their own results.
        auto invoke = [&](const std::string& name, Json payload = Json::object()) {
            auto r = invoke_blocking(dispatcher, CommandRequest{name, std::move(payload)});
            EXPECT_TRUE(r.ok()) << name << ": " << r.error();
            return r.ok() ? *r : Json();
        };

        const std::string id = "capture-e2e-session";
        auto now_ms = std::uint64_t(SystemClock::instance().wall_ms());
        invoke("start_recording_session", {{"sessionId", id}, {"startedAtMs", now_ms}});
        Json system_epoch = invoke("start_all_audio_capture");
        Json mic = invoke("start_mic_capture_device",
                          {{"deviceId", "windows_mic_name:Velkin-Test-Microphone"}});
        // `start_all_audio_capture` answers with the epoch number itself. The microphone's answer
        // is an object that carries its own "epoch".
        ASSERT_TRUE(system_epoch.is_number_unsigned());
        ASSERT_EQ(mic["deviceName"], "Velkin-Test-Microphone");
        ASSERT_EQ(mic["usedFallback"], false);

        fs::path folder = *resolve_app_data_dir() / "active_recordings" / id;
        // A fresh server's idle null sink starts feeding its monitor only after its long idle
        // block; play once both streams reach the session files.
        ASSERT_TRUE(testing::eventually(
            [&] {
                return size_or_zero(folder / "output.pcm") > 0 &&
                       size_or_zero(folder / "input.pcm") > 0;
            },
            std::chrono::seconds(10)));

        const double seconds = 3.0;
        auto speaker = std::async(std::launch::async, [&] {
            return testing::play_tone("velkin_speaker", 700.0, 0.4, seconds, 48000, 2);
        });
        auto microphone = std::async(std::launch::async, [&] {
            // The microphone feed here is stereo at 44.1 kHz, yet input.pcm must still hold a 16
            // kHz tone.
            return testing::play_tone("velkin_mic_feed", 300.0, 0.5, seconds, 44100, 2);
        });
        ASSERT_TRUE(speaker.get());
        ASSERT_TRUE(microphone.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // Each stop is given the epoch from its own start and answers null.
        EXPECT_EQ(invoke("stop_audio_capture", {{"epoch", system_epoch}}), Json(nullptr));
        EXPECT_EQ(invoke("stop_mic_capture", {{"epoch", mic["epoch"]}}), Json(nullptr));
        EXPECT_EQ(invoke("stop_recording_session", {{"sessionId", id}}), Json(nullptr));

        struct Stream {
            const char* file;
            double freq;
            double amplitude;
        };
        // The frequency, amplitude and duration checks match the capture-level test, applied here
        // to the files written by the session.
        for (Stream s : {Stream{"output.pcm", 700.0, 0.4}, Stream{"input.pcm", 300.0, 0.5}}) {
            SCOPED_TRACE(s.file);
            testing::ToneCheck c = testing::measure(read_pcm(folder / s.file), s.amplitude);
            EXPECT_NEAR(c.seconds, seconds, 0.06);
            EXPECT_NEAR(c.frequency, s.freq, s.freq * 0.005);
            EXPECT_LT(std::abs(c.worst_rms_db), 1.0);
        }
    }
    fs::remove_all(data);
}

}  // namespace
}  // namespace velkin::audio
