/*
 * Builds the fixed table of twelve meeting-application profiles used by discovery and the
 * accessibility scan. Each entry gives, in field order, the in-call signals in the order they are
 * tested, a platform id, application names, process executable names, URL patterns, window title
 * hints and the least number of distinct evidence texts a scan must collect. A candidate refers to
 * its profile by position in this vector, so the order is part of the contract. Both Discord
 * entries share the platform id "discord" and require two signals; the last entry gathers many
 * smaller services under "generic".
 */
#include "meeting_detection/profiles.h"

namespace velkin::meetings {
namespace {

using K = SignalPattern::Kind;

// The role is left empty; only RoleMatch signals ever compare it, so every other kind is built
// here.
SignalPattern sig(K kind, std::string text) {
    return {kind, std::move(text), {}};
}
// Takes the role first and the title second, while SignalPattern stores text before role, so the
// initializer swaps them: role("AXButton", "hang up") gives text "hang up" and role "AXButton".
SignalPattern role(std::string role, std::string title) {
    return {K::RoleMatch, std::move(title), std::move(role)};
}

}  // namespace

// A new vector is built on every call; callers that index it by profile position need the same
// order each time, which the fixed sequence of push_back calls below guarantees.
std::vector<MeetingAppProfile> meeting_app_profiles() {
    std::vector<MeetingAppProfile> p;
    // Matches the twelve entries pushed below; adding a profile without raising it only costs a
    // reallocation. Google Meet has no application or process names and is found by URL and the
    // "Meet" title hint alone, and FaceTime has only application names.
    p.reserve(12);

    // 0: Microsoft Teams
    p.push_back(
        {{sig(K::AutomationId, "hangup-button"), sig(K::Shortcut, "Ctrl+Shift+H"),
          sig(K::Shortcut, "\u2318\u21E7H"), role("AXButton", "hang up"), role("AXButton", "leave"),
          sig(K::NameContains, "leave"), role("AXCheckBox", "Mute mic")},
         "teams",
         {"microsoft teams", "teams", "msteams"},
         {"ms-teams.exe", "teams.exe"},
         {"teams.microsoft.com", "teams.live.com"},
         {},
         1});
    // 1: Zoom
    p.push_back(
        {{sig(K::WindowTitle, "Zoom Meeting"), sig(K::WindowTitle, "meeting room"),
          sig(K::NameContains, "meeting room"), sig(K::NameContains, "Return to meeting"),
          sig(K::NameContains, "In a Zoom Meeting"), sig(K::NameContains, "Zoom Video Container"),
          role("AXButton", "leave"), role("AXButton", "end meeting"),
          sig(K::AutomationIdContains, "leave"), sig(K::Shortcut, "Alt+Q")},
         "zoom",
         {"zoom.us", "zoom"},
         {"zoom.exe"},
         {"zoom.us/j", "zoom.us/wc", "zoom.us/my"},
         {},
         1});
    // 2: Google Meet
    p.push_back({{role("AXButton", "leave call"), role("AXButton", "end call"),
                  sig(K::NameContains, "leave call")},
                 "google_meet",
                 {},
                 {},
                 {"meet.google.com"},
                 {"Meet"},
                 1});
    // 3: Slack huddles
    p.push_back({{sig(K::NameContains, "huddle:"), sig(K::WindowTitle, "huddle:"),
                  role("AXButton", "leave huddle"), role("AXButton", "end huddle"),
                  role("AXButton", "leave audio"), role("AXButton", "disconnect from huddle")},
                 "slack",
                 {"slack"},
                 {"slack.exe"},
                 {"app.slack.com/huddle", "app.slack.com/client"},
                 {},
                 1});
    // 4: FaceTime
    p.push_back({{role("AXButton", "end"), role("AXButton", "leave")},
                 "facetime",
                 {"facetime"},
                 {},
                 {},
                 {},
                 1});
    // 5: Webex
    p.push_back({{sig(K::AutomationIdContains, "leave"), role("AXButton", "leave"),
                  role("AXButton", "end meeting")},
                 "webex",
                 {"webex", "cisco webex meetings"},
                 {"webexmta.exe", "ciscowebex.exe"},
                 {"webex.com"},
                 {},
                 1});
    // 6: Discord application
    p.push_back({{sig(K::MenuBarItem, "Disconnect"), role("AXButton", "Disconnect"),
                  sig(K::NameContains, "Disconnect"), sig(K::MenuBarItem, "Mute")},
                 "discord",
                 {"discord"},
                 {"discord.exe"},
                 {},
                 {},
                 2});
    // 7: Discord web client
    p.push_back({{sig(K::NameContains, "Voice Connected"), role("AXButton", "disconnect")},
                 "discord",
                 {},
                 {},
                 {"discord.com", "discordapp.com"},
                 {},
                 2});
    // 8: Signal
    p.push_back({{role("AXButton", "end call"), role("AXButton", "hang up"),
                  sig(K::NameContains, "End Call"), sig(K::NameContains, "Hang Up"),
                  role("Button", "End call"), role("Button", "Hang up")},
                 "signal",
                 {"signal"},
                 {"signal.exe"},
                 {},
                 {},
                 1});
    // 9: WhatsApp
    p.push_back({{role("AXButton", "end call"), role("AXButton", "hang up"),
                  sig(K::NameContains, "End call"), role("Button", "End call")},
                 "whatsapp",
                 {"whatsapp"},
                 {"whatsapp.exe"},
                 {"web.whatsapp.com"},
                 {},
                 1});
    // 10: Telegram
    p.push_back({{role("AXButton", "end call"), role("AXButton", "hang up"),
                  sig(K::NameContains, "End Call"), sig(K::NameContains, "Hang Up"),
                  role("Button", "End call")},
                 "telegram",
                 {"telegram"},
                 {"telegram.exe"},
                 {"web.telegram.org"},
                 {},
                 1});
    // 11: other meeting services
    p.push_back({{role("AXButton", "leave"), role("AXButton", "hangup"),
                  role("AXButton", "hang up"), role("AXButton", "end call"),
                  role("AXButton", "end meeting"), role("AXButton", "disconnect")},
                 "generic",
                 {"skype",        "skype for business",
                  "around",       "whereby",
                  "tuple",        "pop",
                  "tandem",       "riverside",
                  "gather",       "butter",
                  "ringcentral",  "ringcentral meetings",
                  "bluejeans",    "gotomeeting",
                  "goto meeting", "dialpad",
                  "lifesize",     "vonage",
                  "8x8 meet",     "8x8 work",
                  "jitsi meet",   "chime",
                  "amazon chime", "google meet",
                  "cal.com",      "daily.co"},
                 {"skype.exe", "lync.exe", "ringcentral.exe", "bluejeans.exe", "gotomeeting.exe"},
                 {"meet.jit.si",
                  "jitsi",
                  "riverside.fm",
                  "gather.town",
                  "app.gather.town",
                  "butter.us",
                  "livestorm.co",
                  "ping.gg",
                  "cal.com",
                  "daily.co",
                  "app.daily.co",
                  "pop.com",
                  "tuple.app",
                  "tandem.chat",
                  "meetings.ringcentral.com",
                  "bluejeans.com",
                  "gotomeeting.com",
                  "app.chime.aws",
                  "dialpad.com/meetings",
                  "8x8.vc"},
                 {},
                 1});
    // Inserting or removing an entry anywhere but the end shifts the index of every later profile,
    // and scan_candidates skips a candidate whose index falls past the end.
    return p;
}

}  // namespace velkin::meetings
