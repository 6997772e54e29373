// A scripted audio backend for tests. Loopback streams play a script of waits (packets,
// time-outs, quick failures, read failures) and advance a ManualClock by the time each wait
// stands for; once the script is used up they behave like a loopback of a device that plays
// nothing: no packets, each wait sleeping (really) until more audio is fed, wake() is called or
// its time-out passes. Microphones are a list of devices with names and formats; built streams
// are kept so a test can feed buffers into their data callback and see when they are released.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/clock.h"
#include "platform/audio_backend.h"

namespace velkin::platform::fake {

// One wait of a loopback stream and what follows it.
struct LoopbackStep {
    enum class Kind { Packet, TimeOut, Failure, ReadFailure };
    Kind kind = Kind::Packet;
    std::vector<float> samples;    // Packet
    std::uint32_t elapsed_ms = 0;  // Failure: how long the failing wait took
    std::string error;             // ReadFailure

    static LoopbackStep packet(std::vector<float> s) { return {Kind::Packet, std::move(s), 0, {}}; }
    static LoopbackStep time_out() { return {Kind::TimeOut, {}, 0, {}}; }
    static LoopbackStep failure(std::uint32_t elapsed_ms) {
        return {Kind::Failure, {}, elapsed_ms, {}};
    }
    static LoopbackStep read_failure(std::string e) {
        return {Kind::ReadFailure, {}, 0, std::move(e)};
    }
};

// Holds open_loopback until released, to script a set-up slower than the start's patience.
class Gate {
  public:
    void release();
    void wait();
    bool entered() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool entered_ = false;
};

struct LoopbackScript {
    std::optional<std::string> open_error;  // open_loopback fails with this text
    std::vector<LoopbackStep> steps;
    std::shared_ptr<Gate> gate;  // open_loopback waits on it first
};

// The test's side of one opened loopback stream.
class LoopbackFeed {
  public:
    void add(LoopbackStep step);
    void play(std::vector<float> samples) { add(LoopbackStep::packet(std::move(samples))); }
    bool closed() const;
    std::size_t waits() const;  // waits the stream has answered

  private:
    friend class FakeLoopbackStream;
    friend class FakeAudioBackend;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<LoopbackStep> steps_;
    std::optional<LoopbackStep> current_;  // the packet a Signalled wait announced
    bool woken_ = false;
    bool closed_ = false;
    std::size_t waits_ = 0;
};

struct FakeMicDevice {
    std::optional<std::string> name;  // absent: the name cannot be read
    Result<InputConfig> config = InputConfig{1, 16000, SampleFormat::F32};
};

// The test's side of one built input stream.
class InputStreamFeed {
  public:
    // Calls the data callback as the backend's thread would; nothing once released or unplayed.
    void deliver(const InputBuffer& buffer);
    void raise_error(const std::string& description);
    bool playing() const;
    bool released() const;
    std::string device_name;
    InputConfig config;

  private:
    friend class FakeInputStream;
    friend class FakeAudioBackend;
    mutable std::mutex mutex_;
    InputDataCallback on_data_;
    InputErrorCallback on_error_;
    bool playing_ = false;
    bool released_ = false;
};

class FakeAudioBackend final : public AudioBackend {
  public:
    explicit FakeAudioBackend(ManualClock* clock = nullptr) : clock_(clock) {}

    // ---- scripting ----
    std::vector<OutputEndpoint> output_endpoints;
    std::optional<std::string> output_enumeration_error;
    std::optional<std::string> default_output_name;
    void queue_loopback(LoopbackScript script);

    std::vector<FakeMicDevice> mic_devices;
    std::optional<std::string> mic_enumeration_error;
    std::optional<std::size_t> default_mic;  // index into mic_devices
    std::optional<std::string> build_error;  // the next build fails with this text
    std::optional<std::string> play_error;   // the next play fails with this text

    // ---- observation ----
    std::vector<std::optional<std::uint32_t>> loopback_opens() const;
    std::shared_ptr<LoopbackFeed> loopback(std::size_t i) const;
    std::size_t open_loopback_count() const;
    std::shared_ptr<InputStreamFeed> input_stream(std::size_t i) const;
    std::size_t input_stream_count() const;

    // ---- AudioBackend ----
    Result<std::vector<OutputEndpoint>> list_output_endpoints() override;
    std::optional<std::string> default_output_device_name() override;
    Result<std::unique_ptr<LoopbackStream>> open_loopback(
        std::optional<std::uint32_t> index) override;
    Result<std::vector<InputDevicePtr>> input_devices() override;
    InputDevicePtr default_input_device() override;
    Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                            const InputConfig& config,
                                                            InputDataCallback on_data,
                                                            InputErrorCallback on_error) override;

  private:
    ManualClock* clock_;
    mutable std::mutex mutex_;
    std::deque<LoopbackScript> scripts_;
    std::vector<std::optional<std::uint32_t>> opens_;
    std::vector<std::shared_ptr<LoopbackFeed>> feeds_;
    std::vector<std::shared_ptr<InputStreamFeed>> input_streams_;
};

}  // namespace velkin::platform::fake
