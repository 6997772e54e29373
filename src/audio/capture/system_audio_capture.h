// System-audio capture: loopback of the default output device or of a chosen one, on a capture
// thread of its own that waits for packets (3000 ms per wait), converts each packet of 16 kHz
// mono float to PCM and pushes it as the `output` stream, tagged with the session generation read
// when the capture started. At most one capture runs at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_interfaces.h"
#include "audio/capture/capture_log.h"
#include "common/clock.h"
#include "common/result.h"
#include "platform/audio_backend.h"

namespace velkin::audio {

// One output device as list_audio_apps gives it.
struct AudioApp {
    std::string bundle_id;
    std::string name;
    std::int32_t process_id = 0;
};

struct SystemCaptureTimings {
    std::uint32_t sample_rate = 16000;
    std::int64_t start_report_wait_ms = 5000;
    std::uint32_t event_wait_ms = 3000;
    std::int64_t quick_failure_ms = 250;
    unsigned quick_failure_limit = 50;
    std::int64_t silence_notice_ms = 10000;
    std::int64_t statistics_ms = 2000;
};

class SystemAudioCapture {
  public:
    SystemAudioCapture(std::shared_ptr<platform::AudioBackend> backend,
                       std::shared_ptr<AudioSampleSink> sink, const Clock& clock, CaptureLog log,
                       SystemCaptureTimings timings = {});
    // Stops a running capture and joins every capture thread this object started.
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    bool is_capturing();
    // "Already capturing audio", "Audio initialization failed: {}", "Audio initialization timeout"
    Status start_capture_all();
    // As above, plus "Invalid device ID".
    Status start_output_device_capture(const std::string& device_id);
    // Never fails; a no-op without a capture. Returns once the capture thread has ended.
    void stop_system_audio_capture();

    std::vector<AudioApp> list_output_devices();
    std::optional<std::string> default_output_device_name();

  private:
    struct Control;
    struct StartReport;
    struct Target {
        std::optional<std::uint64_t> index;  // none: the default output device
    };
    struct CaptureState {
        std::shared_ptr<Control> control;
        std::thread thread;
    };
    struct Orphan {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    enum class StartOutcome { Started, Failed, TimedOut };
    StartOutcome spawn_and_wait(Target target, std::string& failure);
    void run_capture_loop(Target target, std::shared_ptr<Control> control,
                          std::shared_ptr<StartReport> report, std::uint64_t generation);
    void capture_loop(platform::LoopbackStream& stream, Control& control, std::uint64_t generation);
    void keep_orphan(std::thread thread, std::shared_ptr<std::atomic<bool>> finished);
    void reap_orphans(bool all);

    std::shared_ptr<platform::AudioBackend> backend_;
    std::shared_ptr<AudioSampleSink> sink_;
    const Clock& clock_;
    CaptureLog log_;
    SystemCaptureTimings timings_;

    std::mutex state_mutex_;
    std::optional<CaptureState> state_;

    std::mutex orphans_mutex_;
    std::vector<Orphan> orphans_;
};

}  // namespace velkin::audio
