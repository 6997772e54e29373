// Every row of the transition tables and the ranking rules, each as one line of a table: the
// state before, the candidates of the cycle, how much time has passed, and the state and actions
// after, written out as text.
#include "meeting_detection/state_machine.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace velkin::meetings {
namespace {

using testing::candidate;

// Wall-clock start for every ManualClock here; started_at_ms is printed as an offset from it, so
// "started=+1500" means the meeting began 1500 ms into the row.
constexpr std::int64_t kWall0 = 1'700'000'000'000;

// Renders an absent URL as "-" so expected strings can say url=-.
std::string opt(const std::optional<std::string>& s) {
    return s ? *s : "-";
}

// Prints every ActiveState field in a fixed order so one string comparison covers them all;
// browser is y or n, and id is the stored meeting row, -1 before one exists.
std::string describe_active(const ActiveState& a) {
    return "pid=" + std::to_string(a.pid) + " profile=" + std::to_string(a.profile_index) +
           " platform=" + a.platform_id + " app=" + a.app + " url=" + opt(a.url) +
           " browser=" + (a.is_browser ? "y" : "n") + " id=" + std::to_string(a.meeting_id) +
           " started=+" + std::to_string(a.started_at_ms - kWall0);
}

// seen and since are printed raw because they come from the clock's monotonic side, which starts
// at 0 here, while Active's start is wall time shown relative to kWall0.
std::string describe(const DetectionState& s) {
    if (std::holds_alternative<IdleState>(s)) return "Idle";
    if (const auto* c = std::get_if<ConfirmingState>(&s)) {
        return "Confirming(pid=" + std::to_string(c->pid) +
               " profile=" + std::to_string(c->profile_index) + " platform=" + c->platform_id +
               " app=" + c->app + " url=" + opt(c->url) +
               " seen=" + std::to_string(c->first_seen_ms) + ")";
    }
    if (const auto* a = std::get_if<ActiveState>(&s)) return "Active(" + describe_active(*a) + ")";
    // Anything not matched above must be EndingState; std::get throws std::bad_variant_access
    // otherwise.
    const auto& e = std::get<EndingState>(s);
    return "Ending(" + describe_active(e.meeting) + " since=" + std::to_string(e.ending_since_ms) +
           ")";
}

// Actions are space-separated in emitted order, so a browser switch reads "End(7) Start(...)" and
// an empty list gives "".
std::string describe(const std::vector<DetectionAction>& actions) {
    std::string out;
    for (const auto& a : actions) {
        if (!out.empty()) out += " ";
        if (const auto* e = std::get_if<EndAction>(&a)) {
            out += "End(" + std::to_string(e->meeting_id) + ")";
        } else {
            // Any action that is not an EndAction is taken to be a StartAction, the only other
            // kind these rows produce.
            const auto& s = std::get<StartAction>(a);
            out += "Start(" + s.app + "," + opt(s.url) + "," + s.platform_id + "," +
                   std::to_string(s.pid) + ")";
        }
    }
    return out;
}

// started_at_ms is fixed at kWall0, so an unchanged start prints "started=+0"; a transition that
// creates a new meeting shows the row's elapsed time instead.
ActiveState active(std::string app, std::uint32_t pid, std::string platform, std::size_t profile,
                   bool browser, std::int64_t id, std::optional<std::string> url = std::nullopt) {
    ActiveState a;
    a.app = std::move(app);
    a.pid = pid;
    a.platform_id = std::move(platform);
    a.profile_index = profile;
    a.is_browser = browser;
    a.meeting_id = id;
    a.url = std::move(url);
    a.started_at_ms = kWall0;
    return a;
}

// Brace order follows ConfirmingState's members; the 0 is first_seen_ms, so the confirm timeout
// counts from the row's monotonic 0.
ConfirmingState confirming(std::string app, std::uint32_t pid, std::string platform,
                           std::size_t profile, std::optional<std::string> url = std::nullopt) {
    return ConfirmingState{pid, profile, std::move(platform), 0, std::move(url), std::move(app)};
}

// ending_since_ms 0 means the grace period runs from monotonic 0, so elapsed_ms alone decides
// whether it has expired.
EndingState ending(ActiveState a) {
    return EndingState{std::move(a), 0};
}

// Base Meet URL; variants differing only in case or query must count as the same meeting, while
// another code must not.
const std::string kMeet = "https://meet.google.com/abc-defg-hij";

// One transition: before plus candidates, stepped after elapsed_ms on a fresh clock, must give the
// after state and actions exactly as describe renders them.
struct Row {
    const char* name;
    DetectionState before;
    std::vector<MeetingCandidate> candidates;
    std::int64_t elapsed_ms;  // since the state's instants (all at monotonic 0)
    std::string after;
    std::string actions;
};

TEST(StateMachine, TransitionTable) {
    // candidate arguments as used here: app, pid, platform id, profile index, signal count,
    // matched flag, then an optional URL.
    auto zoom = candidate("zoom", 900, "zoom", 1, 2, true);
    auto zoom_unmatched = candidate("zoom", 900, "zoom", 1, 0, false);
    auto meet = candidate("chrome", 50, "google_meet", 2, 1, true, kMeet + "?authuser=0");
    // Same meeting as kMeet once lower-cased and stripped of its query, but from pid 51, so a
    // refresh must take over the new pid and URL while keeping id 7.
    auto meet_upper = candidate("chrome", 51, "google_meet", 2, 1, true,
                                "HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ?x=1");
    auto meet_other =
        candidate("chrome", 50, "google_meet", 2, 1, true, "https://meet.google.com/xyz-abcd-efg");
    // Has no URL, so the row that uses it shows the confirming state's URL being kept.
    auto teams_no_url = candidate("ms-teams", 77, "teams", 0, 1, true);

    // Timings the rows pin: Confirming drops to Idle at 15000 ms without a match; Ending lasts
    // 30000 ms for apps and 10000 ms for browsers before End; a confirmed match starts with id -1
    // and started set to now; a browser whose URL base changes ends and restarts in one step,
    // while apps only refresh.
    const std::vector<Row> rows = {
        {"idle, no candidate", IdleState{}, {}, 0, "Idle", ""},
        {"idle, only unmatched", IdleState{}, {zoom_unmatched}, 0, "Idle", ""},
        {"idle, matched",
         IdleState{},
         {zoom},
         3000,
         "Confirming(pid=900 profile=1 platform=zoom app=zoom url=- seen=3000)",
         ""},
        {"confirming, none, 14.9 s",
         confirming("zoom", 900, "zoom", 1),
         {},
         14900,
         "Confirming(pid=900 profile=1 platform=zoom app=zoom url=- seen=0)",
         ""},
        {"confirming, none, 15.0 s", confirming("zoom", 900, "zoom", 1), {}, 15000, "Idle", ""},
        {"confirming, matched",
         confirming("zoom", 900, "zoom", 1),
         {zoom},
         1500,
         "Active(pid=900 profile=1 platform=zoom app=zoom url=- browser=n id=-1 started=+1500)",
         "Start(zoom,-,zoom,900)"},
        {"confirming, matched without url keeps the confirming url",
         confirming("ms-teams", 77, "teams", 0, "Daily standup"),
         {teams_no_url},
         0,
         "Active(pid=77 profile=0 platform=teams app=ms-teams url=Daily standup browser=n id=-1 "
         "started=+0)",
         "Start(ms-teams,Daily standup,teams,77)"},
        {"active, none",
         active("zoom", 900, "zoom", 1, false, 7),
         {zoom_unmatched},
         2000,
         "Ending(pid=900 profile=1 platform=zoom app=zoom url=- browser=n id=7 started=+0 "
         "since=2000)",
         ""},
        {"active browser, other url base: switch",
         active("chrome", 50, "google_meet", 2, true, 7, kMeet),
         {meet_other},
         500,
         "Active(pid=50 profile=2 platform=google_meet app=chrome "
         "url=https://meet.google.com/xyz-abcd-efg browser=y id=-1 started=+500)",
         "End(7) Start(chrome,https://meet.google.com/xyz-abcd-efg,google_meet,50)"},
        {"active browser without url: any url switches",
         active("chrome", 50, "google_meet", 2, true, 7),
         {meet},
         0,
         "Active(pid=50 profile=2 platform=google_meet app=chrome url=" + kMeet +
             "?authuser=0 browser=y id=-1 started=+0)",
         "End(7) Start(chrome," + kMeet + "?authuser=0,google_meet,50)"},
        {"active browser, same base in other case and query: refresh",
         active("chrome", 50, "google_meet", 2, true, 7, kMeet),
         {meet_upper},
         0,
         "Active(pid=51 profile=2 platform=google_meet app=chrome "
         "url=HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ?x=1 browser=y id=7 started=+0)",
         ""},
        {"active app never switches on url",
         active("zoom", 900, "zoom", 1, false, 7, "https://zoom.us/j/1"),
         {candidate("zoom", 900, "zoom", 1, 1, true, "https://zoom.us/j/2")},
         0,
         "Active(pid=900 profile=1 platform=zoom app=zoom url=https://zoom.us/j/2 browser=n id=7 "
         "started=+0)",
         ""},
        {"active refresh follows another process and profile",
         active("zoom", 900, "zoom", 1, false, 7),
         {candidate("slack", 901, "slack", 3, 1, true)},
         0,
         "Active(pid=901 profile=3 platform=slack app=slack url=- browser=n id=7 started=+0)",
         ""},
        {"active refresh, same pid and profile keeps app",
         active("zoom", 900, "zoom", 1, false, 7),
         {candidate("Zoom", 900, "other", 1, 1, true)},
         0,
         "Active(pid=900 profile=1 platform=zoom app=zoom url=- browser=n id=7 started=+0)",
         ""},
        {"ending app, none, 29.9 s",
         ending(active("zoom", 900, "zoom", 1, false, 7)),
         {},
         29900,
         "Ending(pid=900 profile=1 platform=zoom app=zoom url=- browser=n id=7 started=+0 "
         "since=0)",
         ""},
        {"ending app, none, 30 s",
         ending(active("zoom", 900, "zoom", 1, false, 7)),
         {},
         30000,
         "Idle",
         "End(7)"},
        {"ending browser, none, 9.9 s",
         ending(active("chrome", 50, "google_meet", 2, true, 7, kMeet)),
         {},
         9900,
         "Ending(pid=50 profile=2 platform=google_meet app=chrome url=" + kMeet +
             " browser=y id=7 started=+0 since=0)",
         ""},
        {"ending browser, none, 10 s",
         ending(active("chrome", 50, "google_meet", 2, true, 7, kMeet)),
         {},
         10000,
         "Idle",
         "End(7)"},
        {"ending without stored row ends -1",
         ending(active("zoom", 900, "zoom", 1, false, -1)),
         {},
         30000,
         "Idle",
         "End(-1)"},
        {"ending, matched, same meeting: back to active",
         ending(active("zoom", 900, "zoom", 1, false, 7)),
         {zoom},
         20000,
         "Active(pid=900 profile=1 platform=zoom app=zoom url=- browser=n id=7 started=+0)",
         ""},
        {"ending browser, matched other base: switch",
         ending(active("chrome", 50, "google_meet", 2, true, 7, kMeet)),
         {meet_other},
         1000,
         "Active(pid=50 profile=2 platform=google_meet app=chrome "
         "url=https://meet.google.com/xyz-abcd-efg browser=y id=-1 started=+1000)",
         "End(7) Start(chrome,https://meet.google.com/xyz-abcd-efg,google_meet,50)"},
    };

    // A new clock per row, advanced before the step, makes elapsed_ms the full time since every
    // instant stored in the before state.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock(kWall0);
        clock.advance(row.elapsed_ms);
        Transition t = step_detection_state(row.before, row.candidates, clock);
        EXPECT_EQ(describe(t.state), row.after);
        EXPECT_EQ(describe(t.actions), row.actions);
    }
}

// Steps taken when no meeting app runs at all: there is no candidate list, and an ended meeting
// comes back as meeting_to_end instead of an action.
TEST(StateMachine, WithoutAppsTable) {
    struct WithoutRow {
        const char* name;
        DetectionState before;
        std::int64_t elapsed_ms;
        std::string after;
        std::optional<std::int64_t> ended;
    };
    // Confirming is dropped at once, an active meeting moves to Ending with browser cleared so the
    // 30 s app grace applies to browsers too, and meeting_to_end is set only when that grace
    // expires.
    const std::vector<WithoutRow> rows = {
        {"idle", IdleState{}, 0, "Idle", std::nullopt},
        {"confirming ends at once", confirming("zoom", 900, "zoom", 1), 100, "Idle", std::nullopt},
        {"active browser becomes ending without browser grace",
         active("chrome", 50, "google_meet", 2, true, 7, kMeet), 400,
         "Ending(pid=50 profile=2 platform=google_meet app=chrome url=" + kMeet +
             " browser=n id=7 started=+0 since=400)",
         std::nullopt},
        {"ending, 29.9 s", ending(active("chrome", 50, "google_meet", 2, true, 7)), 29900,
         "Ending(pid=50 profile=2 platform=google_meet app=chrome url=- browser=y id=7 "
         "started=+0 since=0)",
         std::nullopt},
        {"ending, 30 s, browser too", ending(active("chrome", 50, "google_meet", 2, true, 7)),
         30000, "Idle", 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock(kWall0);
        clock.advance(row.elapsed_ms);
        TransitionWithoutApps t = step_detection_state_without_apps(row.before, clock);
        EXPECT_EQ(describe(t.state), row.after);
        EXPECT_EQ(t.meeting_to_end, row.ended);
    }
}

// choose_best_candidate returns an index into the candidates, or nullopt when none is matched;
// each row isolates one preference.
TEST(StateMachine, RankingTable) {
    struct RankRow {
        const char* name;
        DetectionState state;
        std::vector<MeetingCandidate> candidates;
        std::optional<std::size_t> chosen;
    };
    // Preferences shown pairwise: the current meeting's URL identity over its followed pid, the
    // followed pid over more signals, the current platform over others, then more signals, the
    // smaller platform id, the smaller lower-cased app name, and on a full tie the later index.
    const std::vector<RankRow> rows = {
        {"no matched candidate",
         IdleState{},
         {candidate("zoom", 1, "zoom", 1, 3, false)},
         std::nullopt},
        {"followed process beats more signals",
         active("zoom", 900, "zoom", 1, false, 7),
         {candidate("zoom", 900, "zoom", 1, 1, true), candidate("zoom", 901, "zoom", 1, 5, true)},
         0},
        {"idle: more signals win",
         IdleState{},
         {candidate("zoom", 900, "zoom", 1, 1, true), candidate("zoom", 901, "zoom", 1, 5, true)},
         1},
        {"equal counts: smaller platform id wins",
         IdleState{},
         {candidate("zoom", 900, "zoom", 1, 1, true), candidate("slack", 901, "slack", 3, 1, true)},
         1},
        {"same platform beats other platform with more signals",
         confirming("zoom", 900, "zoom", 1),
         {candidate("slack", 5, "slack", 3, 4, true), candidate("zoom", 6, "zoom", 1, 1, true)},
         1},
        {"same identity key by url beats same process",
         active("chrome", 50, "google_meet", 2, true, 7, kMeet),
         {candidate("chrome", 50, "google_meet", 2, 1, true, "https://meet.google.com/other"),
          candidate("chrome", 60, "google_meet", 2, 1, true, kMeet + "?hl=de")},
         1},
        {"all equal: the later one wins",
         IdleState{},
         {candidate("zoom", 900, "zoom", 1, 1, true), candidate("zoom", 900, "zoom", 1, 1, true)},
         1},
        {"app compared lower-cased, smaller wins",
         IdleState{},
         {candidate("Zoom", 1, "zoom", 1, 1, true), candidate("aoom", 2, "zoom", 1, 1, true)},
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(choose_best_candidate(row.state, row.candidates), row.chosen);
    }
}

// Identity keys use the lower-cased URL without its query when the text is a URL, and otherwise
// "proc:" with platform and pid, as the Teams title "Daily standup" shows.
TEST(StateMachine, IdentityKeysAndUrlTests) {
    EXPECT_EQ(meeting_identity_key(4120, "zoom", std::nullopt), "proc:zoom:4120");
    EXPECT_EQ(meeting_identity_key(1, "google_meet", "HTTPS://Meet.Google.com/ABC?x=Y"),
              "url:https://meet.google.com/abc");
    EXPECT_EQ(meeting_identity_key(7, "teams", "Daily standup"), "proc:teams:7");
    // urls_match is false when the stored URL is absent, ignores case and query, and still
    // compares the path, so /x and /y differ.
    EXPECT_FALSE(urls_match(std::nullopt, "https://a.b"));
    EXPECT_TRUE(urls_match("https://A.b/x?1", "https://a.B/X?2"));
    EXPECT_FALSE(urls_match("https://a.b/x", "https://a.b/y"));
}

}  // namespace
}  // namespace velkin::meetings
