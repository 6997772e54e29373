// What the capture paths, the recording pipeline and the watchdog know of each other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velkin::audio {

// The two recorded streams; the numbers are their manifest and frame numbers.
enum class AudioStream : std::uint8_t { Input = 0, Output = 1 };

inline std::string_view stream_name(AudioStream s) {
    return s == AudioStream::Input ? "input" : "output";
}
inline std::optional<AudioStream> parse_stream_name(std::string_view name) {
    if (name == "input") return AudioStream::Input;
    if (name == "output") return AudioStream::Output;
    return std::nullopt;
}

// Where capture delivers converted audio (16 kHz mono signed 16-bit little-endian bytes).
class AudioSampleSink {
public:
    virtual ~AudioSampleSink() = default;
    // The session generation; a capture reads it once when it starts.
    virtual std::uint64_t session_generation() const = 0;
    // Called from capture threads for every converted packet.
    virtual void push_captured_audio(AudioStream stream, std::span<const std::uint8_t> bytes,
                                     std::uint32_t sample_rate, std::uint64_t generation) = 0;
};

// The capture side as the watchdog and the tray's Quit see it. Each stop is a no-op when that
// capture is not running, and never fails.
class CaptureControl {
public:
    virtual ~CaptureControl() = default;
    virtual void stop_system_audio_capture() = 0;
    virtual void stop_microphone_capture() = 0;
    void stop_all_capture() {
        stop_system_audio_capture();
        stop_microphone_capture();
    }
};

}  // namespace velkin::audio
