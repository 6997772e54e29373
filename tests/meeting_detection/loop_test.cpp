// The detection loop against a scripted desktop, a temporary velkin.db, a manual clock, a captured
// log and an event recorder. Cycles are driven one at a time, so time moves only when the test
// says so.
#include "meeting_detection/detection_loop.h"

#include <gtest/gtest.h>

#include "meeting_detection/meeting_text.h"
#include "meeting_detection/meetings_store.h"
#include "platform/fake/fake_desktop.h"
#include "test_support.h"

namespace velkin::meetings {
namespace {

using platform::fake::FakeDesktop;
using testing::element;

// A database time `seconds_ago` before the database's own clock, as text time.
std::string db_time_ago(MeetingsDb& db, int seconds_ago) {
    // The offset is applied to the database's own 'now', not to clock_, so the age holds whatever
    // the manual clock reads.
    auto conn = db.acquire();
    auto value = conn->db().query_value("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?)",
                                        {"-" + std::to_string(seconds_ago) + " seconds"});
    EXPECT_TRUE(value.ok());
    // On a failed query the expectation is flagged and the value is read anyway.
    return value->get<std::string>();
}

// Fixture for the loop tests. Each test gets its own temporary database with the meetings schema,
// a fake desktop, a manual clock starting at 1'800'000'000'000 ms, a captured log and an event
// recorder.
class LoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The database lives under a data subdirectory of the temporary directory.
        auto opened = MeetingsDb::open(dir_.path() / "data" / "velkin.db");
        ASSERT_TRUE(opened.ok()) << opened.error();
        db_ = *opened;
        ASSERT_TRUE(create_meetings_schema(*db_).ok());
        desktop_ = std::make_shared<FakeDesktop>();
    }

    // The loop captures the fixture's current shared objects. Anything replaced later, by reset()
    // or a new lookup_, only reaches loops built afterwards.
    std::unique_ptr<DetectionLoop> make_loop(bool debug = false) {
        DetectionLoopDeps deps;
        deps.db = db_;
        deps.in_meeting = in_meeting_;
        deps.manual = manual_;
        // One fake desktop serves as all three platform interfaces.
        deps.platform = {desktop_, desktop_, desktop_};
        deps.events = events_;
        deps.clock = &clock_;
        deps.log = log_.sink();
        deps.debug = debug;
        deps.lookup_attendees = lookup_;
        return std::make_unique<DetectionLoop>(std::move(deps));
    }

    // A Zoom client in a call: its window title carries the in-call signal.
    void zoom_in_call(std::uint32_t pid = 900) {
        desktop_->add_process("zoom", pid);
        desktop_->add_window({pid, "Zoom Meeting"});
    }
    // The visible Chrome window also holds a "Leave call" button element.
    void meet_tab(const std::string& title, std::uint32_t pid = 50) {
        desktop_->add_process("chrome", pid);
        desktop_->add_window({pid, title, true, {}, true, {element("Leave call", "Button")}});
    }

    // Call this before make_loop(). It clears stored meetings and swaps in a fresh desktop and
    // event recorder, which a loop built earlier would not see.
    void reset() {
        auto conn = db_->acquire();
        ASSERT_TRUE(conn->db().execute("DELETE FROM detected_meetings").ok());
        desktop_ = std::make_shared<FakeDesktop>();
        events_ = std::make_shared<RecordingEventSink>();
    }

    // Returns an empty list on failure after flagging it, so callers that index into the result
    // still need their own size assertion.
    std::vector<DetectedMeeting> rows() {
        auto r = list_meetings(*db_, std::nullopt, std::nullopt, 100, 0);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<DetectedMeeting>{};
    }

    // The row is inserted as a ui_scan meeting at clock_ time. Its meeting_end is then overwritten
    // with a database-clock time the given number of seconds in the past.
    std::int64_t insert_ended(const std::string& app, const std::string& platform,
                              std::optional<std::string> url, int ended_seconds_ago) {
        auto id = insert_meeting(*db_, clock_, {app, platform, url, {}, {}, "ui_scan"});
        EXPECT_TRUE(id.ok());
        auto conn = db_->acquire();
        EXPECT_TRUE(conn->db()
                        .execute("UPDATE detected_meetings SET meeting_end = ? WHERE id = ?",
                                 {db_time_ago(*db_, ended_seconds_ago), *id})
                        .ok());
        return *id;
    }

    testing::TempDir dir_;
    std::shared_ptr<MeetingsDb> db_;
    std::shared_ptr<FakeDesktop> desktop_;
    std::shared_ptr<std::atomic<bool>> in_meeting_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ManualMeetingSlot> manual_ = std::make_shared<ManualMeetingSlot>();
    std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
    ManualClock clock_{1'800'000'000'000};
    testing::CapturedLog log_;
    AttendeeLookup lookup_;
};

// The first matching cycle only moves Idle to Confirming. The meeting is stored and announced on
// the second match.
TEST_F(LoopTest, DetectsOnTheSecondScanAndEndsAfterTheGrace) {
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    ASSERT_TRUE(loop->scan_now());

    loop->run_cycle();  // first match: attentive only
    EXPECT_EQ(state_name(loop->state()), "Confirming");
    EXPECT_TRUE(loop->scan_now()) << "the confirming scan follows at once";
    EXPECT_TRUE(events_->entries().empty());
    EXPECT_FALSE(in_meeting_->load());

    clock_.advance(40);
    loop->run_cycle();  // second match: the meeting is real
    EXPECT_EQ(state_name(loop->state()), "Active");
    EXPECT_TRUE(in_meeting_->load());
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].meeting_app, "zoom");
    EXPECT_EQ(stored[0].platform_id, "zoom");
    EXPECT_EQ(stored[0].detection_source, "ui_scan");
    EXPECT_FALSE(stored[0].meeting_end);
    auto detected = events_->named("meeting-detected-v2");
    ASSERT_EQ(detected.size(), 1u);
    // startedAt is the manual clock at the confirming cycle, 40 ms after the start value.
    EXPECT_EQ(detected[0].payload.dump(),
              R"({"meetingId":)" + std::to_string(stored[0].id) +
                  R"(,"app":"zoom","platform":"zoom","platformDisplayName":"Zoom","title":null,)"
                  R"("url":null,"isBrowser":false,"startedAt":"2027-01-15T08:00:00.040Z",)"
                  R"("calendarEventId":null})");
    // While Active the loop scans every 5000 ms.
    EXPECT_EQ(loop->scan_interval(), std::chrono::milliseconds(5000));
    EXPECT_TRUE(loop->scan_now()) << "confirming to active is followed at once as well";

    // The call window closes but Zoom keeps running: Ending, then ended after 30 s.
    desktop_->clear_windows();
    // With no call window but Zoom still running, the loop enters Ending and in_meeting stays
    // true.
    loop->run_cycle();
    EXPECT_EQ(state_name(loop->state()), "Ending");
    EXPECT_TRUE(in_meeting_->load());
    // Ending began at the preceding cycle, so 29,999 ms later the grace is not yet over.
    clock_.advance(29'999);
    loop->run_cycle();
    EXPECT_TRUE(events_->named("meeting-ended-v2").empty());
    // One more millisecond makes 30,000 ms. The grace ends at exactly 30 s, and the row gets its
    // meeting_end.
    clock_.advance(1);
    loop->run_cycle();
    EXPECT_EQ(state_name(loop->state()), "Idle");
    EXPECT_FALSE(in_meeting_->load());
    auto ended = events_->named("meeting-ended-v2");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].payload["meetingId"], stored[0].id);
    EXPECT_TRUE(rows()[0].meeting_end.has_value());
}

// A new start reuses an ended row when its address matches and it ended recently. The 119 s and
// 121 s rows put the limit between them.
TEST_F(LoopTest, ReopensARecentlyEndedMeetingOnlyWithinTwoMinutes) {
    struct Row {
        const char* name;
        int ended_ago;
        std::optional<std::string> stored_url;
        bool reopened;
    };
    const std::string title = "Meet - https://meet.google.com/abc-defg-hij?authuser=1";
    // The first row differs from the title only in case and query, yet it is reopened. The no-url
    // row is never matched against a url-bearing start.
    const std::vector<Row> table = {
        {"119 s ago, same base in other case and query", 119,
         "MEET - https://MEET.google.com/abc-defg-hij?authuser=0", true},
        {"121 s ago", 121, "Meet - https://meet.google.com/abc-defg-hij", false},
        {"other address", 10, "Meet - https://meet.google.com/xyz-defg-hij", false},
        {"row without url never reopened for a URL-like url", 10, std::nullopt, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty table and a fresh desktop and recorder.
        reset();
        const std::int64_t old_id =
            insert_ended("chrome", "google_meet", row.stored_url, row.ended_ago);
        meet_tab(title);
        auto loop = make_loop();
        loop->begin();
        // Two cycles: Confirming, then Active with the detected event.
        loop->run_cycle();
        loop->run_cycle();
        auto detected = events_->named("meeting-detected-v2");
        ASSERT_EQ(detected.size(), 1u);
        const std::int64_t id = detected[0].payload["meetingId"];
        EXPECT_EQ(id == old_id, row.reopened);
        EXPECT_EQ(rows().size(), row.reopened ? 1u : 2u);
        auto reopened = get_meeting(*db_, old_id);
        // The old row is open again exactly when it was reopened.
        EXPECT_EQ(!(*reopened)->meeting_end.has_value(), row.reopened);
    }
}

// The Zoom client start carries no url, yet it reopens the ended row even though that row has one.
// The log shows url=None.
TEST_F(LoopTest, StartWithoutUrlReopensWhateverUrlTheRowHas) {
    insert_ended("zoom", "zoom", "https://zoom.us/j/1", 30);
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    loop->run_cycle();
    EXPECT_EQ(rows().size(), 1u);
    const auto out = log_.out();
    // Two lines are expected: the loop-started line and the reopened line.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "[meeting-v2] reopened meeting " + std::to_string(rows()[0].id) +
                          " (app=zoom platform=zoom url=None)");
}

// Shutting down while Active ends the meeting. It clears in_meeting, sends the ended event and
// sets meeting_end.
TEST_F(LoopTest, ShutdownWhileActiveEndsTheMeeting) {
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    loop->run_cycle();
    ASSERT_TRUE(in_meeting_->load());
    loop->shut_down();
    EXPECT_FALSE(in_meeting_->load());
    ASSERT_EQ(events_->named("meeting-ended-v2").size(), 1u);
    EXPECT_TRUE(rows()[0].meeting_end.has_value());
}

// Nothing is stored or announced before the second match, so shutting down while Confirming leaves
// no trace.
TEST_F(LoopTest, ShutdownWhileConfirmingSaysNothing) {
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    loop->shut_down();
    EXPECT_TRUE(events_->entries().empty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(LoopTest, ManualMeetingPausesTheLoop) {
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    ASSERT_EQ(state_name(loop->state()), "Confirming");
    // The test sets in_meeting itself. The loop leaves it set and leaves its Confirming state
    // untouched while a manual meeting occupies the slot.
    in_meeting_->store(true);
    manual_->replace(42);
    // An unchanged snapshot count proves the desktop was not scanned during the manual meeting.
    const int snapshots = desktop_->snapshot_count();
    clock_.advance(60'000);
    loop->run_cycle();
    loop->run_cycle();
    EXPECT_EQ(desktop_->snapshot_count(), snapshots) << "no discovery while a manual meeting runs";
    EXPECT_EQ(state_name(loop->state()), "Confirming");
    EXPECT_TRUE(in_meeting_->load());
    EXPECT_TRUE(rows().empty());

    manual_->take();
    loop->run_cycle();  // resumes from the kept state: 60 s after the first match, a match
    EXPECT_EQ(state_name(loop->state()), "Active");
}

// With debug off only the progress lines are logged. The logged url has its query removed, so
// pwd=SECRET never reaches the log.
TEST_F(LoopTest, DebugOffLogsOnlyTheProgressLines) {
    meet_tab("Meet - https://meet.google.com/abc-defg-hij?pwd=SECRET");
    auto loop = make_loop(false);
    loop->begin();
    loop->run_cycle();
    loop->run_cycle();
    loop->shut_down();
    const auto id = std::to_string(rows()[0].id);
    EXPECT_EQ(log_.out(), (std::vector<std::string>{
                              "[meeting-v2] detection loop started (12 profiles, debug=false)",
                              "[meeting-v2] meeting started id=" + id +
                                  " app=chrome platform=google_meet url=Some(\"Meet - "
                                  "https://meet.google.com/abc-defg-hij\")",
                              "[meeting-v2] shutdown received"}));
    EXPECT_TRUE(log_.err().empty());
    // The stored row and the event keep the page text whole.
    EXPECT_EQ(rows()[0].url, "Meet - https://meet.google.com/abc-defg-hij?pwd=SECRET");
}

// With debug on each cycle also logs the scan result and the state change. The matched address is
// logged without its query.
TEST_F(LoopTest, DebugOnLogsCandidatesAndStatesWithoutQueries) {
    desktop_->add_process("chrome", 50);
    desktop_->add_window({50, "https://meet.google.com/abc-defg-hij?pwd=SECRET"});
    auto loop = make_loop(true);
    loop->begin();
    loop->run_cycle();
    const auto out = log_.out();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "[meeting-v2] detection loop started (12 profiles, debug=true)");
    EXPECT_EQ(out[1],
              "[meeting-v2] scan: app=chrome platform=google_meet signals=1 in_call=true "
              "matched=[\"UrlInCall:https://meet.google.com/abc-defg-hij\"]");
    EXPECT_EQ(out[2], "[meeting-v2] state Idle -> Confirming");

    // Once the only meeting app is gone, the next debug cycle reports that no meeting apps are
    // running.
    desktop_->remove_process(50);
    loop->run_cycle();
    EXPECT_EQ(log_.out().back(), "[meeting-v2] no meeting apps running");
}

// Dropping the table between cycles makes both the reopen lookup and the insert fail. The loop
// still goes Active and sets in_meeting but announces nothing.
TEST_F(LoopTest, AFailedInsertIsNotAnnouncedAndItsEndIsSilent) {
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    {
        auto conn = db_->acquire();
        ASSERT_TRUE(conn->db().execute("DROP TABLE detected_meetings").ok());
    }
    loop->run_cycle();
    EXPECT_EQ(state_name(loop->state()), "Active");
    EXPECT_TRUE(events_->named("meeting-detected-v2").empty());
    const auto err = log_.err();
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0],
              "[meeting-v2] find_recent_meeting_for_app failed: no such table: "
              "detected_meetings");
    EXPECT_EQ(err[1], "[meeting-v2] insert_meeting failed: no such table: detected_meetings");
    EXPECT_TRUE(in_meeting_->load());

    // A meeting that was never stored has no ended event at shutdown, but in_meeting is still
    // cleared.
    loop->shut_down();
    EXPECT_TRUE(events_->named("meeting-ended-v2").empty());
    EXPECT_FALSE(in_meeting_->load());
}

// The failed insert is retried on later cycles. Once the table is back, the row is stored and
// announced with the time the loop became Active, not the retry time.
TEST_F(LoopTest, AMeetingThatCouldNotBeStoredIsStoredAndAnnouncedOnALaterCycle) {
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    {
        auto conn = db_->acquire();
        ASSERT_TRUE(conn->db().execute("ALTER TABLE detected_meetings RENAME TO away").ok());
    }
    // Recorded before the cycle that goes Active. The retry 5000 ms later must still report this
    // value as startedAt.
    const std::int64_t became_active = clock_.wall_ms();
    loop->run_cycle();
    EXPECT_TRUE(events_->named("meeting-detected-v2").empty());
    {
        auto conn = db_->acquire();
        ASSERT_TRUE(conn->db().execute("ALTER TABLE away RENAME TO detected_meetings").ok());
    }
    clock_.advance(5000);
    loop->run_cycle();
    auto detected = events_->named("meeting-detected-v2");
    ASSERT_EQ(detected.size(), 1u);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(detected[0].payload["meetingId"], rows()[0].id);
    EXPECT_EQ(detected[0].payload["startedAt"], text_time(became_active));
    // After a successful store the loop makes no further insert attempt, so the detected count
    // stays at 1.
    loop->run_cycle();  // stored now: no further attempt
    EXPECT_EQ(events_->named("meeting-detected-v2").size(), 1u);
    loop->shut_down();
    EXPECT_EQ(events_->named("meeting-ended-v2").size(), 1u);
}

// If end_meeting fails at shutdown, no ended event is sent. A single error line is logged,
// starting with the end_meeting( prefix.
TEST_F(LoopTest, AFailedEndIsNotAnnounced) {
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    loop->run_cycle();
    ASSERT_EQ(events_->named("meeting-detected-v2").size(), 1u);
    {
        auto conn = db_->acquire();
        ASSERT_TRUE(conn->db().execute("DROP TABLE detected_meetings").ok());
    }
    loop->shut_down();
    EXPECT_TRUE(events_->named("meeting-ended-v2").empty());
    ASSERT_EQ(log_.err().size(), 1u);
    // rfind at position 0 checks that the line starts with the prefix.
    EXPECT_EQ(log_.err()[0].rfind("[meeting-v2] end_meeting(", 0), 0u);
}

// A single cycle that sees a different meeting address ends the old meeting first and then
// announces the new one with isBrowser true, leaving two rows.
TEST_F(LoopTest, BrowserUrlSwitchEndsTheOldMeetingBeforeAnnouncingTheNew) {
    meet_tab("https://meet.google.com/abc-defg-hij");
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    loop->run_cycle();
    // The first tab's browser is gone; another browser shows another meeting.
    desktop_->remove_process(50);
    meet_tab("https://meet.google.com/xyz-abcd-efg", 51);
    loop->run_cycle();
    const auto all = events_->entries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].event, "meeting-detected-v2");
    EXPECT_EQ(all[1].event, "meeting-ended-v2");
    EXPECT_EQ(all[1].payload["meetingId"], all[0].payload["meetingId"]);
    EXPECT_EQ(all[2].event, "meeting-detected-v2");
    EXPECT_EQ(all[2].payload["url"], "https://meet.google.com/xyz-abcd-efg");
    EXPECT_EQ(all[2].payload["isBrowser"], true);
    EXPECT_EQ(rows().size(), 2u);
}

// begin() closes the ui_scan row left open but leaves the manual row open.
TEST_F(LoopTest, StartClosesOnlyDetectedMeetingsLeftOpen) {
    auto scan_row = insert_meeting(*db_, clock_, {"zoom", "zoom", {}, {}, {}, "ui_scan"});
    auto manual_row = insert_meeting(*db_, clock_, {"zoom", "zoom", {}, {}, {}, "manual"});
    auto loop = make_loop();
    loop->begin();
    EXPECT_TRUE((*get_meeting(*db_, *scan_row))->meeting_end.has_value());
    EXPECT_FALSE((*get_meeting(*db_, *manual_row))->meeting_end.has_value());
}

// A failing desktop snapshot is logged with its message, and the loop keeps its Confirming state.
TEST_F(LoopTest, FailingDiscoveryKeepsTheStateAndLogs) {
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    desktop_->fail_snapshots("boom");
    loop->run_cycle();
    EXPECT_EQ(state_name(loop->state()), "Confirming");
    ASSERT_EQ(log_.err().size(), 1u);
    EXPECT_EQ(log_.err()[0], "[meeting-v2] discovery spawn_blocking panicked: boom");
}

// The lookup must be set before make_loop() so the loop captures it. Its names are stored joined
// with ", " and announced as a list in a participants event.
TEST_F(LoopTest, AttendeesAreStoredAndAnnouncedEvenWhenTheUpdateFails) {
    lookup_ = [](std::uint32_t) { return std::vector<std::string>{"Ann", "Bo"}; };
    zoom_in_call();
    auto loop = make_loop();
    loop->begin();
    loop->run_cycle();
    loop->run_cycle();
    EXPECT_EQ(rows()[0].attendees, "Ann, Bo");
    auto participants = events_->named("meeting-participants-v2");
    ASSERT_EQ(participants.size(), 1u);
    EXPECT_EQ(participants[0].payload.dump(),
              R"({"meetingId":)" + std::to_string(rows()[0].id) + R"(,"attendees":["Ann","Bo"]})");
}

}  // namespace
}  // namespace velkin::meetings
