/*
 * Forwards to one SystemAudioCapture and one MicrophoneCapture that share the backend, sink, clock
 * and log. Each start goes through start_system or start_mic, which hold that kind's lifecycle
 * mutex, call the store hook, try the capture and raise the epoch only on success. Each command
 * stop goes through stop_with_epoch, which checks the epoch under the same mutex; the
 * CaptureControl overrides skip both.
 */
#include "audio/capture/capture_service.h"

namespace velkin::audio {

Json write_mic_capture_result(const MicCaptureResult& result) {
    Json j = Json::object();
    j["deviceName"] = result.device_name;
    j["usedFallback"] = result.used_fallback;
    j["voiceProcessingEnabled"] = result.voice_processing_enabled;
    j["epoch"] = result.epoch;
    return j;
}

// Members initialise in declaration order, and system_ is declared before mic_, so backend and
// sink are copied into system_ before being moved into mic_; swapping the declarations would leave
// mic_ with empty pointers.
CaptureService::CaptureService(std::shared_ptr<platform::AudioBackend> backend,
                               std::shared_ptr<AudioSampleSink> sink, const Clock& clock,
                               CaptureLog log, SystemCaptureTimings timings)
    : log_(log),
      system_(backend, sink, clock, log, timings),
      mic_(std::move(backend), std::move(sink), clock, log) {}

Result<std::uint64_t> CaptureService::start_system(const std::optional<std::string>& bundle_id) {
    std::lock_guard lock(system_lifecycle_.mutex);
    if (store_app_handle_) store_app_handle_();
    Status started =
        bundle_id ? system_.start_output_device_capture(*bundle_id) : system_.start_capture_all();
    if (!started) return std::move(started).take_error();
    // Pre-increment returns the new value, so the first successful start returns 1; a failed start
    // leaves the epoch as it was.
    return ++system_lifecycle_.epoch;
}

Result<MicCaptureResult> CaptureService::start_mic(const std::optional<std::string>& device_id) {
    std::lock_guard lock(mic_lifecycle_.mutex);
    if (store_app_handle_) store_app_handle_();
    auto started = mic_.start_mic_stream(device_id);
    if (!started) return std::move(started).take_error();
    // Raised only after the stream is playing; e.g. epoch 4 becomes 5, which the returned result
    // carries.
    ++mic_lifecycle_.epoch;
    return MicCaptureResult{started->device_name, started->used_fallback,
                            started->voice_processing_enabled, mic_lifecycle_.epoch};
}

Result<std::uint64_t> CaptureService::run_start_all_audio_capture() {
    return start_system({});
}
Result<std::uint64_t> CaptureService::run_start_audio_capture(const std::string& bundle_id) {
    return start_system(bundle_id);
}
Result<MicCaptureResult> CaptureService::run_start_mic_capture() {
    return start_mic({});
}
Result<MicCaptureResult> CaptureService::run_start_mic_capture_device(
    const std::string& device_id) {
    return start_mic(device_id);
}

void CaptureService::stop_with_epoch(Lifecycle& lifecycle, std::optional<std::uint64_t> epoch,
                                     void (CaptureService::*stop)()) {
    std::lock_guard lock(lifecycle.mutex);
    // With current epoch 3, a stop carrying 2 only logs "Ignoring stale stop (epoch 2, current
    // 3)"; a stop carrying 3 or none goes on to stop.
    if (epoch && *epoch != lifecycle.epoch) {
        log_.out("[audio commands] Ignoring stale stop (epoch " + std::to_string(*epoch) +
                 ", current " + std::to_string(lifecycle.epoch) + ")");
        return;
    }
    (this->*stop)();
}

void CaptureService::run_stop_audio_capture(std::optional<std::uint64_t> epoch) {
    stop_with_epoch(system_lifecycle_, epoch, &CaptureService::stop_system_audio_capture);
}
void CaptureService::run_stop_mic_capture(std::optional<std::uint64_t> epoch) {
    stop_with_epoch(mic_lifecycle_, epoch, &CaptureService::stop_microphone_capture);
}

void CaptureService::stop_system_audio_capture() {
    system_.stop_system_audio_capture();
}
void CaptureService::stop_microphone_capture() {
    mic_.stop_mic_stream();
}

}  // namespace velkin::audio
