// Meetings the user starts and stops by hand. At most one is remembered; while it is, the
// detection loop stands still.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "meeting_detection/detector_runtime.h"

namespace velkin::meetings {

struct ManualMeetingInput {
    std::string app;
    std::optional<std::string> platform_id;
    std::optional<std::string> title;
    std::optional<std::string> url;
};

// Stores and announces a new manual meeting and returns its id. A manual meeting still running is
// ended (and announced as ended) first, so no row is left open out of reach.
Result<std::int64_t> start_manual_meeting(DetectorRuntime& runtime, const ManualMeetingInput& in);
// Ends the running manual meeting and returns its id, or nothing when none runs. When the end
// cannot be written the meeting stays the running one, so a later stop can try again.
Result<std::optional<std::int64_t>> stop_manual_meeting(DetectorRuntime& runtime);

}  // namespace velkin::meetings
