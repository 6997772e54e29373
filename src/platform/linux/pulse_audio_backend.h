// The audio backend on a PulseAudio server (or PipeWire's Pulse server). Output devices are the
// server's sinks, system audio is the monitor source of a sink, microphones are the sources that
// are not monitors, each with its own sample spec. Display names are the devices' descriptions.
#pragma once

#include <string>

#include "platform/audio_backend.h"

namespace velkin::platform::pulse {

class PulseAudioBackend final : public AudioBackend {
  public:
    explicit PulseAudioBackend(std::string client_name = "Velkin")
        : client_name_(std::move(client_name)) {}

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
    std::string client_name_;
};

}  // namespace velkin::platform::pulse
