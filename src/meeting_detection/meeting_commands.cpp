// The meeting commands: detector start and the shell's stop/status commands on it, the meeting
// table commands and manual meetings. The detector runtime is created by the first successful
// start and kept by the binder's state until the process ends.
#include "meeting_detection/meeting_commands.h"

#include <mutex>

#include "commands/area_binders.h"
#include "common/app_paths.h"
#include "meeting_detection/manual_meetings.h"
#include "meeting_detection/meetings_store.h"

namespace velkin {
namespace meetings {
namespace {

// Holds the single detector runtime that every command lambda shares. Two locks keep creation,
// which may be slow, apart from the quick reads of the pointer.
class MeetingService {
  public:
    MeetingService(CoreServices& services, MeetingCommandOptions options)
        : services_(services), options_(std::move(options)) {}

    // Returns a copy of the shared pointer taken under the lock, so the caller keeps the runtime
    // alive even while another thread assigns it. The pointer is empty before the first successful
    // start.
    std::shared_ptr<DetectorRuntime> runtime_if_any() const {
        std::lock_guard lock(mutex_);
        return runtime_;
    }

    // Works like runtime_if_any, but turns the not-yet-created case into the
    // kRuntimeNotInitialised error. It serves commands that cannot answer without the database.
    Result<std::shared_ptr<DetectorRuntime>> runtime() const {
        auto r = runtime_if_any();
        if (!r) return Error{kRuntimeNotInitialised};
        return r;
    }

    // Creates the runtime on first use. A failure leaves nothing behind, so a later start tries
    // again from the beginning.
    Result<std::shared_ptr<DetectorRuntime>> ensure_runtime() {
        // Creation can wait on the database for seconds; the status commands, which answer on
        // the main thread, only ever take `mutex_`, never this one.
        std::lock_guard creating(create_mutex_);
        // This check is repeated under create_mutex_. When two starts race, the second one reaches
        // this point after the first has finished and finds that runtime, instead of opening a
        // second one.
        if (auto existing = runtime_if_any()) return existing;
        auto path = resolve_database_path();
        if (!path) return Error{"could not resolve velkin.db path"};
        DetectorDeps deps;
        deps.events = services_.events;
        deps.clock = services_.clock;
        deps.log = options_.log;
        deps.make_platform = options_.make_platform;
        deps.debug_enabled = options_.debug_enabled;
        // The database path and the injected dependencies are handed over here. Any failure
        // returns before runtime_ is touched, which is what lets a later start retry.
        auto created = DetectorRuntime::create(*path, std::move(deps));
        if (!created) return wrap_error("open meetings db failed: ", created.error());
        // mutex_ is taken only for the assignment, after creation has finished, so readers are
        // blocked for no longer than a pointer copy.
        std::lock_guard lock(mutex_);
        runtime_ = *created;
        return runtime_;
    }

  private:
    // This is a reference, so the CoreServices passed to binding must outlive the service and
    // every bound command.
    CoreServices& services_;
    MeetingCommandOptions options_;
    std::mutex create_mutex_;
    mutable std::mutex mutex_;  // guards runtime_ only
    std::shared_ptr<DetectorRuntime> runtime_;
};

// Maps a status to JSON null on success and passes its error on otherwise.
Result<Json> null_or_error(Status s) {
    if (!s) return std::move(s).take_error();
    return Json(nullptr);
}

}  // namespace

void bind_meeting_commands_with(CommandRegistry& r, CoreServices& services,
                                MeetingCommandOptions options) {
    // Each command lambda captures this shared pointer, so the service lives as long as the
    // registry keeps any of those lambdas.
    auto service = std::make_shared<MeetingService>(services, std::move(options));

    // Every request calls start. A repeated start reuses the runtime the first one created.
    r.bind("start_meeting_detection_v2",
           [service](const CommandArgs&, CommandContext&) -> Result<Json> {
               auto runtime = service->ensure_runtime();
               if (!runtime) return std::move(runtime).take_error();
               (*runtime)->start();
               return Json(nullptr);
           });
    r.bind("stop_meeting_detection_v2",
           [service](const CommandArgs&, CommandContext&) -> Result<Json> {
               // Stop and the two status queries never create the runtime. Without one, stop does
               // nothing and both queries answer false.
               if (auto runtime = service->runtime_if_any()) runtime->stop();
               return Json(nullptr);
           });
    r.bind("is_in_meeting_v2", [service](const CommandArgs&, CommandContext&) -> Result<Json> {
        auto runtime = service->runtime_if_any();
        return Json(runtime ? runtime->in_meeting() : false);
    });
    r.bind("is_meeting_detection_v2_running",
           [service](const CommandArgs&, CommandContext&) -> Result<Json> {
               auto runtime = service->runtime_if_any();
               return Json(runtime ? runtime->running() : false);
           });

    r.bind("list_local_meetings",
           [service](const CommandArgs& args, CommandContext&) -> Result<Json> {
               auto runtime = service->runtime();
               if (!runtime) return std::move(runtime).take_error();
               // A missing limit becomes kListLimitDefault and a missing offset becomes zero.
               // list_meetings itself clamps values that are out of range.
               auto rows = list_meetings((*runtime)->db(), args.optional_text("startTime"),
                                         args.optional_text("endTime"),
                                         args.optional_integer("limit").value_or(kListLimitDefault),
                                         args.optional_integer("offset").value_or(0));
               if (!rows) return std::move(rows).take_error();
               Json out = Json::array();
               for (const auto& m : *rows) out.push_back(detected_meeting_json(m));
               return out;
           });
    r.bind("get_local_meeting",
           [service](const CommandArgs& args, CommandContext&) -> Result<Json> {
               auto runtime = service->runtime();
               if (!runtime) return std::move(runtime).take_error();
               auto row = get_meeting((*runtime)->db(), args.integer("id"));
               if (!row) return std::move(row).take_error();
               // An id with no row answers null rather than an error.
               return *row ? detected_meeting_json(**row) : Json(nullptr);
           });
    r.bind("delete_local_meeting",
           [service](const CommandArgs& args, CommandContext&) -> Result<Json> {
               auto runtime = service->runtime();
               if (!runtime) return std::move(runtime).take_error();
               return null_or_error(delete_meeting((*runtime)->db(), args.integer("id")));
           });
    r.bind("update_local_meeting_recording",
           [service](const CommandArgs& args, CommandContext&) -> Result<Json> {
               auto runtime = service->runtime();
               if (!runtime) return std::move(runtime).take_error();
               return null_or_error(update_meeting_recording((*runtime)->db(), args.integer("id"),
                                                             args.optional_text("recordingId")));
           });
    r.bind("update_local_meeting_calendar_event",
           [service](const CommandArgs& args, CommandContext&) -> Result<Json> {
               auto runtime = service->runtime();
               if (!runtime) return std::move(runtime).take_error();
               return null_or_error(update_meeting_calendar_event(
                   (*runtime)->db(), args.integer("id"), args.optional_text("calendarEventId")));
           });
    // Answers the fixed text "unknown" without looking at any runtime.
    r.bind("check_zoom_mute_state",
           [](const CommandArgs&, CommandContext&) -> Result<Json> { return Json("unknown"); });

    r.bind("start_manual_meeting",
           [service](const CommandArgs& args, CommandContext&) -> Result<Json> {
               auto runtime = service->runtime();
               if (!runtime) return std::move(runtime).take_error();
               // Manual meetings need an existing runtime, so they fail with
               // kRuntimeNotInitialised until detection has been started once. "app" is required;
               // the other fields may be absent.
               auto id = start_manual_meeting(
                   **runtime, {args.text("app"), args.optional_text("platformId"),
                               args.optional_text("title"), args.optional_text("url")});
               if (!id) return std::move(id).take_error();
               return Json(*id);
           });
    r.bind("stop_manual_meeting", [service](const CommandArgs&, CommandContext&) -> Result<Json> {
        auto runtime = service->runtime();
        if (!runtime) return std::move(runtime).take_error();
        auto id = stop_manual_meeting(**runtime);
        if (!id) return std::move(id).take_error();
        // Null when no manual meeting was running, otherwise the id of the meeting that was ended.
        return *id ? Json(**id) : Json(nullptr);
    });
}

}  // namespace meetings

// Binds with value-initialised options, so every seam is left empty.
void bind_meeting_commands(CommandRegistry& registry, CoreServices& services) {
    meetings::bind_meeting_commands_with(registry, services, {});
}

}  // namespace velkin
