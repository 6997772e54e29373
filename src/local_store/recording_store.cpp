// insert_and_enqueue_recording's database work: duplicate check, the local_recordings row and
// the upload_queue row, committed together or not at all.
#include "local_store/recording_store.h"

#include "commands/error_text.h"

namespace velkin::local_store {

// Keeps a reference to `clock`, so the clock must outlive the store; the resolver is called only
// while no connection is open yet.
RecordingStore::RecordingStore(const Clock& clock, PathResolver resolve_path)
    : clock_(clock), resolve_path_(std::move(resolve_path)) {}

// Opening happens under `open_mutex_`, so concurrent first calls open velkin.db once. The pointer
// handed back stays valid while the store lives, but using it is serialised separately by
// `use_mutex_` in the caller. A failed resolve or open leaves `db_` empty.
Result<Database*> RecordingStore::connection() {
    std::lock_guard lock(open_mutex_);
    if (db_) return db_.get();
    auto path = resolve_path_();
    if (!path) return Error{"could not resolve velkin.db path"};
    auto db = open_and_migrate(*path);
    if (!db) return Error{"failed to open velkin.db: " + db.error()};
    db_ = std::move(db).value();
    return db_.get();
}

namespace {

// An absent value, or one that json_value_to_text gives no text for, reaches sql_optional as
// empty; otherwise the JSON text is bound.
SqlValue json_text(const std::optional<Json>& value) {
    return sql_optional(json_value_to_text(value));
}

}  // namespace

Result<bool> RecordingStore::insert_and_enqueue(const LocalRecordingInput& r,
                                                const QueueOperationInput& op) {
    auto db = connection();
    if (!db) return std::move(db).take_error();
    // The turn is taken only after the connection exists, and the wait is bounded by
    // kConnectionWait (5000 ms); on a time-out nothing has been begun or written.
    std::unique_lock turn(use_mutex_, std::defer_lock);
    if (!turn.try_lock_for(kConnectionWait))
        return Error{"begin transaction: timed out waiting for the database connection"};
    Database& c = **db;

    // IMMEDIATE takes the write lock before the duplicate check, so the check and the inserts
    // see one state of the file; a writer elsewhere is waited for up to the busy time-out.
    auto tx = c.begin_immediate();
    if (!tx) return Error{"begin transaction: " + tx.error()};

    auto pending = c.query_value(
        "SELECT COUNT(*) FROM upload_queue WHERE recording_id = ? AND status IN ('pending', "
        "'processing')",
        {op.recording_id});
    if (!pending) return Error{"dedup check: " + pending.error()};
    // A live job already exists, so this returns false before any insert and commits nothing.
    if (pending->get<std::int64_t>() > 0) return false;

    // A recording whose earlier job has ended is still in local_recordings: say so plainly
    // rather than with the engine's bare key violation.
    auto stored = c.query_value("SELECT COUNT(*) FROM local_recordings WHERE id = ?", {r.id});
    if (!stored) return Error{"insert local_recording: " + stored.error()};
    if (stored->get<std::int64_t>() > 0)
        return Error{"insert local_recording: recording " + r.id +
                     " is already stored and has no pending or processing upload job; its "
                     "earlier job has ended"};

    // Twenty columns and twenty placeholders: the bind list must keep the column order, with
    // optional fields going through sql_optional and the two JSON fields through json_text.
    if (auto s = c.execute(
            "INSERT INTO local_recordings ( id, title, created_at, recording_at, duration, size, "
            "gradient_data, local_audio_path, mime_type, upload_status, upload_progress, "
            "last_error, retry_count, last_attempt, user_id, description, calendar_event_id, "
            "device_path, folder_id, meta_json ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?)",
            {r.id,
             r.title,
             r.created_at,
             sql_optional(r.recording_at),
             r.duration,
             r.size,
             json_text(r.gradient_data),
             r.local_audio_path,
             r.mime_type,
             r.upload_status,
             r.upload_progress,
             sql_optional(r.last_error),
             r.retry_count,
             sql_optional(r.last_attempt),
             sql_optional(r.user_id),
             sql_optional(r.description),
             sql_optional(r.calendar_event_id),
             sql_optional(r.device_path),
             sql_optional(r.folder_id),
             json_text(r.meta)});
        !s)
        return Error{"insert local_recording: " + s.error()};

    const std::int64_t wall_ms = clock_.wall_ms();
    // Seconds come from floor division, including below zero. For example, 1500 ms gives 1 s, and
    // -1500 ms gives -((1500 + 999) / 1000) = -2 s, where plain division would give -1.
    const std::int64_t now_s = wall_ms >= 0 ? wall_ms / 1000 : -((-wall_ms + 999) / 1000);
    // A payload with no text form is stored as the JSON literal null.
    const std::string payload = json_value_to_text(op.payload).value_or("null");
    // The job starts 'pending' with retry_count 0 and no error. next_attempt_at, created_at and
    // updated_at all take the same now_s, so the job is due at once.
    if (auto s = c.execute(
            "INSERT INTO upload_queue ( id, type, recording_id, status, priority, retry_count, "
            "next_attempt_at, last_error, payload_json, created_at, updated_at ) VALUES (?, ?, ?, "
            "'pending', ?, 0, ?, NULL, ?, ?, ?)",
            {op.operation_id, op.operation_type, op.recording_id, op.priority, now_s, payload,
             now_s, now_s});
        !s)
        return Error{"insert upload_queue: " + s.error()};

    // Only this commit makes both rows visible; every earlier return leaves them uncommitted.
    if (auto s = tx->commit(); !s) return Error{"commit transaction: " + s.error()};
    return true;
}

}  // namespace velkin::local_store
