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

namespace velkin::audio {
namespace {

using testing::LogRecorder;
using testing::RecordingSink;

// Plays a sine into `sink_name` through pacat and returns once pacat has drained it.
bool play_tone(const std::string& sink_name, double freq, double amplitude, double seconds,
               int rate, int channels) {
    std::string cmd = "pacat --raw --device=" + sink_name +
                      " --format=s16le --rate=" + std::to_string(rate) +
                      " --channels=" + std::to_string(channels) + " --latency-msec=250";
    FILE* pipe = popen(cmd.c_str(), "w");
    if (!pipe) return false;
    const int frames = int(seconds * rate);
    std::vector<std::int16_t> data;
    data.reserve(std::size_t(frames * channels));
    for (int i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * freq * i / rate)));
        for (int c = 0; c < channels; ++c) data.push_back(v);
    }
    std::size_t written = std::fwrite(data.data(), sizeof(std::int16_t), data.size(), pipe);
    return pclose(pipe) == 0 && written == data.size();
}

struct ToneCheck {
    double seconds = 0;       // length of the stretch that carries the tone
    double frequency = 0;     // from rising zero crossings
    double worst_rms_db = 0;  // the 20 ms window furthest from the expected level, in dB
};

// Finds the stretch of `samples` above a tenth of the expected peak and measures it.
ToneCheck measure(const std::vector<std::int16_t>& samples, double amplitude) {
    ToneCheck check;
    const double threshold = 0.1 * amplitude * 32767;
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last) return check;
    check.seconds = double(last - first) / 16000.0;
    // Leave out 50 ms at each end, where the tone fades in and out through the filters.
    std::size_t begin = first + 800, end = last > 800 ? last - 800 : first;
    int crossings = 0;
    std::size_t first_cross = 0, last_cross = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first_cross = i;
            last_cross = i;
            ++crossings;
        }
    }
    if (crossings > 1)
        check.frequency = (crossings - 1) * 16000.0 / double(last_cross - first_cross);
    const double expected_rms = amplitude * 32767 / std::sqrt(2.0);
    for (std::size_t w = begin; w + 320 <= end; w += 320) {
        double sum = 0;
        for (std::size_t i = w; i < w + 320; ++i) sum += double(samples[i]) * samples[i];
        double db = 20 * std::log10(std::sqrt(sum / 320) / expected_rms);
        if (std::abs(db) > std::abs(check.worst_rms_db)) check.worst_rms_db = db;
    }
    return check;
}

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

    EXPECT_EQ(service.run_start_audio_capture("windows_output_999").error(),
              "Audio initialization failed: PulseAudio returned an error: No such entity");
}

TEST_F(PulseCaptureTest, CapturesTonesFromBothStreamsAtSixteenKilohertzWithoutGaps) {
    CaptureService service(backend, sink, SystemClock::instance(), log.log());
    ASSERT_EQ(service.run_start_all_audio_capture().value(), 1u);
    auto mic = service.run_start_mic_capture_device("windows_mic_name:Velkin-Test-Microphone");
    ASSERT_TRUE(mic.ok()) << mic.error();
    EXPECT_EQ(mic->device_name, "Velkin-Test-Microphone");
    EXPECT_FALSE(mic->used_fallback);

    // A fresh server's idle null sink starts feeding its monitor only after its long idle block;
    // play once both streams deliver.
    ASSERT_TRUE(testing::eventually(
        [&] {
            return !sink->samples(AudioStream::Output).empty() &&
                   !sink->samples(AudioStream::Input).empty();
        },
        std::chrono::seconds(10)));
    const double seconds = 3.0;
    auto speaker = std::async(std::launch::async, [&] {
        return play_tone("velkin_speaker", 1000.0, 0.5, seconds, 48000, 2);
    });
    auto microphone = std::async(std::launch::async, [&] {
        return play_tone("velkin_mic_feed", 440.0, 0.3, seconds, 44100, 1);
    });
    ASSERT_TRUE(speaker.get());
    ASSERT_TRUE(microphone.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    service.run_stop_audio_capture(1);
    service.run_stop_mic_capture(1);

    for (const auto& p : sink->pushes()) {
        ASSERT_EQ(p.sample_rate, 16000u);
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
        EXPECT_NEAR(c.seconds, seconds, 0.06);  // lost samples would shorten it
        EXPECT_NEAR(c.frequency, s.freq, s.freq * 0.005);
        EXPECT_LT(std::abs(c.worst_rms_db), 1.0);  // a gap drags a window's level down
    }
    EXPECT_TRUE(log.has("[windows audio] Capture stopped", false));
    EXPECT_TRUE(log.has("[windows audio] Microphone capture stopped", false));
}

}  // namespace
}  // namespace velkin::audio
