// The accessibility scan: looks for each candidate's in-call signals in its process's windows,
// then gives unmatched browser candidates a second chance through in-call URL rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "meeting_detection/discovery.h"
#include "meeting_detection/profiles.h"
#include "platform/accessibility_tree.h"

namespace velkin::meetings {

inline constexpr std::int64_t kScanBudgetMs = 5000;  // per process: no further window after this

struct ProcessScan {
    std::vector<std::string> signals;
    std::size_t signal_count = 0;
    bool matched = false;
};

std::vector<MeetingCandidate> scan_candidates(std::vector<MeetingCandidate> candidates,
                                              const std::vector<MeetingAppProfile>& profiles,
                                              platform::AccessibilityTree& tree,
                                              const Clock& clock);

ProcessScan scan_process_windows(std::uint32_t pid, const MeetingAppProfile& profile,
                                 platform::AccessibilityTree& tree, const Clock& clock);

bool signal_matches_element(const SignalPattern& signal, const std::string& role,
                            const std::optional<std::string>& name,
                            const std::optional<std::string>& automation_id);
std::string describe_signal_match(const SignalPattern& signal, const std::string& role,
                                  const std::string& name);
// Whether a candidate's page text shows a call for platforms with a URL rule.
bool in_call_url(const std::string& platform_id, const std::string& url);

}  // namespace velkin::meetings
