// The sound server as the capture code sees it: loopback capture of an output device (what the
// computer plays, asked for as 16 kHz mono float), the list of output devices, and microphones
// with their own formats and input streams. Real: PulseAudio (linux/pulse_audio_backend.*);
// scripted: fake/fake_audio_backend.*.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"

namespace velkin::platform {

// ---- System audio (loopback of an output device) ----

// One output device in the server's order; the name is absent when it cannot be read.
struct OutputEndpoint {
    std::optional<std::string> name;
};

// How one wait for the next packet ended.
enum class PacketWait {
    Signalled,  // a packet is ready to read
    TimedOut,   // the time-out passed without a packet
    Failed,     // the wait itself failed
    Woken,      // cut short by wake()
};

// A running loopback stream delivering 16 kHz mono 32-bit float samples. Destroying it ends the
// stream.
class LoopbackStream {
  public:
    virtual ~LoopbackStream() = default;
    // Sleeps until a packet is ready, the time-out passes, or wake() is called.
    virtual PacketWait wait_for_packet(std::uint32_t timeout_ms) = 0;
    // Takes the ready packet; an empty one when nothing is ready. Fails with the server's text.
    virtual Result<std::vector<float>> read_packet() = 0;
    // Makes a wait in progress (or the next one) return at once without a packet. Any thread.
    virtual void wake() = 0;
};

// ---- Microphones ----

enum class SampleFormat { I16, I32, U16, F32, Other };

struct InputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// One buffer of interleaved samples as an input stream delivers it.
using InputBuffer = std::variant<std::span<const std::int16_t>, std::span<const std::int32_t>,
                                 std::span<const std::uint16_t>, std::span<const float>>;

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual Result<std::string> name() const = 0;
    // The device's own channel count, rate and sample format.
    virtual Result<InputConfig> default_input_config() const = 0;
};
using InputDevicePtr = std::shared_ptr<const InputDevice>;

// A built input stream. Both callbacks run on a thread of the backend's own. Destroying the
// stream stops it and joins that thread before returning.
class InputStream {
  public:
    virtual ~InputStream() = default;
    virtual Status play() = 0;
};

using InputDataCallback = std::function<void(const InputBuffer&)>;
using InputErrorCallback = std::function<void(const std::string& description)>;

// Failure texts of the microphone operations, in the words the capture code passes on.
inline constexpr const char* kDeviceGoneText =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr const char* kStreamTypeNotSupportedText =
    "The requested stream type is not supported by the device.";
inline constexpr const char* kStreamConfigNotSupportedText =
    "The requested stream configuration is not supported by the device.";
inline constexpr const char* kStreamDeviceGoneText =
    "the device associated with the stream is no longer available";
inline constexpr const char* kBufferOverrunText = "Buffer underrun/overrun occurred.";
inline std::string backend_specific_error(const std::string& description) {
    return "A backend-specific error has occurred: " + description;
}

// ---- The backend ----

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    // Output devices in index order (the index is the position in this list).
    virtual Result<std::vector<OutputEndpoint>> list_output_endpoints() = 0;
    // Display name of the default output device; none without one.
    virtual std::optional<std::string> default_output_device_name() = 0;
    // Opens loopback capture of the default output device (no index) or of the output device
    // at `index` of list_output_endpoints. Fails with a description of the server's failure.
    virtual Result<std::unique_ptr<LoopbackStream>> open_loopback(
        std::optional<std::uint32_t> index) = 0;

    // Capture devices in the server's order (monitors of output devices are not among them).
    virtual Result<std::vector<InputDevicePtr>> input_devices() = 0;
    // The default capture device; nullptr without one.
    virtual InputDevicePtr default_input_device() = 0;
    // Builds a paused input stream on `device`; play() starts it.
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(
        const InputDevice& device, const InputConfig& config, InputDataCallback on_data,
        InputErrorCallback on_error) = 0;
};

}  // namespace velkin::platform
