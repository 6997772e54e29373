// Microphone capture: resolves the microphone the interface asks for (by name, by legacy index or
// the default), opens an input stream on it in the device's own format, and turns every buffer
// into 16 kHz mono PCM pushed as the `input` stream with the generation read at the start.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_interfaces.h"
#include "audio/capture/capture_log.h"
#include "audio/capture/mic_resampler.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/result.h"
#include "platform/audio_backend.h"

namespace velkin::audio {

struct MicDevice {
    std::string id;
    std::string name;
    bool is_default = false;
};
Json write_mic_device(const MicDevice& device);

struct MicStreamStart {
    std::string device_name;
    bool used_fallback = false;
    bool voice_processing_enabled = false;
};

// What one stream's data callback owns: the device's layout, the generation and the resampler
// that carries its state from buffer to buffer.
class MicBufferProcessor {
  public:
    // Fails when no resampler can be made for `sample_rate`.
    static Result<std::unique_ptr<MicBufferProcessor>> create(std::shared_ptr<AudioSampleSink> sink,
                                                              std::uint64_t channels,
                                                              std::uint32_t sample_rate,
                                                              std::uint64_t generation);

    // One buffer of the stream, in the device's sample format.
    void process(const platform::InputBuffer& buffer);
    // Mono, resample, PCM16, push.
    void process_mic_samples(std::span<const float> samples);

  private:
    MicBufferProcessor() = default;
    std::shared_ptr<AudioSampleSink> sink_;
    std::uint64_t channels_ = 1;
    std::uint32_t sample_rate_ = 16000;
    std::uint64_t generation_ = 0;
    std::unique_ptr<MicResampler> resampler_;  // none at 16000 Hz
};

class MicrophoneCapture {
  public:
    MicrophoneCapture(std::shared_ptr<platform::AudioBackend> backend,
                      std::shared_ptr<AudioSampleSink> sink, const Clock& clock, CaptureLog log);
    ~MicrophoneCapture();  // releases a running stream without a log line
    MicrophoneCapture(const MicrophoneCapture&) = delete;
    MicrophoneCapture& operator=(const MicrophoneCapture&) = delete;

    // Stops a running stream first; starts one on the resolved device.
    Result<MicStreamStart> start_mic_stream(const std::optional<std::string>& device_id);
    // Never fails; logs "[windows audio] Microphone capture stopped" also without a stream.
    void stop_mic_stream();
    bool is_capturing();

    std::vector<MicDevice> list_input_devices();

  private:
    struct Resolution {
        platform::InputDevicePtr device;  // nullptr: the default device was needed and is absent
        bool used_fallback = false;
    };
    Resolution resolve(const std::optional<std::string>& id,
                       const std::vector<platform::InputDevicePtr>& devices,
                       const std::vector<std::string>& readable_names);
    void on_mic_stream_error(const std::string& description);

    std::shared_ptr<platform::AudioBackend> backend_;
    std::shared_ptr<AudioSampleSink> sink_;
    const Clock& clock_;
    CaptureLog log_;

    std::mutex state_mutex_;
    std::unique_ptr<platform::InputStream> stream_;
};

}  // namespace velkin::audio
