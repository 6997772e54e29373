/*
 * Builds the JSON payloads of the meeting-detected, meeting-ended and participants events and
 * hands them to the event sink. Every payload goes through send, which swallows any exception, so
 * a failing sink never reaches detector code.
 */
#include "meeting_detection/meeting_events.h"

#include "meeting_detection/discovery.h"

namespace velkin::meetings {
namespace {

// Absent values appear as JSON null rather than being left out, so every key is always present.
Json optional_json(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

void send(EventSink& events, const char* name, const Json& payload) {
    try {
        events.emit(name, payload);
    } catch (...) {
        // Dropped: the interface misses one event, the detector goes on.
    }
}

}  // namespace

void emit_meeting_detected(EventSink& events, const MeetingDetectedPayload& p) {
    Json j = Json::object();
    j["meetingId"] = p.meeting_id;
    j["app"] = p.app;
    j["platform"] = p.platform;
    j["platformDisplayName"] = platform_display_name(p.platform);
    j["title"] = optional_json(p.title);
    j["url"] = optional_json(p.url);
    j["isBrowser"] = p.is_browser;
    j["startedAt"] = p.started_at;
    // Always null in this event; the meeting table has its own command to set it.
    j["calendarEventId"] = nullptr;
    send(events, kMeetingDetectedEvent, j);
}

void emit_meeting_ended(EventSink& events, std::int64_t meeting_id) {
    Json j = Json::object();
    j["meetingId"] = meeting_id;
    send(events, kMeetingEndedEvent, j);
}

void emit_meeting_participants(EventSink& events, std::int64_t meeting_id,
                               const std::vector<std::string>& attendees) {
    Json j = Json::object();
    j["meetingId"] = meeting_id;
    j["attendees"] = attendees;
    send(events, kMeetingParticipantsEvent, j);
}

}  // namespace velkin::meetings
