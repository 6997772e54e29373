// Microphone capture against the scripted backend: id resolution, the device list, start
// failures, and what a stream's buffers become.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/capture/microphone_capture.h"
#include "capture_test_support.h"
#include "platform/fake/fake_audio_backend.h"

namespace velkin::audio {
namespace {

using platform::InputBuffer;
using platform::InputConfig;
using platform::SampleFormat;
using platform::fake::FakeAudioBackend;
using platform::fake::FakeMicDevice;
using testing::LogRecorder;
using testing::RecordingSink;

// Five devices: two share the name "Mic" and one name cannot be read. The default is index 0,
// "Built-in Mic".
class MicCaptureTest : public ::testing::Test {
  protected:
    MicCaptureTest() {
        backend->mic_devices = {
            {"Built-in Mic"}, {"Mic"}, {"Mic"}, {std::nullopt}, {"VoiceMeeter Output"}};
        backend->default_mic = 0;
    }
    MicrophoneCapture& mic() { return capture; }

    ManualClock clock;
    // Members are built in declaration order, so `capture` is declared last and receives an
    // already-built backend, sink, clock and log.
    std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>(&clock);
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    LogRecorder log;
    MicrophoneCapture capture{backend, sink, clock, log.log()};
};

TEST_F(MicCaptureTest, DeviceIdsResolveByNameLegacyIndexOrFallBack) {
    struct Case {
        std::optional<std::string> id;
        std::string device;  // the name of the opened device
        bool fallback;
        std::string line;  // the resolution's log line
        bool to_stderr;
    };
    // Only four names are listed for five devices. The device whose name cannot be read is left
    // out of the "Available" text.
    const std::string available = R"(["Built-in Mic", "Mic", "Mic", "VoiceMeeter Output"])";
    const Case cases[] = {
        {std::nullopt, "Built-in Mic", false,
         "[MicCapture] No device ID specified, using default input device", false},
        {"windows_mic_name:Mic", "Mic", false, "[MicCapture] Found device by name: 'Mic'", false},
        {"windows_mic_name:mic", "Built-in Mic", true,
         "[MicCapture] Device 'mic' not found! Available: " + available +
             ". Falling back to default.",
         true},
        {"windows_mic_name:", "Built-in Mic", true,
         "[MicCapture] Device '' not found! Available: " + available + ". Falling back to default.",
         true},
        {"windows_mic_name:VoiceMeeter Output", "VoiceMeeter Output", false,
         "[MicCapture] Found device by name: 'VoiceMeeter Output'", false},
        {"windows_mic_+1", "Mic", false, "[MicCapture] Found device by legacy index: 'Mic'", false},
        {"windows_mic_004", "VoiceMeeter Output", false,
         "[MicCapture] Found device by legacy index: 'VoiceMeeter Output'", false},
        // Index 3 counts the device whose name cannot be read: opened, shown as "unknown".
        {"windows_mic_3", "unknown", false, "[MicCapture] Found device by legacy index: ''", false},
        {"windows_mic_5", "Built-in Mic", true,
         "[MicCapture] Legacy device ID 'windows_mic_5' not found. Falling back to default.", true},
        {"windows_mic_-1", "Built-in Mic", true,
         "[MicCapture] Legacy device ID 'windows_mic_-1' not found. Falling back to default.",
         true},
        {"windows_mic_", "Built-in Mic", true,
         "[MicCapture] Legacy device ID 'windows_mic_' not found. Falling back to default.", true},
        {"windows_mic_ 1", "Built-in Mic", true,
         "[MicCapture] Legacy device ID 'windows_mic_ 1' not found. Falling back to default.",
         true},
        {"windows_mic_name", "Built-in Mic", true,
         "[MicCapture] Legacy device ID 'windows_mic_name' not found. Falling back to default.",
         true},
        {"windows_mic_99999999999999999999", "Built-in Mic", true,
         "[MicCapture] Legacy device ID 'windows_mic_99999999999999999999' not found. Falling "
         "back to default.",
         true},
        {"usb-mic", "Built-in Mic", true,
         "[MicCapture] Unknown device ID format: 'usb-mic'. Falling back to default.", true},
    };
    // Every case reuses one capture and one log. The log keeps growing, so `has` also sees lines
    // from earlier cases. Only the last-line checks are tied to the current start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.value_or("(none)"));
        // Expected results show name matching is case-sensitive ("mic" falls back). A legacy index
        // accepts "+1" and leading zeros ("004" opens index 4). Negative values, blanks, empty
        // digits, a missing colon and overflowing numbers all fall back.
        auto started = mic().start_mic_stream(c.id);
        ASSERT_TRUE(started.ok()) << started.error();
        EXPECT_EQ(started->device_name, c.device);
        EXPECT_EQ(started->used_fallback, c.fallback);
        EXPECT_FALSE(started->voice_processing_enabled);
        EXPECT_TRUE(log.has(c.line, c.to_stderr));
        auto lines = log.texts();
        // The started line comes last, after the resolution and fallback lines. It ends in " ms
        // (FALLBACK)" only when the default replaced the request.
        const std::string& last = lines.back();
        EXPECT_TRUE(last.starts_with("[MicCapture] Mic capture started on '" + c.device + "' in "))
            << last;
        EXPECT_EQ(last.ends_with(" ms (FALLBACK)"), c.fallback) << last;
        if (c.fallback) {
            // The requested id is logged wrapped as Some("…") next to the fallback device's name.
            EXPECT_TRUE(
                log.has("[MicCapture] Using fallback device: 'Built-in Mic' (requested: "
                        "Some(\"" +
                            *c.id + "\"))",
                        true));
        }
        // Stopping between cases makes each start begin without a running stream. Each start still
        // adds a new stream to the backend.
        mic().stop_mic_stream();
    }
}

// A second start first releases the running stream. Its stop line is logged before the new start
// lists the devices.
TEST_F(MicCaptureTest, SecondStartStopsTheRunningStreamFirst) {
    ASSERT_TRUE(mic().start_mic_stream(std::nullopt).ok());
    auto first = backend->input_stream(0);
    ASSERT_TRUE(first->playing());
    // Records the log length here, so the indexes below point at the first lines the second start
    // wrote.
    std::size_t before = log.lines().size();
    ASSERT_TRUE(mic().start_mic_stream("windows_mic_name:Mic").ok());
    EXPECT_TRUE(first->released());
    auto texts = log.texts();
    // Ensures both `texts[before]` and `texts[before + 1]` exist before they are read.
    ASSERT_GT(texts.size(), before + 1);
    EXPECT_EQ(texts[before], "[windows audio] Microphone capture stopped");
    EXPECT_TRUE(texts[before + 1].starts_with("[MicCapture] Available input devices: "));
    // Index 1 is the stream built by the second start. Every start creates a new stream in the
    // backend, even for a device already used.
    EXPECT_TRUE(backend->input_stream(1)->playing());
}

// Each case gets its own backend with two devices and first makes a successful start. The failing
// start must still have stopped that earlier stream.
TEST_F(MicCaptureTest, StartFailuresLeaveNoStreamRunning) {
    struct Case {
        const char* name;
        std::function<void(FakeAudioBackend&)> arrange;
        std::optional<std::string> id;
        std::string error;
    };
    const Case cases[] = {
        {"no default device", [](FakeAudioBackend& b) { b.default_mic.reset(); }, std::nullopt,
         "No microphone device available"},
        {"no default device behind a fallback", [](FakeAudioBackend& b) { b.default_mic.reset(); },
         "windows_mic_name:Nope", "No microphone device available"},
        {"enumeration fails: the name finds nothing, the default has gone too",
         [](FakeAudioBackend& b) {
             b.mic_enumeration_error = "server gone";
             b.default_mic.reset();
         },
         "windows_mic_name:Mic", "No microphone device available"},
        {"config unreadable",
         [](FakeAudioBackend& b) { b.mic_devices[0].config = Error{platform::kDeviceGoneText}; },
         std::nullopt,
         std::string("Failed to get mic config for 'Built-in Mic': ") + platform::kDeviceGoneText},
        {"unsupported format",
         [](FakeAudioBackend& b) {
             // Going by the device labels used later, the fields are channels, rate and format.
             // `Other` is the format the capture rejects.
             b.mic_devices[0].config = InputConfig{2, 48000, SampleFormat::Other};
         },
         std::nullopt, "Unsupported microphone sample format"},
        {"build refused",
         [](FakeAudioBackend& b) { b.build_error = platform::kStreamConfigNotSupportedText; },
         std::nullopt,
         std::string("Failed to build stream: ") + platform::kStreamConfigNotSupportedText},
        {"play refused",
         [](FakeAudioBackend& b) { b.play_error = platform::kStreamDeviceGoneText; }, std::nullopt,
         std::string("Failed to start mic stream: ") + platform::kStreamDeviceGoneText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<FakeAudioBackend>(&clock);
        b->mic_devices = {{"Built-in Mic"}, {"Mic"}};
        b->default_mic = 0;
        MicrophoneCapture m(b, sink, clock, log.log());
        // A stream from an earlier start is stopped even though this start fails.
        ASSERT_TRUE(m.start_mic_stream("windows_mic_name:Mic").ok());
        c.arrange(*b);
        auto started = m.start_mic_stream(c.id);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.error);
        EXPECT_FALSE(m.is_capturing());
        // At least the first start's stream exists. The loop checks every stream ever built,
        // including one the failing start built before play was refused.
        ASSERT_GE(b->input_stream_count(), 1u);
        for (std::size_t i = 0; i < b->input_stream_count(); ++i) {
            EXPECT_TRUE(b->input_stream(i)->released()) << "stream " << i;
        }
    }
}

// Six devices give three entries. Both virtual names are removed, and so is the device without a
// readable name. The default is matched by name, not by index.
TEST_F(MicCaptureTest, DeviceListHidesVirtualDevicesAndMarksTheDefaultByName) {
    backend->mic_devices = {{"Mic"},        {"BlackHole 2ch"},  {"Mic"},
                            {std::nullopt}, {"my SOUNDFLOWER"}, {"Headset"}};
    backend->default_mic = 2;  // named "Mic": both devices of that name are flagged
    auto list = mic().list_input_devices();
    ASSERT_EQ(list.size(), 3u);
    // The id is the "windows_mic_name:" prefix plus the name, and `is_default` is written as
    // "isDefault".
    EXPECT_EQ(write_mic_device(list[0]).dump(),
              R"({"id":"windows_mic_name:Mic","name":"Mic","isDefault":true})");
    EXPECT_TRUE(list[1].is_default);
    EXPECT_EQ(list[2].name, "Headset");
    EXPECT_FALSE(list[2].is_default);
    EXPECT_TRUE(log.has("[MicCapture] Filtering virtual device from list: BlackHole 2ch", false));
    EXPECT_TRUE(log.has("[MicCapture] Filtering virtual device from list: my SOUNDFLOWER", false));

    // Without a default device only a device named "" would be flagged.
    backend->mic_devices = {{""}, {"Mic"}};
    backend->default_mic.reset();
    list = mic().list_input_devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].is_default);
    EXPECT_FALSE(list[1].is_default);

    // If enumeration fails, the list is empty rather than an error.
    backend->mic_enumeration_error = "server gone";
    EXPECT_TRUE(mic().list_input_devices().empty());
}

// Stopping with nothing running writes exactly one line and nothing else.
TEST_F(MicCaptureTest, StopWithoutAStreamStillWritesItsLine) {
    mic().stop_mic_stream();
    EXPECT_EQ(log.texts(), std::vector<std::string>{"[windows audio] Microphone capture stopped"});
}

// A stream error goes to stderr with a prefix, and the capture stays running.
TEST_F(MicCaptureTest, StreamErrorsAreLoggedAndTheStreamKeepsRunning) {
    ASSERT_TRUE(mic().start_mic_stream(std::nullopt).ok());
    backend->input_stream(0)->raise_error(platform::kBufferOverrunText);
    EXPECT_TRUE(log.has("[MicCapture] stream error: Buffer underrun/overrun occurred.", true));
    EXPECT_TRUE(mic().is_capturing());
}

// What buffers of each format and layout become: one push per buffer that yields samples,
// stream input, 16 kHz, the generation of the start.
TEST_F(MicCaptureTest, BuffersBecomeSixteenKilohertzMonoPcm) {
    // Set to 5 before the start and 6 right after. The push carrying 5 shows the generation is
    // read only when the stream starts.
    sink->generation = 5;
    backend->mic_devices = {{"16k mono i16", InputConfig{1, 16000, SampleFormat::I16}},
                            {"16k stereo u16", InputConfig{2, 16000, SampleFormat::U16}},
                            {"48k stereo f32", InputConfig{2, 48000, SampleFormat::F32}},
                            {"16k mono i32", InputConfig{1, 16000, SampleFormat::I32}}};

    ASSERT_TRUE(mic().start_mic_stream("windows_mic_0").ok());
    sink->generation = 6;
    auto s = backend->input_stream(0);
    // The expected values follow a scale through ±1.0 and back by 32767, with truncation. -32768
    // becomes -1.0 and then -32767. 16384 becomes 0.5 and then 16383.5, giving 16383.
    std::vector<std::int16_t> i16{-32768, 16384, 0};
    s->deliver(InputBuffer{std::span<const std::int16_t>(i16)});
    s->deliver(InputBuffer{std::span<const std::int16_t>()});  // empty at 16 kHz: nothing
    auto pushes = sink->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].stream, AudioStream::Input);
    EXPECT_EQ(pushes[0].sample_rate, 16000u);
    EXPECT_EQ(pushes[0].generation, 5u);  // read once, at the start
    EXPECT_EQ(sink->samples(AudioStream::Input), (std::vector<std::int16_t>{-32767, 16383, 0}));

    ASSERT_TRUE(mic().start_mic_stream("windows_mic_1").ok());
    // Two complete stereo frames give two new samples after the three from the first stream, for
    // five in all. Averaging 65535 with 0 lands at 0, and full scale on both channels gives 32767.
    std::vector<std::uint16_t> u16{65535, 0, 65535, 65535, 7};  // last frame incomplete
    backend->input_stream(1)->deliver(InputBuffer{std::span<const std::uint16_t>(u16)});
    auto samples = sink->samples(AudioStream::Input);
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_EQ(samples[3], 0);
    EXPECT_EQ(samples[4], 32767);

    // 48 kHz stereo: 480 frames per buffer, 50 buffers of a 1 kHz tone give about 8000 samples
    // at 16 kHz (less the resampler's delay).
    ASSERT_TRUE(mic().start_mic_stream("windows_mic_2").ok());
    auto stereo = backend->input_stream(2);
    std::size_t before = sink->samples(AudioStream::Input).size();
    std::size_t frame = 0;
    // 50 × 480 frames at 48 kHz is 0.5 s, which is 8000 samples at 16 kHz. The lower bound of 7200
    // allows up to 800 samples (50 ms) of resampler delay.
    for (int b = 0; b < 50; ++b) {
        std::vector<float> buf;
        for (int i = 0; i < 480; ++i, ++frame) {
            // `frame` keeps counting across buffers, so the sine continues without a phase jump at
            // buffer edges.
            float v = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(frame) / 48000));
            buf.push_back(v);
            buf.push_back(v);
        }
        stereo->deliver(InputBuffer{std::span<const float>(buf)});
    }
    std::size_t produced = sink->samples(AudioStream::Input).size() - before;
    EXPECT_GT(produced, 7200u);
    EXPECT_LE(produced, 8000u);

    ASSERT_TRUE(mic().start_mic_stream("windows_mic_3").ok());
    // 1 << 30 is half of the 32-bit full scale, so it maps like the i16 value 16384 did: to 16383.
    std::vector<std::int32_t> i32{1 << 30};
    backend->input_stream(3)->deliver(InputBuffer{std::span<const std::int32_t>(i32)});
    EXPECT_EQ(sink->samples(AudioStream::Input).back(), 16383);
}

}  // namespace
}  // namespace velkin::audio
