/*
 * Starts and stops manual meetings. A start inserts a row marked "manual", makes it the remembered
 * manual meeting, ends whatever meeting it displaced and announces the new one. A stop takes the
 * remembered id and writes that meeting's end. Both set the runtime's in-meeting flag, and
 * together with the remembered id that flag is the state they share.
 */
#include "meeting_detection/manual_meetings.h"

#include "meeting_detection/discovery.h"
#include "meeting_detection/meeting_events.h"
#include "meeting_detection/meeting_text.h"
#include "meeting_detection/meetings_store.h"

namespace velkin::meetings {

Result<std::int64_t> start_manual_meeting(DetectorRuntime& runtime, const ManualMeetingInput& in) {
    auto inserted =
        insert_meeting(runtime.db(), runtime.clock(),
                       {in.app, in.platform_id, in.url, in.title, std::nullopt, "manual"});
    if (!inserted) return std::move(inserted).take_error();
    const std::int64_t id = *inserted;

    // replace hands back the id it displaced, so the earlier meeting is ended only after the new
    // one is already remembered.
    const std::optional<std::int64_t> previous = runtime.manual().replace(id);
    runtime.in_meeting_flag().store(true);
    if (previous) {
        // An end that cannot be written leaves that row open; the new meeting goes on regardless.
        if (end_meeting(runtime.db(), runtime.clock(), *previous)) {
            emit_meeting_ended(runtime.events(), *previous);
        }
    }

    std::string started_at;
    // The start time is read back from the stored row so the event carries the same text as the
    // table. If the read fails or finds no row, the clock's current time is formatted instead.
    auto row = get_meeting(runtime.db(), id);
    if (row && *row) {
        started_at = (*row)->meeting_start;
    } else {
        started_at = text_time(runtime.clock().wall_ms());
    }
    emit_meeting_detected(runtime.events(),
                          {id, in.app, in.platform_id.value_or("manual"), in.title, in.url,
                           is_browser_name(in.app), started_at});
    return id;
}

Result<std::optional<std::int64_t>> stop_manual_meeting(DetectorRuntime& runtime) {
    // take empties the slot before the end is written, and restore below puts the id back when
    // that write fails.
    const std::optional<std::int64_t> id = runtime.manual().take();
    if (!id) return std::optional<std::int64_t>();
    Status ended = end_meeting(runtime.db(), runtime.clock(), *id);
    if (!ended) {
        runtime.manual().restore(*id);
        return std::move(ended).take_error();
    }
    runtime.in_meeting_flag().store(false);
    emit_meeting_ended(runtime.events(), *id);
    return id;
}

}  // namespace velkin::meetings
