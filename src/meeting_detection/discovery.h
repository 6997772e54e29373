// Process and window discovery: which meeting applications and meeting browser windows run now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meeting_detection/profiles.h"
#include "platform/process_list.h"
#include "platform/window_list.h"

namespace velkin::meetings {

// The process the state machine follows (present while Confirming, Active or Ending).
struct TrackedProcess {
    std::string platform_id;
    std::size_t profile_index = 0;
    std::uint32_t pid = 0;
};

struct MeetingCandidate {
    std::string app;
    std::optional<std::string> url;  // a browser window's title
    std::string platform_id;
    std::size_t profile_index = 0;
    std::uint32_t pid = 0;
    // Filled by the scan.
    std::vector<std::string> signals;
    std::size_t signal_count = 0;
    bool matched = false;
};

// Whether a reported executable name (any case) is the listed one. Linux executables carry no
// ".exe", so a listed "zoom.exe" also matches a process named "zoom".
bool exe_name_matches(std::string_view reported, std::string_view listed);

// Candidates: the tracked process first, then profile processes in profile and snapshot order
// (each followed by its embedded web-view children), then one browser window per profile.
std::vector<MeetingCandidate> discover_meeting_apps(const std::vector<MeetingAppProfile>& profiles,
                                                    const std::optional<TrackedProcess>& tracked,
                                                    platform::ProcessList& processes,
                                                    platform::WindowList& windows);

bool is_browser_name(std::string_view name);
std::string platform_display_name(std::string_view platform_id);

}  // namespace velkin::meetings
