#include "meeting_detection/meetings_store.h"

#include <algorithm>

#include "meeting_detection/meeting_text.h"

namespace velkin::meetings {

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

constexpr const char* kColumns =
    "SELECT id, meeting_start, meeting_end, meeting_app, platform_id, url, title, attendees, "
    "calendar_event_id, recording_id, detection_source, created_at FROM detected_meetings";

Result<DetectedMeeting> read_detected_meeting_row(const Statement& row) {
    DetectedMeeting m;
    auto fail = [](auto&& r) { return std::move(r).take_error(); };
    auto id = row.integer("id");
    if (!id) return fail(id);
    m.id = *id;
    auto text = [&](const char* col, std::string& out) -> Status {
        auto v = row.text(col);
        if (!v) return std::move(v).take_error();
        out = std::move(*v);
        return {};
    };
    auto opt = [&](const char* col, std::optional<std::string>& out) -> Status {
        auto v = row.optional_text(col);
        if (!v) return std::move(v).take_error();
        out = std::move(*v);
        return {};
    };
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

// Prepares `sql` on a pooled connection, lets `bind` add the values and runs it.
template <class Bind>
Status run_statement(MeetingsDb& db, const std::string& sql, Bind&& bind) {
    auto conn = db.acquire();
    if (!conn) return std::move(conn).take_error();
    auto stmt = conn->prepare(sql);
    if (!stmt) return std::move(stmt).take_error();
    bind(*stmt);
    return stmt->run();
}

template <class Bind>
Result<std::vector<DetectedMeeting>> read_rows(MeetingsDb& db, const std::string& sql,
                                               Bind&& bind) {
    auto conn = db.acquire();
    if (!conn) return std::move(conn).take_error();
    auto stmt = conn->prepare(sql);
    if (!stmt) return std::move(stmt).take_error();
    bind(*stmt);
    std::vector<DetectedMeeting> rows;
    for (;;) {
        auto more = stmt->next_row();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        auto row = read_detected_meeting_row(*stmt);
        if (!row) return std::move(row).take_error();
        rows.push_back(std::move(*row));
    }
    return rows;
}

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
    std::string_view rest = kDetectedMeetingsSchema;
    while (!rest.empty()) {
        const auto cut = rest.find(';');
        std::string_view piece = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        const auto first = piece.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) continue;
        piece = piece.substr(first, piece.find_last_not_of(" \t\r\n") - first + 1);
        Status s = conn->execute(std::string(piece));
        if (!s) return s;
    }
    return {};
}

Result<std::int64_t> insert_meeting(MeetingsDb& db, const Clock& clock, const NewMeeting& m) {
    auto conn = db.acquire();
    if (!conn) return std::move(conn).take_error();
    auto stmt = conn->prepare(
        "INSERT INTO detected_meetings "
        "(meeting_start, meeting_app, platform_id, url, title, attendees, detection_source) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(text_time(clock.wall_ms()))
        .bind(m.meeting_app)
        .bind(m.platform_id)
        .bind(m.url)
        .bind(m.title)
        .bind(m.attendees)
        .bind(m.detection_source);
    Status s = stmt->run();
    if (!s) return std::move(s).take_error();
    return conn->last_insert_rowid();
}

Status end_meeting(MeetingsDb& db, const Clock& clock, std::int64_t id) {
    return run_statement(db, "UPDATE detected_meetings SET meeting_end = ? WHERE id = ?",
                         [&](Statement& s) { s.bind(text_time(clock.wall_ms())).bind(id); });
}

Result<std::optional<DetectedMeeting>> get_meeting(MeetingsDb& db, std::int64_t id) {
    return first_row(
        read_rows(db, std::string(kColumns) + " WHERE id = ?", [&](Statement& s) { s.bind(id); }));
}

Result<std::vector<DetectedMeeting>> list_meetings(MeetingsDb& db,
                                                   const std::optional<std::string>& start_time,
                                                   const std::optional<std::string>& end_time,
                                                   std::int64_t limit, std::int64_t offset) {
    if (limit < 0 || limit > kListLimitMax) limit = kListLimitMax;
    offset = std::max<std::int64_t>(offset, 0);
    std::string sql = std::string(kColumns) + " WHERE 1=1";
    if (start_time) sql += " AND meeting_start >= ?";
    if (end_time) sql += " AND meeting_start < ?";
    sql += " ORDER BY meeting_start DESC LIMIT ? OFFSET ?";
    return read_rows(db, sql, [&](Statement& s) {
        if (start_time) s.bind(*start_time);
        if (end_time) s.bind(*end_time);
        s.bind(limit).bind(offset);
    });
}

Status delete_meeting(MeetingsDb& db, std::int64_t id) {
    return run_statement(db, "DELETE FROM detected_meetings WHERE id = ?",
                         [&](Statement& s) { s.bind(id); });
}

Status update_meeting_recording(MeetingsDb& db, std::int64_t id,
                                const std::optional<std::string>& recording_id) {
    return run_statement(db, "UPDATE detected_meetings SET recording_id = ? WHERE id = ?",
                         [&](Statement& s) { s.bind(recording_id).bind(id); });
}

Status update_meeting_calendar_event(MeetingsDb& db, std::int64_t id,
                                     const std::optional<std::string>& calendar_event_id) {
    return run_statement(db, "UPDATE detected_meetings SET calendar_event_id = ? WHERE id = ?",
                         [&](Statement& s) { s.bind(calendar_event_id).bind(id); });
}

Status close_orphaned_meetings(MeetingsDb& db, const Clock& clock) {
    return run_statement(db,
                         "UPDATE detected_meetings SET meeting_end = ? WHERE meeting_end IS NULL "
                         "AND detection_source = 'ui_scan'",
                         [&](Statement& s) { s.bind(text_time(clock.wall_ms())); });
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
    return first_row(read_rows(db, sql, [&](Statement& s) {
        s.bind(app)
            .bind(platform_id)
            .bind(search_url)
            .bind(search_url)
            .bind(search_url)
            .bind(kReopenWindowSecs);
    }));
}

Status reopen_meeting(MeetingsDb& db, std::int64_t id) {
    return run_statement(db, "UPDATE detected_meetings SET meeting_end = NULL WHERE id = ?",
                         [&](Statement& s) { s.bind(id); });
}

Status update_meeting_attendees(MeetingsDb& db, std::int64_t id, const std::string& attendees) {
    return run_statement(
        db,
        "UPDATE detected_meetings SET title = COALESCE(?, title), attendees = COALESCE(?, "
        "attendees) WHERE id = ?",
        [&](Statement& s) { s.bind_null().bind(attendees).bind(id); });
}

}  // namespace velkin::meetings
