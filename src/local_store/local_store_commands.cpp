// The recording library's commands: insert_and_enqueue_recording, upload_file_to_url,
// download_audio_file and clear_app_cache. The recording store is created here, once, and kept by
// the bodies; the transfers and the cache clearing keep no state between calls.
//
// The bodies run as tasks on the asynchronous pool and do their network and disk work there:
// each transfer owns its worker for its length, which the pool's size allows for.
#include <memory>

#include "commands/area_binders.h"
#include "common/app_paths.h"
#include "local_store/audio_download.h"
#include "local_store/cache_folder.h"
#include "local_store/presigned_upload.h"
#include "local_store/recording_store.h"

namespace velkin {

void bind_local_store_commands(CommandRegistry& registry, CoreServices& services) {
    using namespace local_store;
    auto store = std::make_shared<RecordingStore>(*services.clock, resolve_database_path);

    registry.bind("insert_and_enqueue_recording",
                  [store](const CommandArgs& args, CommandContext& ctx) -> Result<Json> {
                      auto recording = read_local_recording(args.json("recording"));
                      if (!recording)
                          return invalid_args("recording", ctx.command, recording.error());
                      auto operation = read_queue_operation(args.json("operation"));
                      if (!operation)
                          return invalid_args("operation", ctx.command, operation.error());
                      auto stored = store->insert_and_enqueue(*recording, *operation);
                      if (!stored) return std::move(stored).take_error();
                      return Json(*stored);
                  });

    registry.bind(
        "upload_file_to_url", [](const CommandArgs& args, CommandContext& ctx) -> Result<Json> {
            UploadLimits limits;
            if (auto data_dir = resolve_app_data_dir()) limits.allowed_roots.push_back(*data_dir);
            if (ctx.services.recorder_drive_roots)
                for (auto& root : ctx.services.recorder_drive_roots())
                    limits.allowed_roots.push_back(std::move(root));
            auto sent = upload_file_to_url(
                {args.text("filePath"), args.text("url"), args.text("contentType")}, limits);
            if (!sent) return std::move(sent).take_error();
            return Json(nullptr);
        });

    registry.bind(
        "download_audio_file", [](const CommandArgs& args, CommandContext&) -> Result<Json> {
            auto saved = download_audio_file(
                {args.text("url"), args.text("filename"), args.optional_text("outputPath")});
            if (!saved) return std::move(saved).take_error();
            return Json(*saved);
        });

    registry.bind("clear_app_cache", [](const CommandArgs&, CommandContext&) -> Result<Json> {
        if (auto cleared = clear_app_cache(resolve_app_data_dir); !cleared)
            return std::move(cleared).take_error();
        return Json(nullptr);
    });
}

}  // namespace velkin
