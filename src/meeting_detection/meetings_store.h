// Every statement on the detected_meetings table. Each function runs one statement on a pooled
// connection and returns SQLite's error text unchanged; callers choose the wording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "meeting_detection/meetings_db.h"

namespace velkin::meetings {

extern const char* const kDetectedMeetingsSchema;

inline constexpr double kReopenWindowSecs = 120.0;
inline constexpr std::int64_t kListLimitDefault = 100;
inline constexpr std::int64_t kListLimitMax = 1000;

struct DetectedMeeting {
    std::int64_t id = 0;
    std::string meeting_start;
    std::optional<std::string> meeting_end;
    std::string meeting_app;
    std::optional<std::string> platform_id;
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> attendees;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> recording_id;
    std::string detection_source;
    std::string created_at;
};

Json detected_meeting_json(const DetectedMeeting& meeting);

// Runs the schema text piece by piece (cut at ";"), stopping at the first failure.
Status create_meetings_schema(MeetingsDb& db);

struct NewMeeting {
    std::string meeting_app;
    std::optional<std::string> platform_id;
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> attendees;
    std::string detection_source;
};

Result<std::int64_t> insert_meeting(MeetingsDb& db, const Clock& clock, const NewMeeting& meeting);
Status end_meeting(MeetingsDb& db, const Clock& clock, std::int64_t id);
Result<std::optional<DetectedMeeting>> get_meeting(MeetingsDb& db, std::int64_t id);
// `limit` outside 0..kListLimitMax reads as kListLimitMax; a negative offset as 0.
Result<std::vector<DetectedMeeting>> list_meetings(MeetingsDb& db,
                                                   const std::optional<std::string>& start_time,
                                                   const std::optional<std::string>& end_time,
                                                   std::int64_t limit, std::int64_t offset);
Status delete_meeting(MeetingsDb& db, std::int64_t id);
Status update_meeting_recording(MeetingsDb& db, std::int64_t id,
                                const std::optional<std::string>& recording_id);
Status update_meeting_calendar_event(MeetingsDb& db, std::int64_t id,
                                     const std::optional<std::string>& calendar_event_id);

// Statements of the detection loop.
Status close_orphaned_meetings(MeetingsDb& db, const Clock& clock);
Result<std::optional<DetectedMeeting>> find_recent_meeting_for_app(
    MeetingsDb& db, const std::string& app, const std::string& platform_id,
    const std::optional<std::string>& search_url);
Status reopen_meeting(MeetingsDb& db, std::int64_t id);
Status update_meeting_attendees(MeetingsDb& db, std::int64_t id, const std::string& attendees);

}  // namespace velkin::meetings
