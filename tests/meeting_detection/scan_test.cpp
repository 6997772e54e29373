// The accessibility scan against scripted windows: which evidence texts a window yields, when the
// scan stops, and the in-call URL rules.
#include "meeting_detection/scan.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "test_support.h"

namespace velkin::meetings {
namespace {

using platform::fake::FakeDesktop;
using platform::fake::FakeWindow;
using testing::element;

// Joins evidence texts with " | " so a whole scan result compares as one string: {"a","b"} gives
// "a | b", and an empty vector gives "", which is how rows that expect no evidence are written.
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : " | ") + t;
    return out;
}

// One scripted case: profile indexes into meeting_app_profiles(), the windows are loaded into a
// fresh FakeDesktop, and signals is the expected joined evidence in the order the scan produced
// it.
struct Row {
    const char* name;
    std::size_t profile;
    std::vector<FakeWindow> windows;
    std::string signals;
    // Expected ProcessScan::matched, which can be false even with evidence present, as the Discord
    // row with a single text below min_signals shows.
    bool matched;
};

// Each row pins one rule of how windows become evidence texts: signal order within the profile,
// equal texts kept once, case-sensitive role names, unnamed elements, hidden or foreign windows,
// and lower-cased matching that still reports the name as given.
TEST(Scan, EvidenceTable) {
    const std::vector<Row> rows = {
        {"teams hang-up button: first signal in profile order wins",
         0,
         {{7,
           "Teams",
           true,
           {},
           true,
           {element("Leave (Ctrl+Shift+H)", "Button", "hangup-button")}}},
         "automation_id=hangup-button",
         true},
        {"slack window title found before any element",
         3,
         {{7, "Huddle: design", true, {}, true, {element("Leave huddle", "Button")}}},
         "window_title=huddle: (Huddle: design)",
         true},
        {"zoom element 'Meeting room': window_title signal comes first",
         1,
         {{7, "Zoom", true, {}, true, {element("Meeting room", "Pane")}}},
         "window_title=meeting room (Meeting room)",
         true},
        {"discord: two equal elements give one text, below min_signals",
         6,
         {{7,
           "Discord",
           true,
           {},
           true,
           {element("Disconnect", "Text"), element("Disconnect", "Text")}}},
         "name_contains=Disconnect (Disconnect)",
         false},
        {"discord: menu bar item and name give two texts",
         6,
         {{7,
           "Discord",
           true,
           {},
           true,
           {element("Disconnect", "MenuBarItem"), element("Disconnect now", "Text")}}},
         "menu_bar_item=Disconnect (Disconnect) | name_contains=Disconnect (Disconnect now)",
         true},
        {"role 'button' in lower case never matches a role signal",
         11,
         {{7, "Skype", true, {}, true, {element("Leave", "button")}}},
         "",
         false},
        {"role 'Button' matches 'AXButton'; evidence shows the signal's role",
         11,
         {{7, "Skype", true, {}, true, {element("Leave call", "Button")}}},
         "role_match=AXButton:leave (Leave call)",
         true},
        {"element without a name yields only automation-id texts",
         1,
         {{7, "Zoom", true, {}, true, {element(std::nullopt, "Button", "btn-leave-x")}}},
         "",
         false},
        {"automation_id_contains on a named search hit",
         1,
         {{7, "Zoom", true, {}, true, {element("Leave", "Text", "btn-LEAVE-x")}}},
         "automation_id_contains=leave",
         true},
        {"unreadable window name skips title signals",
         3,
         {{7, "Huddle: design", true, {}, false, {}}},
         "",
         false},
        {"process without windows", 0, {}, "", false},
        {"invisible window is not examined", 3, {{7, "Huddle: x", false, {}, true, {}}}, "", false},
        {"other process's window is not examined",
         3,
         {{8, "Huddle: x", true, {}, true, {}}},
         "",
         false},
        {"non-ASCII names are lower-cased and kept as reported",
         11,
         {{7, "Skype", true, {}, true, {element("ÄRGER – HANG UP", "Button")}}},
         "role_match=AXButton:hang up (ÄRGER – HANG UP)",
         true},
        {"signal name match",
         8,
         {{7, "Signal", true, {}, true, {element("End CALL now", "Pane")}}},
         "name_contains=End Call (End CALL now)",
         true},
    };
    const auto profiles = meeting_app_profiles();
    ManualClock clock;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDesktop desktop;
        for (const auto& w : row.windows) desktop.add_window(w);
        // Every row scans pid 7, so the window owned by pid 8 checks that other processes' windows
        // are ignored.
        ProcessScan scan = scan_process_windows(7, profiles[row.profile], desktop, clock);
        EXPECT_EQ(joined(scan.signals), row.signals);
        // signal_count must equal the number of texts kept, so two identical Disconnect elements
        // count once.
        EXPECT_EQ(scan.signal_count, scan.signals.size());
        EXPECT_EQ(scan.matched, row.matched);
    }
}

// The scan ends early in two ways: once the texts reach the profile's min_signals, and once the
// time budget is spent after a window's search.
TEST(Scan, StopsAtMinSignalsAndAtTheTimeBudget) {
    const auto profiles = meeting_app_profiles();
    ManualClock clock;
    FakeDesktop desktop;
    desktop.add_window({7, "Discord", true, {}, true, {element("Disconnect", "Text")}});
    desktop.add_window(
        {7, "Discord 2", true, {}, true, {element("Disconnect call", "MenuBarItem")}});
    // The first window's search takes six seconds: the second window is never examined.
    desktop.on_search([&] { clock.advance(6000); });
    // The hook moves the shared clock 6000 ms forward inside the first search, so the budget is
    // gone after that window; search_count of 1 proves the second window was skipped, and its
    // single text stays below Discord's min_signals.
    ProcessScan slow = scan_process_windows(7, profiles[6], desktop, clock);
    EXPECT_EQ(desktop.search_count(), 1);
    EXPECT_EQ(joined(slow.signals), "name_contains=Disconnect (Disconnect)");
    EXPECT_FALSE(slow.matched);

    // Without the delay both windows are read and the two texts reach min_signals.
    desktop.on_search(nullptr);
    // The clock still reads 6000 ms from the slow scan, yet both windows are read, so the budget
    // runs from each scan's own start, not from the clock's origin.
    ProcessScan fast = scan_process_windows(7, profiles[6], desktop, clock);
    EXPECT_EQ(fast.signal_count, 2u);
    EXPECT_TRUE(fast.matched);

    // Zoom matches on the first window's title: no search is made at all.
    FakeDesktop zoom;
    zoom.add_window({7, "Zoom Meeting", true, {}, true, {element("Leave", "Button")}});
    // One title text is enough for Zoom, so the scan stops before any element search, which
    // search_count 0 confirms.
    ProcessScan z = scan_process_windows(7, profiles[1], zoom, clock);
    EXPECT_EQ(joined(z.signals), "window_title=Zoom Meeting (Zoom Meeting)");
    EXPECT_EQ(zoom.search_count(), 0);
}

// in_call_url looks only at the platform id and the URL text, and ignores case throughout.
TEST(Scan, InCallUrlRules) {
    // Meet needs a letters-only three-four-three code, optionally followed by a slash or query but
    // not a fragment, and may sit inside a longer title; Zoom needs something after /j/ or a
    // /wc/.../join path; Teams takes a calling route or meetingjoin=true; Slack and Webex stay
    // false.
    const std::vector<std::tuple<const char*, const char*, bool>> rows = {
        {"google_meet", "https://meet.google.com/abc-defg-hij?authuser=0", true},
        {"google_meet", "https://meet.google.com/abc-defg-hij/", true},
        {"google_meet", "Meet - MEET.GOOGLE.COM/ABC-DEFG-HIJ", true},
        {"google_meet", "https://meet.google.com/abcdefghij", false},
        {"google_meet", "https://meet.google.com/landing", false},
        {"google_meet", "https://meet.google.com/abc-defg-hij#x", false},
        {"google_meet", "https://meet.google.com/abc-defg-12", false},
        {"google_meet", "https://meet.google.com/", false},
        {"zoom", "https://zoom.us/j", false},
        {"zoom", "https://zoom.us/j/123", true},
        {"zoom", "https://ZOOM.US/wc/55/join", true},
        {"teams", "https://teams.microsoft.com/_#/calling/xyz", true},
        {"teams", "https://teams.live.com/v2/?meetingjoin=true", true},
        {"teams", "https://teams.microsoft.com/_#/chat", false},
        {"slack", "https://app.slack.com/huddle/T1/C2", false},
        {"webex", "https://x.webex.com/meet/j/1", false},
    };
    for (const auto& [platform, url, expected] : rows) {
        EXPECT_EQ(in_call_url(platform, url), expected) << platform << " " << url;
    }
}

// scan_candidates scans each candidate's windows and, where that leaves it unmatched, falls back
// to in_call_url on its URL; the result keeps input order and length.
TEST(Scan, UrlRuleGivesUnmatchedCandidatesASecondChance) {
    const auto profiles = meeting_app_profiles();
    ManualClock clock;
    FakeDesktop desktop;
    desktop.add_window({9, "Meet", true, {}, true, {element("Leave call", "Button")}});
    std::vector<MeetingCandidate> found = {
        testing::candidate("chrome", 8, "google_meet", 2, 0, false,
                           "https://meet.google.com/ABC-defg-hij?x"),
        testing::candidate("chrome", 9, "google_meet", 2, 0, false,
                           "https://meet.google.com/abc-defg-hij"),
        testing::candidate("chrome", 10, "slack", 3, 0, false, "https://app.slack.com/huddle"),
    };
    auto scanned = scan_candidates(found, profiles, desktop, clock);
    ASSERT_EQ(scanned.size(), 3u);
    // No windows, URL rule holds: one text with the url in its own case.
    EXPECT_TRUE(scanned[0].matched);
    EXPECT_EQ(scanned[0].signal_count, 1u);
    // The fallback adds exactly one text, "UrlInCall:" plus the URL as given, with upper-case code
    // and query intact although the rule compared it case-insensitively.
    EXPECT_EQ(joined(scanned[0].signals), "UrlInCall:https://meet.google.com/ABC-defg-hij?x");
    // Matched by the scan: no UrlInCall text.
    EXPECT_TRUE(scanned[1].matched);
    // Once the window scan matched, the URL rule is not consulted, so only the role text appears.
    EXPECT_EQ(joined(scanned[1].signals), "role_match=AXButton:leave call (Leave call)");
    // No URL rule for slack.
    EXPECT_FALSE(scanned[2].matched);
}

}  // namespace
}  // namespace velkin::meetings
