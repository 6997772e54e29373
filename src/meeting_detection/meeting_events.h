// The three meeting events and their payloads. A failure to send is dropped: the caller goes on
// as if the event had gone out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/event_sink.h"

namespace velkin::meetings {

inline constexpr const char* kMeetingDetectedEvent = "meeting-detected-v2";
inline constexpr const char* kMeetingEndedEvent = "meeting-ended-v2";
inline constexpr const char* kMeetingParticipantsEvent = "meeting-participants-v2";

struct MeetingDetectedPayload {
    std::int64_t meeting_id = -1;
    std::string app;
    std::string platform;
    std::optional<std::string> title;
    std::optional<std::string> url;
    bool is_browser = false;
    std::string started_at;  // text time
};

void emit_meeting_detected(EventSink& events, const MeetingDetectedPayload& payload);
void emit_meeting_ended(EventSink& events, std::int64_t meeting_id);
void emit_meeting_participants(EventSink& events, std::int64_t meeting_id,
                               const std::vector<std::string>& attendees);

}  // namespace velkin::meetings
