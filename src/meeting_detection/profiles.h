// The built-in meeting-application profiles: how each application is found among the processes
// and browser windows, and which interface elements show that a call is in progress.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velkin::meetings {

// One in-call signal. The kind names are also the prefixes of the evidence texts.
struct SignalPattern {
    enum class Kind {
        AutomationId,          // automation id equals `text`, ignoring ASCII case
        AutomationIdContains,  // automation id contains `text`, ignoring case
        Shortcut,              // name contains `text`, ignoring case
        RoleMatch,             // role equals `role` exactly and name contains `text`
        MenuBarItem,           // role is "AXMenuBarItem" and name contains `text`
        NameContains,          // name contains `text`
        WindowTitle,           // window or element name contains `text`
    };
    Kind kind;
    std::string text;  // for RoleMatch: the title
    std::string role;  // RoleMatch only
};

struct MeetingAppProfile {
    std::vector<SignalPattern> signals;  // in testing order
    std::string platform_id;
    std::vector<std::string> app_names;
    std::vector<std::string> process_names;
    std::vector<std::string> url_patterns;
    std::vector<std::string> title_hints;
    std::size_t min_signals = 1;
};

// The twelve profiles, in their fixed order (a candidate names its profile by position).
std::vector<MeetingAppProfile> meeting_app_profiles();

}  // namespace velkin::meetings
