// Discovery, the name tables and the profile table, case by case against a scripted desktop.
#include "meeting_detection/discovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "platform/fake/fake_desktop.h"
#include "test_support.h"

namespace velkin::meetings {
namespace {

using platform::fake::FakeDesktop;
using platform::fake::FakeWindow;

// Each candidate becomes app|url|platform_id|profile_index|pid, with "-" for a missing url and ";
// " between candidates. An empty list gives "", and candidate order is part of every expected
// string.
std::string describe(const std::vector<MeetingCandidate>& candidates) {
    std::string out;
    for (const auto& c : candidates) {
        if (!out.empty()) out += "; ";
        out += c.app + "|" + (c.url ? *c.url : "-") + "|" + c.platform_id + "|" +
               std::to_string(c.profile_index) + "|" + std::to_string(c.pid);
    }
    return out;
}

// One case: setup scripts processes and windows on a fresh desktop, tracked is the process carried
// in from the previous cycle, and expected is the describe() text.
struct Row {
    const char* name;
    std::function<void(FakeDesktop&)> setup;
    std::optional<TrackedProcess> tracked;
    std::string expected;
};

TEST(Discovery, CandidateTable) {
    const std::vector<Row> rows = {
        {"nothing running", [](FakeDesktop& d) { d.add_process("bash", 10); }, std::nullopt, ""},
        {"tracked process ended", [](FakeDesktop& d) { d.add_process("bash", 10); },
         TrackedProcess{"zoom", 1, 99}, ""},
        {"tracked first, with its tracked platform, listed once",
         [](FakeDesktop& d) {
             // The tracked pid 30 is listed first under its tracked platform and index (teams, 0),
             // not under the zoom profile its name would match, and it appears only once.
             // slack.exe is then found by name at profile index 3.
             d.add_process("slack.exe", 20);
             d.add_process("Zoom.exe", 30);
         },
         TrackedProcess{"teams", 0, 30}, "Zoom.exe|-|teams|0|30; slack.exe|-|slack|3|20"},
        {"tracked profile process: its web-view children are not added that cycle",
         [](FakeDesktop& d) {
             // Tracking the profile process pid 40 suppresses its web-view child 41 for this
             // cycle.
             d.add_process("ms-teams.exe", 40);
             d.add_process("msedgewebview2.exe", 41, 40);
         },
         TrackedProcess{"teams", 0, 40}, "ms-teams.exe|-|teams|0|40"},
        {"tracked web-view child keeps its own name; parent still added",
         [](FakeDesktop& d) {
             // When the tracked pid is the child itself, it keeps its own process name rather than
             // the parent-qualified one. The parent 40 is still found by name.
             d.add_process("ms-teams.exe", 40);
             d.add_process("msedgewebview2.exe", 41, 40);
         },
         TrackedProcess{"teams", 0, 41},
         "msedgewebview2.exe|-|teams|0|41; ms-teams.exe|-|teams|0|40"},
        {"names compare whole and case-blind",
         [](FakeDesktop& d) {
             // Teams.EXE matches the teams entry regardless of case. ms-teams-updater.exe contains
             // a profile name but is not equal to one, so it is not found.
             d.add_process("Teams.EXE", 50);
             d.add_process("ms-teams-updater.exe", 51);
         },
         std::nullopt, "Teams.EXE|-|teams|0|50"},
        {"Linux executables without .exe match",
         [](FakeDesktop& d) {
             // zoom-helper is not found because only whole names count. Discord matches at profile
             // index 6.
             d.add_process("zoom", 60);
             d.add_process("zoom-helper", 61);
             d.add_process("Discord", 62);
         },
         std::nullopt, "zoom|-|zoom|1|60; Discord|-|discord|6|62"},
        {"web-view child named in the parent's entry; grandchild not added",
         [](FakeDesktop& d) {
             // The web-view child 71 is reported as "parent (child)". The grandchild 72 and the
             // non-web-view child 73 are not added.
             d.add_process("ms-teams.exe", 70);
             d.add_process("MsEdgeWebView2.exe", 71, 70);
             d.add_process("msedgewebview2.exe", 72, 71);
             d.add_process("helper.exe", 73, 70);
         },
         std::nullopt, "ms-teams.exe|-|teams|0|70; ms-teams.exe (MsEdgeWebView2.exe)|-|teams|0|71"},
        {"browser window: title in its own case, app lower-cased",
         [](FakeDesktop& d) {
             // The browser's app name is reported lower-cased while the window title keeps its
             // case. The title matches google_meet (index 2) even though its host is written in
             // mixed case.
             d.add_process("Chrome.EXE", 80);
             d.add_window({80, "Meet - ABC - Meet.Google.com/abc-defg-hij"});
         },
         std::nullopt, "chrome.exe|Meet - ABC - Meet.Google.com/abc-defg-hij|google_meet|2|80"},
        {"Linux browser executable",
         [](FakeDesktop& d) {
             // A bare "chrome" counts as a browser. The zoom.us/j/ title maps to zoom, index 1.
             d.add_process("chrome", 81);
             d.add_window({81, "zoom.us/j/123 - Google Chrome"});
         },
         std::nullopt, "chrome|zoom.us/j/123 - Google Chrome|zoom|1|81"},
        {"Debian's Chromium and Firefox ESR are browsers too",
         [](FakeDesktop& d) {
             // Both processes have one window each, so each yields one candidate, in process
             // order.
             d.add_process("chromium", 87);
             d.add_window({87, "zoom.us/j/9 - Chromium"});
             d.add_process("firefox-esr", 88);
             d.add_window({88, "meet.google.com/xyz-abcd-efg"});
         },
         std::nullopt,
         "chromium|zoom.us/j/9 - Chromium|zoom|1|87; "
         "firefox-esr|meet.google.com/xyz-abcd-efg|google_meet|2|88"},
        {"title hint equals whole title in any case, not a prefix",
         [](FakeDesktop& d) {
             // Pid 82's title "Meet - daily" only starts with the hint "Meet", so it does not
             // count. Pid 83's "MEET" equals the hint whole, ignoring case, and is the only
             // candidate.
             d.add_process("firefox.exe", 82);
             d.add_process("firefox.exe", 83);
             d.add_window({82, "Meet - daily"});
             d.add_window({83, "MEET"});
         },
         std::nullopt, "firefox.exe|MEET|google_meet|2|83"},
        {"one browser process matching two profiles: first profile only",
         [](FakeDesktop& d) {
             // One process has windows for teams (index 0) and zoom (index 1). Only the earlier
             // profile, teams, is reported.
             d.add_process("msedge.exe", 84);
             d.add_window({84, "teams.microsoft.com"});
             d.add_window({84, "zoom.us/j/5"});
         },
         std::nullopt, "msedge.exe|teams.microsoft.com|teams|0|84"},
        {"two browsers, same profile: first window in order",
         [](FakeDesktop& d) {
             // Opera's window is added before Brave's, so Opera wins even though Brave's process
             // is listed first. Window order, not process order, decides.
             d.add_process("brave.exe", 85);
             d.add_process("opera.exe", 86);
             d.add_window({86, "webex.com room"});
             d.add_window({85, "webex.com other"});
         },
         std::nullopt, "opera.exe|webex.com room|webex|5|86"},
        {"non-browser window with a url pattern gives nothing",
         [](FakeDesktop& d) {
             // notepad.exe is not a browser name, so a title with a meeting address yields
             // nothing.
             d.add_process("notepad.exe", 87);
             d.add_window({87, "meet.google.com notes"});
         },
         std::nullopt, ""},
        {"profile process's own window is not offered as a browser",
         [](FakeDesktop& d) {
             // The tracked pid 88 appears only as the tracked entry. Its own window is not
             // reported again as a browser candidate.
             d.add_process("chrome.exe", 88);
             d.add_window({88, "meet.google.com/x"});
         },
         TrackedProcess{"google_meet", 2, 88}, "chrome.exe|-|google_meet|2|88"},
        {"invisible window is not listed",
         [](FakeDesktop& d) {
             // The third window field false marks the window invisible, and an invisible window
             // yields nothing.
             d.add_process("chrome.exe", 89);
             d.add_window({89, "meet.google.com/x", false});
         },
         std::nullopt, ""},
    };
    // The real profile table is used, so the profile indexes in the expected strings follow its
    // order.
    const auto profiles = meeting_app_profiles();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh desktop so no process or window leaks between cases. The same fake
        // serves both desktop parameters.
        FakeDesktop desktop;
        row.setup(desktop);
        EXPECT_EQ(describe(discover_meeting_apps(profiles, row.tracked, desktop, desktop)),
                  row.expected);
    }
}

// Without profiles nothing is found by name or title. A tracked process that is still running is
// still reported, with its own platform and index.
TEST(Discovery, EmptyProfileListYieldsAtMostTheTrackedProcess) {
    FakeDesktop desktop;
    desktop.add_process("zoom.exe", 5);
    desktop.add_process("chrome.exe", 6);
    desktop.add_window({6, "meet.google.com/abc"});
    EXPECT_EQ(describe(discover_meeting_apps({}, TrackedProcess{"zoom", 1, 5}, desktop, desktop)),
              "zoom.exe|-|zoom|1|5");
    EXPECT_EQ(describe(discover_meeting_apps({}, std::nullopt, desktop, desktop)), "");
}

// The browser test is case-blind and accepts substrings, so "my-chrome.exe" counts. A web-view
// child label, "com.google.chrome.app" without a suffix, "pid:42" and "chrome.exe.bak" do not.
TEST(Discovery, BrowserNames) {
    const std::vector<std::pair<const char*, bool>> rows = {
        {"Google Chrome", true},
        {"CHROME.EXE", true},
        {"chrome", true},
        {"msedge", true},
        {"ms-teams.exe (msedgewebview2.exe)", false},
        {"Windows Media Player", true},  // "dia", a substring test
        {"com.google.chrome.app.abc", true},
        {"com.google.chrome.app", false},
        {"pid:42", false},
        {"zoom.exe", false},
        {"org.mozilla.firefox", true},
        {"my-chrome.exe", true},
        {"chrome.exe.bak", false},
    };
    for (const auto& [name, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_browser_name(name), expected);
    }
}

// Ids are matched exactly. The capitalised "Zoom", "manual" and "generic" all fall back to
// "Meeting".
TEST(Discovery, PlatformDisplayNames) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"zoom", "Zoom"},          {"teams", "Microsoft Teams"},  {"google_meet", "Google Meet"},
        {"slack", "Slack Huddle"}, {"facetime", "FaceTime"},      {"webex", "Webex"},
        {"discord", "Discord"},    {"whatsapp", "WhatsApp Call"}, {"telegram", "Telegram"},
        {"signal", "Signal"},      {"generic", "Meeting"},        {"Zoom", "Meeting"},
        {"manual", "Meeting"},
    };
    for (const auto& [id, display] : rows) EXPECT_EQ(platform_display_name(id), display) << id;
}

// The expected platform ids and signal counts are listed per profile position. The counts add up
// to 58: 7+10+3+6+2+3+4+2+6+4+5+6.
TEST(Profiles, TableShape) {
    const auto profiles = meeting_app_profiles();
    ASSERT_EQ(profiles.size(), 12u);
    const std::vector<std::size_t> counts = {7, 10, 3, 6, 2, 3, 4, 2, 6, 4, 5, 6};
    const std::vector<const char*> ids = {"teams",    "zoom",     "google_meet", "slack",
                                          "facetime", "webex",    "discord",     "discord",
                                          "signal",   "whatsapp", "telegram",    "generic"};
    std::size_t total = 0;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(profiles[i].platform_id, ids[i]);
        EXPECT_EQ(profiles[i].signals.size(), counts[i]);
        // Only positions 6 and 7 require two signals to match. Every other profile needs one.
        EXPECT_EQ(profiles[i].min_signals, (i == 6 || i == 7) ? 2u : 1u);
        total += profiles[i].signals.size();
    }
    EXPECT_EQ(total, 58u);
    EXPECT_EQ(profiles[11].url_patterns.size(), 20u);
    EXPECT_EQ(profiles[11].app_names.size(), 26u);
    // FaceTime has no process names, url patterns or title hints, so discovery can never report
    // it.
    const auto& facetime = profiles[4];
    EXPECT_TRUE(facetime.process_names.empty() && facetime.url_patterns.empty() &&
                facetime.title_hints.empty());
    // google_meet's sole title hint is what the whole-title case in the candidate table compares
    // against.
    EXPECT_EQ(profiles[2].title_hints, std::vector<std::string>{"Meet"});
}

}  // namespace
}  // namespace velkin::meetings
