// The commands of recording sessions, live sessions, live channels and session metadata. The
// binder creates the pipeline, puts it into the services for capture, the watchdog and the shell,
// and binds the bodies, which capture the pipeline they forward to.
#include <memory>

#include "audio/pipeline/metadata_request.h"
#include "audio/pipeline/recording_pipeline.h"
#include "commands/area_binders.h"

namespace velkin {

namespace {

using audio::AudioStream;
using audio::RecordingPipeline;

Result<Json> null_or_error(const Status& status) {
    if (!status) return Error{status.error()};
    return Json(nullptr);
}

// Session starts and stops wait for a writer: they run on the blocking pool.
template <class F>
Result<Json> on_blocking_pool(CoreServices& services, const std::string& task, F&& body) {
    if (!services.blocking) return body();
    return run_blocking<Json>(*services.blocking, task, std::forward<F>(body));
}

// Sleep prevention as the services hold it when a session starts or stops: the shell's binder,
// which runs after this one, may put its power-request implementation in place of the default.
class ServicesSleepPrevention final : public SleepPrevention {
  public:
    explicit ServicesSleepPrevention(CoreServices& services) : services_(services) {}
    void enable_sleep_prevention() override {
        if (auto target = services_.sleep_prevention) target->enable_sleep_prevention();
    }
    void disable_sleep_prevention() override {
        if (auto target = services_.sleep_prevention) target->disable_sleep_prevention();
    }

  private:
    CoreServices& services_;
};

Result<AudioStream> stream_argument(const std::string& name) {
    auto stream = audio::parse_stream_name(name);
    if (!stream) return Error{"Unknown audio stream '" + name + "'"};
    return *stream;
}

}  // namespace

void bind_pipeline_commands(CommandRegistry& registry, CoreServices& services) {
    audio::PipelineDependencies deps;
    deps.events = services.events;
    deps.sleep_prevention = std::make_shared<ServicesSleepPrevention>(services);
    deps.clock = services.clock;
    auto pipeline = std::make_shared<RecordingPipeline>(std::move(deps));
    services.pipeline = pipeline;

    registry.bind("start_recording_session",
                  [pipeline](const CommandArgs& args, CommandContext& ctx) {
                      std::string id = args.text("sessionId");
                      std::uint64_t started_at = args.unsigned_integer("startedAtMs");
                      return on_blocking_pool(ctx.services, "start_recording_session", [=] {
                          return null_or_error(pipeline->start_session(id, started_at));
                      });
                  });
    registry.bind(
        "stop_recording_session", [pipeline](const CommandArgs& args, CommandContext& ctx) {
            auto id = args.optional_text("sessionId");
            return on_blocking_pool(ctx.services, "stop_recording_session",
                                    [=] { return null_or_error(pipeline->stop_session(id)); });
        });
    registry.bind("pause_recording_session", [pipeline](const CommandArgs&, CommandContext&) {
        return null_or_error(pipeline->pause_session());
    });
    registry.bind("resume_recording_session", [pipeline](const CommandArgs&, CommandContext&) {
        return null_or_error(pipeline->resume_session());
    });
    registry.bind(
        "start_recording_live_session",
        [pipeline](const CommandArgs& args, CommandContext&) -> Result<Json> {
            return Json(pipeline->start_live_session(args.unsigned_integer("startedAtMs")));
        });
    registry.bind("stop_recording_live_session",
                  [pipeline](const CommandArgs& args, CommandContext&) -> Result<Json> {
                      pipeline->stop_live_session(args.optional_unsigned_integer("generation"));
                      return Json(nullptr);
                  });
    registry.bind(
        "register_audio_stream_channel",
        [pipeline](const CommandArgs& args, CommandContext&) -> Result<Json> {
            auto stream = stream_argument(args.text("stream"));
            // On an unknown stream the channel is released with `args`, unstored.
            if (!stream) return std::move(stream).take_error();
            return Json(pipeline->register_stream_channel(*stream, args.channel("channel")));
        });
    registry.bind("unregister_audio_stream_channel",
                  [pipeline](const CommandArgs& args, CommandContext&) -> Result<Json> {
                      auto stream = stream_argument(args.text("stream"));
                      if (!stream) return std::move(stream).take_error();
                      pipeline->unregister_stream_channel(*stream,
                                                          args.optional_unsigned_integer("token"));
                      return Json(nullptr);
                  });
    registry.bind("set_recording_session_metadata",
                  [pipeline](const CommandArgs& args, CommandContext&) -> Result<Json> {
                      auto request = audio::read_metadata_request(args.json("metadata"));
                      if (!request) return std::move(request).take_error();
                      pipeline->set_session_metadata(std::move(request->title),
                                                     std::move(request->user_id));
                      return Json(nullptr);
                  });
}

}  // namespace velkin
