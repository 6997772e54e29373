// The schema of velkin.db as 13 forward migrations. The ledger keeps a SHA-384 checksum of each
// text, so every byte below (line feeds, the 16- and 20-blank indents, the 12 blanks before the
// closing delimiter) is part of the file format: a released text never changes, a schema change
// is always a new migration with the next version.
#include "local_store/migrations.h"

namespace velkin::local_store {

// clang-format off
std::vector<Migration> database_migrations() {
    // Versions run from 1 to 13 in list order. Every CREATE TABLE and CREATE INDEX carries IF NOT
    // EXISTS, so running one again over an existing schema succeeds. The ALTER TABLE ADD COLUMN
    // steps (5 and 9 to 12) have no such guard: SQLite refuses a column that already exists, so
    // each of them can run only once. The ON DELETE CASCADE of migration 4 takes effect because
    // Database::open enforces foreign keys, so deleting a session deletes its messages. The
    // COALESCE indexes of 13 serve only queries that order by the same expressions.
    return {
        {1, "create_recordings_table", R"sql(
                CREATE TABLE IF NOT EXISTS recordings (
                    id TEXT PRIMARY KEY,
                    title TEXT,
                    description TEXT,
                    recording_at TEXT,
                    created_at TEXT,
                    duration INTEGER,
                    folder_data TEXT,
                    gradient_data TEXT,
                    summarization_data TEXT,
                    updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))
                );
                CREATE INDEX IF NOT EXISTS recordings_recording_at_idx ON recordings(recording_at);
                CREATE INDEX IF NOT EXISTS recordings_created_at_idx ON recordings(created_at);
            )sql",
         MigrationKind::Up},
        {2, "create_recording_details_table", R"sql(
                CREATE TABLE IF NOT EXISTS recording_details (
                    recording_id TEXT PRIMARY KEY,
                    data_json TEXT NOT NULL,
                    updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))
                );
                CREATE INDEX IF NOT EXISTS recording_details_updated_at_idx ON recording_details(updated_at);
            )sql",
         MigrationKind::Up},
        {3, "create_ask_velkin_sessions_table", R"sql(
                CREATE TABLE IF NOT EXISTS ask_velkin_sessions (
                    id TEXT PRIMARY KEY,
                    title TEXT,
                    created_at TEXT NOT NULL,
                    updated_at TEXT NOT NULL,
                    last_message_at TEXT,
                    last_message_preview TEXT,
                    last_message_role TEXT,
                    message_count INTEGER,
                    local_updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))
                );
                CREATE INDEX IF NOT EXISTS ask_velkin_sessions_updated_idx ON ask_velkin_sessions(updated_at);
                CREATE INDEX IF NOT EXISTS ask_velkin_sessions_last_message_idx ON ask_velkin_sessions(last_message_at);
            )sql",
         MigrationKind::Up},
        {4, "create_ask_velkin_messages_table", R"sql(
                CREATE TABLE IF NOT EXISTS ask_velkin_messages (
                    id TEXT PRIMARY KEY,
                    session_id TEXT NOT NULL,
                    role TEXT NOT NULL,
                    content TEXT NOT NULL,
                    created_at TEXT,
                    updated_at TEXT,
                    error TEXT,
                    source_recordings_json TEXT,
                    source_tags_json TEXT,
                    source_speakers_json TEXT,
                    local_updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
                    FOREIGN KEY(session_id) REFERENCES ask_velkin_sessions(id) ON DELETE CASCADE
                );
                CREATE INDEX IF NOT EXISTS ask_velkin_messages_session_idx ON ask_velkin_messages(session_id);
                CREATE INDEX IF NOT EXISTS ask_velkin_messages_created_idx ON ask_velkin_messages(created_at);
            )sql",
         MigrationKind::Up},
        {5, "add_has_summarization_flag_to_recordings", R"sql(
                ALTER TABLE recordings ADD COLUMN has_summarization INTEGER NOT NULL DEFAULT 0;
            )sql",
         MigrationKind::Up},
        {6, "create_meetings_table", R"sql(
                CREATE TABLE IF NOT EXISTS meetings (
                    id TEXT PRIMARY KEY,
                    summary TEXT,
                    description TEXT,
                    location TEXT,
                    start_time TEXT,
                    end_time TEXT,
                    meeting_link TEXT,
                    calendar_id TEXT,
                    event_id TEXT,
                    provider TEXT,
                    is_call_event INTEGER,
                    attendee_count INTEGER,
                    metadata_json TEXT,
                    classification_json TEXT,
                    recording_json TEXT,
                    created_at TEXT,
                    updated_at TEXT,
                    local_updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))
                );
                CREATE INDEX IF NOT EXISTS meetings_start_time_idx ON meetings(start_time);
                CREATE INDEX IF NOT EXISTS meetings_updated_at_idx ON meetings(updated_at);
            )sql",
         MigrationKind::Up},
        {7, "create_local_recordings_table", R"sql(
                CREATE TABLE IF NOT EXISTS local_recordings (
                    id TEXT PRIMARY KEY,
                    title TEXT,
                    created_at TEXT NOT NULL,
                    recording_at TEXT,
                    duration INTEGER,
                    size INTEGER,
                    gradient_data TEXT,
                    local_audio_path TEXT NOT NULL,
                    mime_type TEXT,
                    upload_status TEXT NOT NULL DEFAULT 'queued',
                    upload_progress INTEGER DEFAULT 0,
                    last_error TEXT,
                    retry_count INTEGER DEFAULT 0,
                    last_attempt INTEGER,
                    user_id TEXT
                );
                CREATE INDEX IF NOT EXISTS local_recordings_created_at_idx ON local_recordings(created_at);
                CREATE INDEX IF NOT EXISTS local_recordings_upload_status_idx ON local_recordings(upload_status);
            )sql",
         MigrationKind::Up},
        {8, "create_upload_queue_table", R"sql(
                CREATE TABLE IF NOT EXISTS upload_queue (
                    id TEXT PRIMARY KEY,
                    type TEXT NOT NULL,
                    recording_id TEXT NOT NULL,
                    status TEXT NOT NULL DEFAULT 'pending',
                    priority INTEGER DEFAULT 0,
                    retry_count INTEGER DEFAULT 0,
                    next_attempt_at INTEGER,
                    last_error TEXT,
                    payload_json TEXT NOT NULL,
                    created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
                    updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))
                );
                CREATE INDEX IF NOT EXISTS upload_queue_status_next_attempt_idx ON upload_queue(status, next_attempt_at);
                CREATE INDEX IF NOT EXISTS upload_queue_recording_id_idx ON upload_queue(recording_id);
            )sql",
         MigrationKind::Up},
        {9, "add_meta_data_to_recordings", R"sql(
                ALTER TABLE recordings ADD COLUMN meta_data TEXT;
            )sql",
         MigrationKind::Up},
        {10, "add_attachments_json_to_ask_velkin_messages", R"sql(
                ALTER TABLE ask_velkin_messages ADD COLUMN attachments_json TEXT;
            )sql",
         MigrationKind::Up},
        {11, "add_deep_research_json_to_ask_velkin_messages", R"sql(
                ALTER TABLE ask_velkin_messages ADD COLUMN deep_research_json TEXT;
            )sql",
         MigrationKind::Up},
        {12, "add_upload_metadata_and_recovery_count", R"sql(
                ALTER TABLE local_recordings ADD COLUMN description TEXT;
                ALTER TABLE local_recordings ADD COLUMN calendar_event_id TEXT;
                ALTER TABLE local_recordings ADD COLUMN device_path TEXT;
                ALTER TABLE local_recordings ADD COLUMN folder_id TEXT;
                ALTER TABLE local_recordings ADD COLUMN meta_json TEXT;
                ALTER TABLE upload_queue ADD COLUMN recovery_count INTEGER NOT NULL DEFAULT 0;
            )sql",
         MigrationKind::Up},
        {13, "cache_entries_table_and_sort_indexes", R"sql(
                CREATE TABLE IF NOT EXISTS cache_entries (
                    resource TEXT NOT NULL,
                    cache_key TEXT NOT NULL,
                    data_json TEXT NOT NULL,
                    fetched_at INTEGER NOT NULL,
                    expires_at INTEGER,
                    invalidated_at INTEGER,
                    version TEXT NOT NULL,
                    source TEXT NOT NULL,
                    updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
                    PRIMARY KEY(resource, cache_key)
                );
                CREATE INDEX IF NOT EXISTS cache_entries_resource_idx ON cache_entries(resource);
                CREATE INDEX IF NOT EXISTS cache_entries_expires_idx ON cache_entries(expires_at);

                CREATE INDEX IF NOT EXISTS recordings_sort_idx
                    ON recordings (COALESCE(recording_at, created_at) DESC, id ASC);
                CREATE INDEX IF NOT EXISTS meetings_sort_idx
                    ON meetings (COALESCE(start_time, updated_at) DESC, id ASC);
                CREATE INDEX IF NOT EXISTS ask_velkin_sessions_sort_idx
                    ON ask_velkin_sessions (COALESCE(last_message_at, updated_at) DESC, id ASC);
                CREATE INDEX IF NOT EXISTS ask_velkin_messages_session_sort_idx
                    ON ask_velkin_messages (session_id, COALESCE(created_at, updated_at, local_updated_at) ASC, id ASC);
            )sql",
         MigrationKind::Up},
    };
}
// clang-format on

}  // namespace velkin::local_store
