// The meeting commands through the dispatcher, with the detector runtime on a scripted desktop
// and a temporary data folder: status before the first start, start/stop ordering, the table
// commands and manual meetings.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "commands/dispatcher.h"
#include "meeting_detection/meeting_commands.h"
#include "platform/fake/fake_desktop.h"
#include "test_support.h"

namespace velkin::meetings {
namespace {

using platform::fake::FakeDesktop;

class CommandsTest : public ::testing::Test {
  protected:
    CommandsTest() {
        services_.events = events_;
        MeetingCommandOptions options;
        options.make_platform = [this] { return DetectorPlatform{desktop_, desktop_, desktop_}; };
        options.log = log_.sink();
        options.debug_enabled = [] { return false; };
        bind_meeting_commands_with(registry_, services_, std::move(options));
    }

    Result<Json> call(const std::string& name, Json args = Json::object()) {
        return invoke_blocking(dispatcher_, CommandRequest{name, std::move(args)});
    }
    Json ok(const std::string& name, Json args = Json::object()) {
        auto r = call(name, std::move(args));
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }
    std::string fails(const std::string& name, Json args = Json::object()) {
        auto r = call(name, std::move(args));
        EXPECT_FALSE(r.ok()) << name;
        return r.ok() ? "" : r.error();
    }
    // Runs SQL on velkin.db through a connection of its own.
    void sql(const std::string& text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(
            sqlite3_open((data_.path() / "com.quorvane.velkin-desktop-app" / "velkin.db").c_str(),
                         &db),
            SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* msg = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg), SQLITE_OK)
            << (msg ? msg : "");
        sqlite3_free(msg);
        sqlite3_close(db);
    }
    int count_lines(const std::string& line) {
        int n = 0;
        for (const auto& l : log_.out()) n += l == line;
        return n;
    }

    testing::ScopedDataHome data_;
    std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
    std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
    testing::CapturedLog log_;
    TaskPool async_pool_{"async-test", 4};
    CoreServices services_;
    CommandRegistry registry_;
    Dispatcher dispatcher_{registry_, services_, async_pool_};
};

const char* kStarted = "[meeting-v2] detection loop started (12 profiles, debug=false)";
const char* kShutdown = "[meeting-v2] shutdown received";

TEST_F(CommandsTest, BeforeTheFirstStart) {
    EXPECT_EQ(ok("is_in_meeting_v2"), false);
    EXPECT_EQ(ok("is_meeting_detection_v2_running"), false);
    EXPECT_EQ(ok("stop_meeting_detection_v2"), nullptr);
    EXPECT_EQ(ok("check_zoom_mute_state"), "unknown");
    for (const char* name :
         {"get_local_meeting", "delete_local_meeting", "update_local_meeting_recording",
          "update_local_meeting_calendar_event"}) {
        EXPECT_EQ(fails(name, {{"id", 1}}), "detector runtime not initialised") << name;
    }
    EXPECT_EQ(fails("list_local_meetings"), "detector runtime not initialised");
    EXPECT_EQ(fails("start_manual_meeting", {{"app", "zoom"}}), "detector runtime not initialised");
    EXPECT_EQ(fails("stop_manual_meeting"), "detector runtime not initialised");
    // The argument check comes first.
    EXPECT_EQ(fails("get_local_meeting"),
              "invalid args `id` for command `get_local_meeting`: command get_local_meeting "
              "missing required key id");
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "com.quorvane.velkin-desktop-app"));
}

TEST_F(CommandsTest, AFailedStartLeavesNothingAndALaterStartSucceeds) {
    // A file where the data folder belongs: velkin.db cannot be created.
    const auto app_dir = data_.path() / "com.quorvane.velkin-desktop-app";
    { std::ofstream(app_dir.string()) << "x"; }
    EXPECT_EQ(fails("start_meeting_detection_v2").rfind("open meetings db failed: ", 0), 0u);
    EXPECT_EQ(fails("list_local_meetings"), "detector runtime not initialised");
    std::filesystem::remove(app_dir);
    EXPECT_EQ(ok("start_meeting_detection_v2"), nullptr);
    EXPECT_EQ(ok("list_local_meetings"), Json::array());
    ok("stop_meeting_detection_v2");
}

TEST_F(CommandsTest, StartStopStartNeverRunsTwoLoopsSideBySide) {
    EXPECT_EQ(ok("start_meeting_detection_v2"), nullptr);
    EXPECT_EQ(ok("start_meeting_detection_v2"), nullptr);  // running already: no second loop
    EXPECT_EQ(ok("is_meeting_detection_v2_running"), true);
    ASSERT_TRUE(testing::eventually([&] { return count_lines(kStarted) == 1; }));

    // Stop right after the start replied, then start again at once.
    ok("stop_meeting_detection_v2");
    EXPECT_EQ(ok("is_meeting_detection_v2_running"), false);
    ok("start_meeting_detection_v2");
    EXPECT_EQ(ok("is_meeting_detection_v2_running"), true);
    ASSERT_TRUE(testing::eventually([&] { return count_lines(kStarted) == 2; }));
    auto out = log_.out();
    std::vector<std::string> lifecycle;
    for (const auto& l : out) {
        if (l == kStarted || l == kShutdown) lifecycle.push_back(l);
    }
    // The first loop had shut down before the second began.
    EXPECT_EQ(lifecycle, (std::vector<std::string>{kStarted, kShutdown, kStarted}));
    // The old loop's end did not clear the new loop's running flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ok("is_meeting_detection_v2_running"), true);

    ok("stop_meeting_detection_v2");
    ASSERT_TRUE(testing::eventually([&] { return count_lines(kShutdown) == 2; }));
    // The table commands keep working after a stop.
    EXPECT_EQ(ok("list_local_meetings"), Json::array());
}

TEST_F(CommandsTest, StopRightAfterStartIsNotLost) {
    for (int i = 0; i < 20; ++i) {
        ok("start_meeting_detection_v2");
        ok("stop_meeting_detection_v2");
    }
    ASSERT_TRUE(testing::eventually([&] { return count_lines(kShutdown) == 20; }));
    EXPECT_EQ(count_lines(kStarted), 20);
    EXPECT_EQ(ok("is_meeting_detection_v2_running"), false);
}

TEST_F(CommandsTest, LoopDetectsAMeetingAndEndsItOnStop) {
    desktop_->add_process("zoom", 900);
    desktop_->add_window({900, "Zoom Meeting"});
    ok("start_meeting_detection_v2");
    ASSERT_TRUE(testing::eventually([&] { return !events_->named("meeting-detected-v2").empty(); }))
        << "detected on the second scan, which follows the first at once";
    EXPECT_EQ(ok("is_in_meeting_v2"), true);
    const Json id = events_->named("meeting-detected-v2")[0].payload["meetingId"];
    Json row = ok("get_local_meeting", {{"id", id}});
    EXPECT_EQ(row["meetingApp"], "zoom");
    EXPECT_EQ(row["meetingEnd"], nullptr);

    ok("stop_meeting_detection_v2");
    ASSERT_TRUE(testing::eventually([&] { return !events_->named("meeting-ended-v2").empty(); }));
    EXPECT_EQ(events_->named("meeting-ended-v2")[0].payload["meetingId"], id);
    ASSERT_TRUE(testing::eventually([&] { return ok("is_in_meeting_v2") == false; }));
    EXPECT_NE(ok("get_local_meeting", {{"id", id}})["meetingEnd"], nullptr);
}

class TableCommandsTest : public CommandsTest {
  protected:
    // Creates the runtime, and lets the loop that comes with it finish before the test begins.
    void SetUp() override {
        ok("start_meeting_detection_v2");
        ok("stop_meeting_detection_v2");
        ASSERT_TRUE(testing::eventually([&] { return count_lines(kShutdown) == 1; }));
    }
    void add_row(const std::string& start, const std::string& app = "zoom") {
        sql("INSERT INTO detected_meetings (meeting_start, meeting_app) VALUES ('" + start +
            "', '" + app + "')");
    }
    std::vector<std::string> starts(const Json& list) {
        std::vector<std::string> out;
        for (const auto& m : list) out.push_back(m["meetingStart"]);
        return out;
    }
};

TEST_F(TableCommandsTest, ListBoundsOrderAndPaging) {
    add_row("2026-03-01T09:00:00.000Z");
    add_row("2026-03-02T09:00:00.000Z");
    add_row("2026-03-03T09:00:00.000Z");
    using V = std::vector<std::string>;
    EXPECT_EQ(
        starts(ok("list_local_meetings")),
        (V{"2026-03-03T09:00:00.000Z", "2026-03-02T09:00:00.000Z", "2026-03-01T09:00:00.000Z"}));
    EXPECT_EQ(starts(ok("list_local_meetings", {{"startTime", "2026-03-02T09:00:00.000Z"},
                                                {"endTime", "2026-03-03T09:00:00.000Z"}})),
              (V{"2026-03-02T09:00:00.000Z"}));
    EXPECT_EQ(starts(ok("list_local_meetings", {{"startTime", ""}})).size(), 3u);
    EXPECT_EQ(ok("list_local_meetings", {{"endTime", ""}}), Json::array());
    EXPECT_EQ(ok("list_local_meetings", {{"limit", 0}}), Json::array());
    EXPECT_EQ(starts(ok("list_local_meetings", {{"limit", 1}, {"offset", 1}})),
              (V{"2026-03-02T09:00:00.000Z"}));
    EXPECT_EQ(starts(ok("list_local_meetings", {{"offset", -5}})).size(), 3u);
    EXPECT_EQ(starts(ok("list_local_meetings", {{"LIMIT", 1}})).size(), 3u);
    EXPECT_EQ(fails("list_local_meetings", {{"startTime", 5}, {"endTime", 7}}),
              "invalid args `startTime` for command `list_local_meetings`: invalid type: integer "
              "`5`, expected a string");
    const Json full = ok("list_local_meetings", {{"limit", 1}})[0];
    EXPECT_EQ(full.dump(), R"({"id":3,"meetingStart":"2026-03-03T09:00:00.000Z","meetingEnd":null,)"
                           R"("meetingApp":"zoom","platformId":null,"url":null,"title":null,)"
                           R"("attendees":null,"calendarEventId":null,"recordingId":null,)"
                           R"("detectionSource":"ui_scan","createdAt":)" +
                               full["createdAt"].dump() + "}");
    EXPECT_EQ(full["createdAt"].get<std::string>().size(), 24u);
}

TEST_F(TableCommandsTest, LimitIsClampedToAThousandRows) {
    std::string batch = "BEGIN;";
    for (int i = 0; i < 1005; ++i) {
        batch +=
            "INSERT INTO detected_meetings (meeting_start, meeting_app) VALUES "
            "('2026-01-01T00:00:00.000Z', 'x');";
    }
    sql(batch + "COMMIT;");
    EXPECT_EQ(ok("list_local_meetings", {{"limit", 5000}}).size(), 1000u);
    EXPECT_EQ(ok("list_local_meetings", {{"limit", -1}}).size(), 1000u);
    EXPECT_EQ(ok("list_local_meetings", {{"limit", -1}, {"offset", 1000}}).size(), 5u);
    EXPECT_EQ(ok("list_local_meetings").size(), 100u);
}

TEST_F(TableCommandsTest, GetDeleteAndUpdates) {
    add_row("2026-03-01T09:00:00.000Z");
    EXPECT_EQ(ok("get_local_meeting", {{"id", 99}}), nullptr);
    EXPECT_EQ(ok("get_local_meeting", {{"id", -3}}), nullptr);
    EXPECT_EQ(ok("update_local_meeting_recording", {{"id", 1}, {"recordingId", "rec-1"}}), nullptr);
    EXPECT_EQ(ok("get_local_meeting", {{"id", 1}})["recordingId"], "rec-1");
    ok("update_local_meeting_recording", {{"id", 1}, {"recordingId", ""}});
    EXPECT_EQ(ok("get_local_meeting", {{"id", 1}})["recordingId"], "");
    ok("update_local_meeting_recording", {{"id", 1}, {"recordingId", nullptr}});
    EXPECT_EQ(ok("get_local_meeting", {{"id", 1}})["recordingId"], nullptr);
    ok("update_local_meeting_calendar_event", {{"id", 1}, {"calendarEventId", "cal-7"}});
    EXPECT_EQ(ok("get_local_meeting", {{"id", 1}})["calendarEventId"], "cal-7");
    ok("update_local_meeting_calendar_event", {{"id", 1}});
    EXPECT_EQ(ok("get_local_meeting", {{"id", 1}})["calendarEventId"], nullptr);
    EXPECT_EQ(ok("delete_local_meeting", {{"id", 1}}), nullptr);
    EXPECT_EQ(ok("delete_local_meeting", {{"id", 1}}), nullptr);
    EXPECT_EQ(ok("get_local_meeting", {{"id", 1}}), nullptr);
    EXPECT_EQ(fails("get_local_meeting", {{"id", "5"}}).rfind("invalid args `id`", 0), 0u);
    EXPECT_EQ(fails("get_local_meeting", {{"id", 5.5}}).rfind("invalid args `id`", 0), 0u);
}

TEST_F(TableCommandsTest, ManualMeetingStartAndStop) {
    const Json first = ok("start_manual_meeting", {{"app", "chrome.exe"}, {"title", "Sync"}});
    ASSERT_TRUE(first.is_number_integer());
    EXPECT_EQ(ok("is_in_meeting_v2"), true);
    auto detected = events_->named("meeting-detected-v2");
    ASSERT_EQ(detected.size(), 1u);
    const Json row = ok("get_local_meeting", {{"id", first}});
    EXPECT_EQ(detected[0].payload.dump(),
              R"({"meetingId":)" + first.dump() +
                  R"(,"app":"chrome.exe","platform":"manual","platformDisplayName":"Meeting",)"
                  R"("title":"Sync","url":null,"isBrowser":true,"startedAt":)" +
                  row["meetingStart"].dump() + R"(,"calendarEventId":null})");
    EXPECT_EQ(row["platformId"], nullptr);
    EXPECT_EQ(row["detectionSource"], "manual");

    EXPECT_EQ(ok("stop_manual_meeting"), first);
    EXPECT_EQ(ok("is_in_meeting_v2"), false);
    EXPECT_NE(ok("get_local_meeting", {{"id", first}})["meetingEnd"], nullptr);
    EXPECT_EQ(events_->named("meeting-ended-v2").size(), 1u);
    // Nothing left to stop.
    EXPECT_EQ(ok("stop_manual_meeting"), nullptr);
    EXPECT_EQ(events_->named("meeting-ended-v2").size(), 1u);

    ok("start_manual_meeting", {{"app", "zoom.exe"}, {"platformId", "zoom"}});
    EXPECT_EQ(events_->named("meeting-detected-v2").back().payload["platformDisplayName"], "Zoom");
    EXPECT_EQ(events_->named("meeting-detected-v2").back().payload["isBrowser"], false);
    EXPECT_EQ(fails("start_manual_meeting", {{"platformId", "zoom"}}),
              "invalid args `app` for command `start_manual_meeting`: command "
              "start_manual_meeting missing required key app");
}

TEST_F(TableCommandsTest, ASecondManualStartEndsTheFirst) {
    const Json first = ok("start_manual_meeting", {{"app", "zoom.exe"}});
    const Json second = ok("start_manual_meeting", {{"app", "zoom.exe"}});
    EXPECT_NE(first, second);
    EXPECT_NE(ok("get_local_meeting", {{"id", first}})["meetingEnd"], nullptr);
    auto events = events_->entries();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].event, "meeting-ended-v2");
    EXPECT_EQ(events[1].payload["meetingId"], first);
    EXPECT_EQ(events[2].event, "meeting-detected-v2");
    EXPECT_EQ(events[2].payload["meetingId"], second);
    EXPECT_EQ(ok("stop_manual_meeting"), second);
}

TEST_F(TableCommandsTest, AFailedManualEndLeavesTheMeetingReachable) {
    const Json id = ok("start_manual_meeting", {{"app", "zoom.exe"}});
    sql("ALTER TABLE detected_meetings RENAME TO detected_meetings_away");
    EXPECT_EQ(fails("stop_manual_meeting"), "no such table: detected_meetings");
    EXPECT_EQ(ok("is_in_meeting_v2"), true);
    EXPECT_TRUE(events_->named("meeting-ended-v2").empty());
    sql("ALTER TABLE detected_meetings_away RENAME TO detected_meetings");
    EXPECT_EQ(ok("stop_manual_meeting"), id);
    EXPECT_NE(ok("get_local_meeting", {{"id", id}})["meetingEnd"], nullptr);
    EXPECT_EQ(events_->named("meeting-ended-v2").size(), 1u);
}

TEST_F(TableCommandsTest, ManualMeetingPausesTheRunningLoop) {
    desktop_->add_process("zoom", 900);
    desktop_->add_window({900, "Zoom Meeting"});
    ok("start_manual_meeting", {{"app", "zoom.exe"}});
    const int before = desktop_->snapshot_count();
    ok("start_meeting_detection_v2");
    ASSERT_TRUE(testing::eventually([&] { return count_lines(kStarted) == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(desktop_->snapshot_count(), before);
    EXPECT_EQ(events_->named("meeting-detected-v2").size(), 1u);
    ok("stop_meeting_detection_v2");
}

TEST(DebugFlag, EnvironmentValues) {
    EXPECT_FALSE(meeting_debug_value_enables(nullptr));
    EXPECT_FALSE(meeting_debug_value_enables(""));
    EXPECT_FALSE(meeting_debug_value_enables("0"));
    for (const char* on : {"1", "00", " 0", "false"}) EXPECT_TRUE(meeting_debug_value_enables(on));
}

}  // namespace
}  // namespace velkin::meetings
