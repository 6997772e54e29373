// Device listings of the PulseAudio backend: output devices (sinks), the default output device's
// name, and the capture devices (sources that are not monitors) with their formats. Each listing
// opens a short-lived connection, so a restarted server is picked up on the next call.
#include "platform/linux/pulse_audio_backend.h"

#include <algorithm>

#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_input_device.h"

namespace velkin::platform::pulse {

Result<std::vector<OutputEndpoint>> PulseAudioBackend::list_output_endpoints() {
    auto connection = PulseConnection::open(client_name_);
    if (!connection) return std::move(connection).take_error();
    auto sinks = (*connection)->sinks();
    if (!sinks) return std::move(sinks).take_error();
    std::vector<OutputEndpoint> endpoints;
    for (const auto& sink : *sinks) endpoints.push_back({sink.description});
    return endpoints;
}

std::optional<std::string> PulseAudioBackend::default_output_device_name() {
    auto connection = PulseConnection::open(client_name_);
    if (!connection) return std::nullopt;
    auto defaults = (*connection)->server_defaults();
    if (!defaults || !defaults->default_sink) return std::nullopt;
    auto sinks = (*connection)->sinks();
    if (!sinks) return std::nullopt;
    for (const auto& sink : *sinks) {
        if (sink.name == *defaults->default_sink) return sink.description;
    }
    return std::nullopt;
}

Result<std::vector<InputDevicePtr>> PulseAudioBackend::input_devices() {
    auto connection = PulseConnection::open(client_name_);
    if (!connection) return std::move(connection).take_error();
    auto sources = (*connection)->sources();
    if (!sources) return std::move(sources).take_error();
    std::vector<InputDevicePtr> devices;
    for (const auto& source : *sources) {
        if (source.is_monitor) continue;
        devices.push_back(
            std::make_shared<PulseInputDevice>(client_name_, source.name, source.description));
    }
    return devices;
}

// A monitor as the server's default source (common on machines without a microphone) is not a
// microphone: recording it would record the system audio twice. It counts as no default.
InputDevicePtr PulseAudioBackend::default_input_device() {
    auto connection = PulseConnection::open(client_name_);
    if (!connection) return nullptr;
    auto defaults = (*connection)->server_defaults();
    if (!defaults || !defaults->default_source) return nullptr;
    auto sources = (*connection)->sources();
    if (!sources) return nullptr;
    auto it = std::find_if(sources->begin(), sources->end(), [&](const SourceEntry& s) {
        return s.name == *defaults->default_source;
    });
    if (it == sources->end() || it->is_monitor) return nullptr;
    return std::make_shared<PulseInputDevice>(client_name_, it->name, it->description);
}

}  // namespace velkin::platform::pulse
