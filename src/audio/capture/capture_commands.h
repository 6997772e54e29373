// Binding of the capture commands to a CaptureService (the real binder makes one on PulseAudio;
// tests make one on the scripted backend).
#pragma once

#include <memory>

#include "audio/capture/capture_service.h"
#include "commands/command_registry.h"

namespace velkin::audio {

// Binds start_all_audio_capture, start_audio_capture, stop_audio_capture, start_mic_capture,
// start_mic_capture_device, stop_mic_capture, the two voice-processing starts, list_mic_devices,
// list_audio_apps and get_default_output_device, and puts `service` into services.capture.
void register_capture_commands(CommandRegistry& registry, CoreServices& services,
                               std::shared_ptr<CaptureService> service);

// The sink the captures push into: the recording pipeline (services.pipeline) when it is bound,
// else one that drops everything (generation 0).
std::shared_ptr<AudioSampleSink> capture_sink(CoreServices& services);

}  // namespace velkin::audio
