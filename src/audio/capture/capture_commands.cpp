/*
 * Binds the capture command names to a CaptureService and builds that service on the PulseAudio
 * backend. Most commands wrap their service call in run_audio_task, so it runs on the blocking
 * pool when one is bound and inline otherwise. Starts answer with the new epoch or a microphone
 * result object, stops answer null, and failures pass through as errors. bind_capture_commands
 * chooses the sink (the recording pipeline if bound, else a dropping sink) and, when a pipeline
 * exists, installs the hook that every start calls first.
 */
#include "audio/capture/capture_commands.h"

#include "audio/pipeline/recording_pipeline.h"
#include "commands/area_binders.h"
#include "platform/linux/pulse_audio_backend.h"

namespace velkin {
namespace audio {
namespace {

// Runs a body on the blocking pool as an "audio task"; its exceptions become
// "audio task panicked: <cause>".
template <class F>
Result<Json> run_audio_task(CommandContext& ctx, F&& body) {
    // With no blocking pool the body runs on the caller's thread, so the "audio task panicked"
    // wrapping done by run_blocking does not apply on this path.
    if (!ctx.services.blocking) return body();
    return run_blocking<Json>(*ctx.services.blocking, "audio task", std::forward<F>(body));
}

// A failed start keeps its error unchanged; a success becomes the new epoch as a JSON number, the
// value a later stop can carry.
Result<Json> epoch_json(Result<std::uint64_t> r) {
    if (!r) return std::move(r).take_error();
    return Json(*r);
}

// Same pattern for the microphone: the error passes through, a success becomes the four-field
// object from write_mic_capture_result.
Result<Json> mic_json(Result<MicCaptureResult> r) {
    if (!r) return std::move(r).take_error();
    return write_mic_capture_result(*r);
}

}  // namespace

void register_capture_commands(CommandRegistry& registry, CoreServices& services,
                               std::shared_ptr<CaptureService> service) {
    // services.capture shares ownership with the copies each bound lambda captures below, so the
    // service lives as long as any of them.
    services.capture = service;
    std::shared_ptr<CaptureService> s = std::move(service);

    registry.bind("start_all_audio_capture", [s](const CommandArgs&, CommandContext& ctx) {
        return run_audio_task(ctx, [s] { return epoch_json(s->run_start_all_audio_capture()); });
    });
    registry.bind("start_audio_capture", [s](const CommandArgs& args, CommandContext& ctx) {
        // Read on the calling thread and captured by value, so the task body never touches args.
        std::string bundle_id = args.text("bundleId");
        return run_audio_task(
            ctx, [s, bundle_id] { return epoch_json(s->run_start_audio_capture(bundle_id)); });
    });
    registry.bind("stop_audio_capture", [s](const CommandArgs& args, CommandContext& ctx) {
        // An absent epoch leaves the optional empty and makes the stop unconditional; a present
        // one that differs from the current epoch makes it a logged no-op.
        auto epoch = args.optional_unsigned_integer("epoch");
        return run_audio_task(ctx, [s, epoch]() -> Result<Json> {
            s->run_stop_audio_capture(epoch);
            return Json(nullptr);
        });
    });
    registry.bind("start_mic_capture", [s](const CommandArgs&, CommandContext& ctx) {
        return run_audio_task(ctx, [s] { return mic_json(s->run_start_mic_capture()); });
    });
    registry.bind("start_mic_capture_device", [s](const CommandArgs& args, CommandContext& ctx) {
        std::string device_id = args.text("deviceId");
        return run_audio_task(
            ctx, [s, device_id] { return mic_json(s->run_start_mic_capture_device(device_id)); });
    });
    registry.bind("stop_mic_capture", [s](const CommandArgs& args, CommandContext& ctx) {
        auto epoch = args.optional_unsigned_integer("epoch");
        return run_audio_task(ctx, [s, epoch]() -> Result<Json> {
            s->run_stop_mic_capture(epoch);
            return Json(nullptr);
        });
    });
    // Both voice-processing names answer with the fixed kVoiceProcessingUnsupported error, without
    // the service or the pool.
    for (const char* name :
         {"start_mic_capture_voice_processing", "start_mic_capture_voice_processing_device"}) {
        registry.bind(name, [](const CommandArgs&, CommandContext&) -> Result<Json> {
            return Error{kVoiceProcessingUnsupported};
        });
    }
    registry.bind("list_mic_devices", [s](const CommandArgs&, CommandContext& ctx) {
        return run_audio_task(ctx, [s]() -> Result<Json> {
            Json list = Json::array();
            for (const auto& d : s->microphone().list_input_devices()) {
                list.push_back(write_mic_device(d));
            }
            return list;
        });
    });
    // Unlike its neighbours this listing is not wrapped in run_audio_task and runs on the calling
    // thread; each output entry yields bundleId, name and processId.
    registry.bind("list_audio_apps", [s](const CommandArgs&, CommandContext&) -> Result<Json> {
        Json list = Json::array();
        for (const auto& app : s->system_audio().list_output_devices()) {
            Json j = Json::object();
            j["bundleId"] = app.bundle_id;
            j["name"] = app.name;
            j["processId"] = app.process_id;
            list.push_back(std::move(j));
        }
        return list;
    });
    registry.bind("get_default_output_device", [s](const CommandArgs&, CommandContext& ctx) {
        return run_audio_task(ctx, [s]() -> Result<Json> {
            auto name = s->system_audio().default_output_device_name();
            // No default output device gives JSON null rather than an error.
            return name ? Json(*name) : Json(nullptr);
        });
    });
}

namespace {
// Without a recording pipeline (a host that binds none), captured audio goes nowhere.
class DroppingSink final : public AudioSampleSink {
  public:
    // Generation 0 is what every capture started on this sink records; pushes are discarded.
    std::uint64_t session_generation() const override { return 0; }
    void push_captured_audio(AudioStream, std::span<const std::uint8_t>, std::uint32_t,
                             std::uint64_t) override {}
};
}  // namespace

// The pipeline pointer converts to its AudioSampleSink base, so captures push straight into it.
std::shared_ptr<AudioSampleSink> capture_sink(CoreServices& services) {
    if (services.pipeline) return services.pipeline;
    return std::make_shared<DroppingSink>();
}

}  // namespace audio

void bind_capture_commands(CommandRegistry& registry, CoreServices& services) {
    // services.clock is dereferenced here, so it must be bound before this binder runs.
    auto service = std::make_shared<audio::CaptureService>(
        std::make_shared<platform::pulse::PulseAudioBackend>("Velkin"),
        audio::capture_sink(services), *services.clock);
    // The hook captures the pipeline and the event sink by value, so it keeps both alive inside
    // the service.
    if (auto pipeline = services.pipeline) {
        service->set_store_app_handle(
            [pipeline, events = services.events] { pipeline->store_audio_app_handle(events); });
    }
    audio::register_capture_commands(registry, services, std::move(service));
}

}  // namespace velkin
