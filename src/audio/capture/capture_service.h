// The capture side of the core: system-audio and microphone capture with their two lifecycle
// locks and epochs. Starts and stops of one kind are serialised by that kind's lock, held over the
// whole start or stop; each successful start raises the kind's epoch by one, and a stop carrying
// another epoch than the current one is stale and stops nothing. The recording watchdog and the
// tray's Quit stop capture through CaptureControl, without the locks and without epochs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/audio_interfaces.h"
#include "audio/capture/microphone_capture.h"
#include "audio/capture/system_audio_capture.h"

namespace velkin::audio {

struct MicCaptureResult {
    std::string device_name;
    bool used_fallback = false;
    bool voice_processing_enabled = false;
    std::uint64_t epoch = 0;
};
// {"deviceName","usedFallback","voiceProcessingEnabled","epoch"} in this order.
Json write_mic_capture_result(const MicCaptureResult& result);

inline constexpr const char* kVoiceProcessingUnsupported =
    "Voice-processing microphone capture is not supported on this platform";

class CaptureService final : public CaptureControl {
  public:
    CaptureService(std::shared_ptr<platform::AudioBackend> backend,
                   std::shared_ptr<AudioSampleSink> sink, const Clock& clock, CaptureLog log = {},
                   SystemCaptureTimings timings = {});

    // Called by every start inside its lifecycle lock, before the capture is tried: hands the
    // pipeline the event sink through which its persistence errors reach the interface.
    void set_store_app_handle(std::function<void()> store) { store_app_handle_ = std::move(store); }

    Result<std::uint64_t> run_start_all_audio_capture();
    Result<std::uint64_t> run_start_audio_capture(const std::string& bundle_id);
    Result<MicCaptureResult> run_start_mic_capture();
    Result<MicCaptureResult> run_start_mic_capture_device(const std::string& device_id);
    void run_stop_audio_capture(std::optional<std::uint64_t> epoch);
    void run_stop_mic_capture(std::optional<std::uint64_t> epoch);

    // CaptureControl: direct stops for the watchdog and the tray's Quit.
    void stop_system_audio_capture() override;
    void stop_microphone_capture() override;

    SystemAudioCapture& system_audio() { return system_; }
    MicrophoneCapture& microphone() { return mic_; }

  private:
    struct Lifecycle {
        std::mutex mutex;
        std::uint64_t epoch = 0;
    };
    Result<std::uint64_t> start_system(const std::optional<std::string>& bundle_id);
    Result<MicCaptureResult> start_mic(const std::optional<std::string>& device_id);
    void stop_with_epoch(Lifecycle& lifecycle, std::optional<std::uint64_t> epoch,
                         void (CaptureService::*stop)());

    CaptureLog log_;
    std::function<void()> store_app_handle_;
    SystemAudioCapture system_;
    MicrophoneCapture mic_;
    Lifecycle system_lifecycle_;
    Lifecycle mic_lifecycle_;
};

}  // namespace velkin::audio
