/*
 * Maintains the detected_meetings table: creates its schema, inserts and ends meeting rows, lists
 * and fetches them, and sets the recording, calendar and attendee fields. Each function leases one
 * pooled connection for the whole of its work and returns it on exit, so an insert and its
 * last_insert_rowid run on the same connection. Rows come back from the query layer as JSON
 * objects keyed by column name. They are checked field by field into DetectedMeeting, which
 * detected_meeting_json turns into the camel-case form the commands return.
 */
#include "meeting_detection/meetings_store.h"

#include <algorithm>

#include "meeting_detection/meeting_text.h"

namespace velkin::meetings {

// These are plain statements, with no ";" inside any literal, because create_meetings_schema
// splits the text at each semicolon. IF NOT EXISTS lets the schema run again on an existing file
// without error.
const char* const kDetectedMeetingsSchema = R"sql(
CREATE TABLE IF NOT EXISTS detected_meetings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meeting_start TEXT NOT NULL,
    meeting_end TEXT,
    meeting_app TEXT NOT NULL,
    platform_id TEXT,
    url TEXT,
    title TEXT,
    attendees TEXT,
    calendar_event_id TEXT,
    recording_id TEXT,
    detection_source TEXT NOT NULL DEFAULT 'ui_scan',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS detected_meetings_start_idx
    ON detected_meetings(meeting_start);
CREATE INDEX IF NOT EXISTS detected_meetings_end_idx
    ON detected_meetings(meeting_end);
)sql";

namespace {

// Every row-reading query selects these twelve columns, so the row reader finds each name it
// requires.
constexpr const char* kColumns =
    "SELECT id, meeting_start, meeting_end, meeting_app, platform_id, url, title, attendees, "
    "calendar_event_id, recording_id, detection_source, created_at FROM detected_meetings";

using local_store::sql_optional;
using local_store::SqlParams;

Error column_error(const std::string& column, const char* what) {
    return Error{"error occurred while decoding column \"" + column + "\": " + what};
}

// Fields by column name, with the types of the table; a value of another type is an error.
Result<DetectedMeeting> read_detected_meeting_row(const Json& row) {
    DetectedMeeting m;
    auto id = row.find("id");
    // The id must be a JSON integer; a real or text value fails the whole row.
    if (id == row.end() || !id->is_number_integer()) return column_error("id", "not an integer");
    m.id = id->get<std::int64_t>();
    // opt accepts null or text for a nullable column, and reports a missing key differently from a
    // value of the wrong type.
    auto opt = [&](const char* col, std::optional<std::string>& out) -> Status {
        auto it = row.find(col);
        if (it == row.end()) return Error{std::string("no column found for name: ") + col};
        if (it->is_null()) {
            out.reset();
        } else if (it->is_string()) {
            out = it->get<std::string>();
        } else {
            return column_error(col, "not a text");
        }
        return {};
    };
    // text is opt plus the rule that the value may not be null, matching the NOT NULL columns.
    auto text = [&](const char* col, std::string& out) -> Status {
        std::optional<std::string> v;
        if (Status s = opt(col, v); !s) return s;
        if (!v) return column_error(col, "unexpected null");
        out = std::move(*v);
        return {};
    };
    // All eleven readers run while the braced list is built, before the loop checks any result. So
    // every readable field is assigned, and the first error in column order is the one returned.
    for (Status s :
         {text("meeting_start", m.meeting_start), opt("meeting_end", m.meeting_end),
          text("meeting_app", m.meeting_app), opt("platform_id", m.platform_id), opt("url", m.url),
          opt("title", m.title), opt("attendees", m.attendees),
          opt("calendar_event_id", m.calendar_event_id), opt("recording_id", m.recording_id),
          text("detection_source", m.detection_source), text("created_at", m.created_at)}) {
        if (!s) return std::move(s).take_error();
    }
    return m;
}

// Runs one statement with its values on a pooled connection.
Status run_statement(MeetingsDb& db, const std::string& sql, const SqlParams& params) {
    // The connection goes back to the pool when conn leaves scope, after the statement has run.
    auto conn = db.acquire();
    if (!conn) return std::move(conn).take_error();
    return conn->db().execute(sql, params);
}

Result<std::vector<DetectedMeeting>> read_rows(MeetingsDb& db, const std::string& sql,
                                               const SqlParams& params) {
    auto conn = db.acquire();
    if (!conn) return std::move(conn).take_error();
    auto rows = conn->db().query(sql, params);
    if (!rows) return std::move(rows).take_error();
    std::vector<DetectedMeeting> out;
    out.reserve(rows->size());
    for (const Json& row : *rows) {
        auto m = read_detected_meeting_row(row);
        // One bad row fails the whole read; no partial list is returned.
        if (!m) return std::move(m).take_error();
        out.push_back(std::move(*m));
    }
    return out;
}

// Keeps only the first row. An empty result is a success carrying no meeting.
Result<std::optional<DetectedMeeting>> first_row(Result<std::vector<DetectedMeeting>> rows) {
    if (!rows) return std::move(rows).take_error();
    if (rows->empty()) return std::optional<DetectedMeeting>();
    return std::optional<DetectedMeeting>(std::move(rows->front()));
}

Json optional_json(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Json detected_meeting_json(const DetectedMeeting& m) {
    Json j = Json::object();
    j["id"] = m.id;
    j["meetingStart"] = m.meeting_start;
    j["meetingEnd"] = optional_json(m.meeting_end);
    j["meetingApp"] = m.meeting_app;
    j["platformId"] = optional_json(m.platform_id);
    j["url"] = optional_json(m.url);
    j["title"] = optional_json(m.title);
    j["attendees"] = optional_json(m.attendees);
    j["calendarEventId"] = optional_json(m.calendar_event_id);
    j["recordingId"] = optional_json(m.recording_id);
    j["detectionSource"] = m.detection_source;
    j["createdAt"] = m.created_at;
    return j;
}

Status create_meetings_schema(MeetingsDb& db) {
    auto conn = db.acquire();
    if (!conn) return std::move(conn).take_error();
    // Splits the schema at each ";" and runs the pieces one by one on a single connection. Blanks
    // are trimmed, the empty tail after the last semicolon is skipped, and the first failing
    // statement stops the rest.
    std::string_view rest = kDetectedMeetingsSchema;
    while (!rest.empty()) {
        const auto cut = rest.find(';');
        std::string_view piece = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        const auto first = piece.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) continue;
        // For the piece "\n  X  ", first is 3 and the last non-blank index is 3, giving length 1
        // and the text "X".
        piece = piece.substr(first, piece.find_last_not_of(" \t\r\n") - first + 1);
        if (Status s = conn->db().execute(piece); !s) return s;
    }
    return {};
}

// meeting_start comes from the injected clock rather than a table default, while created_at is
// still filled by SQLite from its own clock.
Result<std::int64_t> insert_meeting(MeetingsDb& db, const Clock& clock, const NewMeeting& m) {
    auto conn = db.acquire();
    if (!conn) return std::move(conn).take_error();
    Status s = conn->db().execute(
        "INSERT INTO detected_meetings "
        "(meeting_start, meeting_app, platform_id, url, title, attendees, detection_source) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {text_time(clock.wall_ms()), m.meeting_app, sql_optional(m.platform_id),
         sql_optional(m.url), sql_optional(m.title), sql_optional(m.attendees),
         m.detection_source});
    if (!s) return std::move(s).take_error();
    // This is read on the same leased connection before it goes back to the pool, so the rowid
    // belongs to this insert and not to another caller's.
    return conn->db().last_insert_rowid();
}

// Overwrites any end time already present. An unknown id updates no row and still returns success.
Status end_meeting(MeetingsDb& db, const Clock& clock, std::int64_t id) {
    return run_statement(db, "UPDATE detected_meetings SET meeting_end = ? WHERE id = ?",
                         {text_time(clock.wall_ms()), id});
}

Result<std::optional<DetectedMeeting>> get_meeting(MeetingsDb& db, std::int64_t id) {
    return first_row(read_rows(db, std::string(kColumns) + " WHERE id = ?", {id}));
}

Result<std::vector<DetectedMeeting>> list_meetings(MeetingsDb& db,
                                                   const std::optional<std::string>& start_time,
                                                   const std::optional<std::string>& end_time,
                                                   std::int64_t limit, std::int64_t offset) {
    // A negative limit or one above kListLimitMax becomes kListLimitMax, and a negative offset
    // becomes 0.
    if (limit < 0 || limit > kListLimitMax) limit = kListLimitMax;
    offset = std::max<std::int64_t>(offset, 0);
    // WHERE 1=1 lets each optional filter append with AND regardless of what came before.
    std::string sql = std::string(kColumns) + " WHERE 1=1";
    SqlParams params;
    if (start_time) {
        sql += " AND meeting_start >= ?";
        params.emplace_back(*start_time);
    }
    if (end_time) {
        // Both bounds apply to meeting_start: the start is inclusive and the end exclusive. They
        // compare as text, so they order by time only when given in the same fixed-width form that
        // text_time writes.
        sql += " AND meeting_start < ?";
        params.emplace_back(*end_time);
    }
    // Newest first. The limit and offset are bound as parameters rather than pasted into the SQL.
    sql += " ORDER BY meeting_start DESC LIMIT ? OFFSET ?";
    params.emplace_back(limit);
    params.emplace_back(offset);
    return read_rows(db, sql, params);
}

Status delete_meeting(MeetingsDb& db, std::int64_t id) {
    return run_statement(db, "DELETE FROM detected_meetings WHERE id = ?", {id});
}

Status update_meeting_recording(MeetingsDb& db, std::int64_t id,
                                const std::optional<std::string>& recording_id) {
    return run_statement(db, "UPDATE detected_meetings SET recording_id = ? WHERE id = ?",
                         {sql_optional(recording_id), id});
}

Status update_meeting_calendar_event(MeetingsDb& db, std::int64_t id,
                                     const std::optional<std::string>& calendar_event_id) {
    return run_statement(db, "UPDATE detected_meetings SET calendar_event_id = ? WHERE id = ?",
                         {sql_optional(calendar_event_id), id});
}

// Only open rows whose detection_source is 'ui_scan' are closed, so open manual meetings stay
// open.
Status close_orphaned_meetings(MeetingsDb& db, const Clock& clock) {
    return run_statement(db,
                         "UPDATE detected_meetings SET meeting_end = ? WHERE meeting_end IS NULL "
                         "AND detection_source = 'ui_scan'",
                         {text_time(clock.wall_ms())});
}

Result<std::optional<DetectedMeeting>> find_recent_meeting_for_app(
    MeetingsDb& db, const std::string& app, const std::string& platform_id,
    const std::optional<std::string>& search_url) {
    static const std::string sql =
        "SELECT id, meeting_start, meeting_end, meeting_app, platform_id, url, title,\n"
        "       attendees, calendar_event_id, recording_id, detection_source, created_at\n"
        "FROM detected_meetings\n"
        "WHERE meeting_app = ?\n"
        "  AND platform_id = ?\n"
        "  AND (\n"
        "    ? IS NULL OR (\n"
        "      url IS NOT NULL\n"
        "      AND lower(substr(url, 1, instr(url || '?', '?') - 1)) =\n"
        "          lower(substr(?, 1, instr(? || '?', '?') - 1))\n"
        "    )\n"
        "  )\n"
        "  AND meeting_end IS NOT NULL\n"
        "  AND (julianday('now') - julianday(meeting_end)) * 86400 <= ?\n"
        "ORDER BY meeting_end DESC\n"
        "LIMIT 1";
    // The same value fills three placeholders: the IS NULL test and both uses on the searched side
    // of the comparison.
    const auto url = sql_optional(search_url);
    return first_row(read_rows(db, sql, {app, platform_id, url, url, url, kReopenWindowSecs}));
}

// Clearing meeting_end makes the row open again, keeping its old id and start.
Status reopen_meeting(MeetingsDb& db, std::int64_t id) {
    return run_statement(db, "UPDATE detected_meetings SET meeting_end = NULL WHERE id = ?", {id});
}

Status update_meeting_attendees(MeetingsDb& db, std::int64_t id, const std::string& attendees) {
    // The first placeholder is bound to null, so COALESCE keeps the stored title, while attendees
    // is replaced by the given text.
    return run_statement(db,
                         "UPDATE detected_meetings SET title = COALESCE(?, title), attendees = "
                         "COALESCE(?, attendees) WHERE id = ?",
                         {nullptr, attendees, id});
}

}  // namespace velkin::meetings
