// The detection state machine: a debounce from scan results to meeting starts and ends. Pure
// functions of the state, the candidates and the clock's readings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "meeting_detection/discovery.h"

namespace velkin::meetings {

inline constexpr std::int64_t kConfirmTimeoutMs = 15000;
inline constexpr std::int64_t kEndingGraceBrowserMs = 10000;
inline constexpr std::int64_t kEndingGraceAppMs = 30000;

struct IdleState {};

struct ConfirmingState {
    std::uint32_t pid = 0;
    std::size_t profile_index = 0;
    std::string platform_id;
    std::int64_t first_seen_ms = 0;  // monotonic
    std::optional<std::string> url;
    std::string app;
};

struct ActiveState {
    bool is_browser = false;
    std::uint32_t pid = 0;
    std::int64_t started_at_ms = 0;  // wall clock, Unix milliseconds
    std::int64_t meeting_id = -1;    // -1 while no row is attached
    std::size_t profile_index = 0;
    std::string platform_id;
    std::optional<std::string> url;
    std::string app;
};

struct EndingState {
    ActiveState meeting;
    std::int64_t ending_since_ms = 0;  // monotonic
};

using DetectionState = std::variant<IdleState, ConfirmingState, ActiveState, EndingState>;

struct StartAction {
    std::string app;
    std::optional<std::string> url;
    std::string platform_id;
    std::uint32_t pid = 0;
};
struct EndAction {
    std::int64_t meeting_id = -1;
};
using DetectionAction = std::variant<StartAction, EndAction>;

struct Transition {
    DetectionState state;
    std::vector<DetectionAction> actions;
};

struct TransitionWithoutApps {
    DetectionState state;
    std::optional<std::int64_t> meeting_to_end;
};

// "Idle", "Confirming", "Active" or "Ending".
std::string_view state_name(const DetectionState& state);
// The followed process, absent while Idle.
std::optional<TrackedProcess> tracked_process(const DetectionState& state);
bool is_in_meeting_state(const DetectionState& state);

std::string meeting_identity_key(std::uint32_t pid, std::string_view platform_id,
                                 const std::optional<std::string>& url);
bool urls_match(const std::optional<std::string>& followed, const std::string& candidate);
// Index into `candidates` of the best matched candidate, if any.
std::optional<std::size_t> choose_best_candidate(const DetectionState& state,
                                                 const std::vector<MeetingCandidate>& candidates);

Transition step_detection_state(DetectionState state,
                                const std::vector<MeetingCandidate>& candidates,
                                const Clock& clock);
TransitionWithoutApps step_detection_state_without_apps(DetectionState state, const Clock& clock);

}  // namespace velkin::meetings
