/*
 * Drives ShellHandlers through recording state, tray menu ids, closing the main window,
 * second-instance launches and power notices. It uses FakeShellUi, a recording event sink,
 * recording sleep prevention, a manual clock and a capture stub. Each Fixture puts these into
 * CoreServices before the handlers are constructed, then attaches the UI and the session close and
 * flush hooks. The capture stub and both hooks append to one order vector, so a test can check the
 * sequence across all of them. Results are read from event names and payloads, heartbeat fields,
 * UI calls and sleep-prevention calls.
 */
#include "shell_services/shell_handlers.h"

#include <gtest/gtest.h>

#include "audio/audio_interfaces.h"
#include "fake_shell_ui.h"

namespace velkin::shell {
namespace {

// Appends each stop to the order vector it points to, which it does not own.
class FakeCapture final : public audio::CaptureControl {
  public:
    std::vector<std::string>* log;
    explicit FakeCapture(std::vector<std::string>* l) : log(l) {}
    void stop_system_audio_capture() override { log->push_back("stop system"); }
    void stop_microphone_capture() override { log->push_back("stop mic"); }
};

struct Fixture {
    // A fixed start time lets heartbeat timestamps be compared exactly, such as start plus 2000
    // after one advance.
    ManualClock clock{1'750'000'000'000};
    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    std::shared_ptr<RecordingSleepPrevention> sleep = std::make_shared<RecordingSleepPrevention>();
    CoreServices services;
    FakeShellUi ui;
    std::vector<std::string> order;
    std::unique_ptr<ShellHandlers> shell;

    Fixture() {
        services.events = events;
        services.sleep_prevention = sleep;
        services.clock = &clock;
        services.capture = std::make_shared<FakeCapture>(&order);
        shell = std::make_unique<ShellHandlers>(services);
        shell->attach_ui(&ui);
        shell->set_session_close([this] { order.push_back("close session"); });
        shell->set_session_flush([this] { order.push_back("flush"); });
    }
    // Event names in the order they were emitted.
    std::vector<std::string> event_names() const {
        std::vector<std::string> out;
        for (const auto& e : events->entries()) out.push_back(e.event);
        return out;
    }
};

// Starting a recording stamps the heartbeat with the clock's current time, arms the watchdog,
// clears a leftover sleeping flag, enables sleep prevention and relabels the tray item. Stopping
// resets the timestamp to 0, disarms the watchdog, disables sleep prevention and restores the
// label.
TEST(RecordingState, ArmsDisarmsAndSwitchesTheConversationItem) {
    Fixture f;
    auto& hb = *f.services.heartbeat;
    hb.system_sleeping = true;
    f.shell->set_recording_state(true);
    EXPECT_EQ(hb.last_renderer_heartbeat_ms.load(), 1'750'000'000'000);
    EXPECT_TRUE(hb.watchdog_armed.load());
    EXPECT_FALSE(hb.system_sleeping.load());
    EXPECT_TRUE(hb.recording_active.load());
    EXPECT_TRUE(f.sleep->enabled());
    EXPECT_EQ(f.ui.conversation_text, "End Conversation");

    f.shell->set_recording_state(false);
    EXPECT_EQ(hb.last_renderer_heartbeat_ms.load(), 0);
    EXPECT_FALSE(hb.watchdog_armed.load());
    EXPECT_FALSE(hb.recording_active.load());
    EXPECT_FALSE(f.sleep->enabled());
    EXPECT_EQ(f.ui.conversation_text, "New Conversation");
}

// Each heartbeat stamps the current time, so after a 2000 ms advance the value is the start plus
// 2000. Each heartbeat also asks again for sleep prevention to be on.
TEST(RecordingState, HeartbeatRefreshesAndArms) {
    Fixture f;
    f.shell->send_recording_heartbeat();
    f.clock.advance(2000);
    f.shell->send_recording_heartbeat();
    EXPECT_EQ(f.services.heartbeat->last_renderer_heartbeat_ms.load(), 1'750'000'002'000);
    EXPECT_TRUE(f.services.heartbeat->watchdog_armed.load());
    EXPECT_EQ(f.sleep->calls(), (std::vector<bool>{true, true}));
}

// After the watchdog stops capture, the tray item reads New Conversation again. The same tray id
// then emits menu-new-conversation rather than menu-end-conversation, as if no recording were
// active.
TEST(RecordingState, WatchdogTearDownOffersANewConversationAgain) {
    Fixture f;
    f.shell->set_recording_state(true);
    f.shell->on_watchdog_stopped_capture();
    f.shell->on_menu_event("new_conversation_tray");
    EXPECT_EQ(f.ui.conversation_text, "New Conversation");
    EXPECT_EQ(f.event_names(), (std::vector<std::string>{"menu-new-conversation"}));
}

// For the tray's new-conversation id, recording_active chooses between the new and end events. The
// other known ids map one to one, while show, close-to-tray and unknown ids emit nothing. Every
// payload is null, and every id, unknown ones included, makes at least one UI call.
TEST(MenuEvents, IdsMapToEvents) {
    struct Case {
        const char* id;
        bool recording;
        std::vector<std::string> events;
    } cases[] = {
        {"new_conversation_tray", false, {"menu-new-conversation"}},
        {"new_conversation_tray", true, {"menu-end-conversation"}},
        {"logout", false, {"menu-logout"}},
        {"view_tasks", false, {"menu-view-tasks"}},
        {"new_conversation", false, {"menu-new-conversation"}},
        {"check_for_updates", false, {"check-for-updates"}},
        {"new_ask_velkin_chat", false, {"menu-new-ask-velkin-chat"}},
        {"show_velkin_tray", false, {}},
        {"close_to_tray", false, {}},
        {"something_else", false, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.services.heartbeat->recording_active = c.recording;
        f.shell->on_menu_event(c.id);
        EXPECT_EQ(f.event_names(), c.events) << c.id;
        for (const auto& e : f.events->entries()) EXPECT_TRUE(e.payload.is_null()) << c.id;
        EXPECT_FALSE(f.ui.calls.empty()) << c.id << " brings the main window to the front";
    }
}

// Without a main window, a menu id emits nothing and makes no UI call. Quit still stops system
// audio, then the microphone, then closes the session, and exits with code 0.
TEST(MenuEvents, NothingHappensWithoutMainWindowButQuitStillWorks) {
    Fixture f;
    f.ui.windows.clear();
    f.shell->on_menu_event("new_conversation_tray");
    EXPECT_TRUE(f.events->entries().empty());
    EXPECT_TRUE(f.ui.calls.empty());

    f.shell->on_menu_event("quit_velkin_tray");
    EXPECT_EQ(f.order, (std::vector<std::string>{"stop system", "stop mic", "close session"}));
    EXPECT_EQ(f.ui.exit_code, 0);
}

TEST(MenuEvents, MeetingItemsCarryTheirLink) {
    Fixture f;
    // The entry with id "bad" has no title and does not become an item, which is why the menu
    // counts only two meeting items.
    ASSERT_TRUE(
        f.shell
            ->set_tray_meetings(Json::parse(
                R"([{"id":"m1","title":"A","dayBucket":"today","meetingLink":"https://meet"},
                            {"id":"m2","title":"B","dayBucket":"today"},
                            {"id":"bad","dayBucket":"today"}])"))
            .ok());
    EXPECT_EQ(f.ui.menu.size(), 8u);  // header, 2 items, separator, 4 fixed entries
    // Item ids are "meeting_join::" followed by the meeting id. A meeting without meetingLink
    // still emits, with a null link. An id missing from the list emits nothing but still makes a
    // UI call, so there are three calls for three events.
    f.shell->on_menu_event("meeting_join::m1");
    f.shell->on_menu_event("meeting_join::m2");
    f.shell->on_menu_event("meeting_join::gone");
    auto joined = f.events->named("menu-join-and-record");
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].payload.dump(), R"({"eventId":"m1","meetingLink":"https://meet"})");
    EXPECT_EQ(joined[1].payload.dump(), R"({"eventId":"m2","meetingLink":null})");
    EXPECT_EQ(f.ui.calls.size(), 3u);  // the stale item still brings the window forward
}

// When the UI refuses the new menu, the error is returned and the stored meetings are unchanged,
// so m1 can still be joined.
TEST(MenuEvents, RefusedMenuKeepsPreviousEntries) {
    Fixture f;
    ASSERT_TRUE(
        f.shell->set_tray_meetings(Json::parse(R"([{"id":"m1","title":"A","dayBucket":"today"}])"))
            .ok());
    f.ui.fail_menu = true;
    auto st =
        f.shell->set_tray_meetings(Json::parse(R"([{"id":"m2","title":"B","dayBucket":"today"}])"));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "tray menu refused");
    f.shell->on_menu_event("meeting_join::m1");
    EXPECT_EQ(f.events->named("menu-join-and-record").size(), 1u);
}

// Closes the notification and then the overlay, and hides the main window instead of closing it,
// so its label remains.
TEST(WindowEvents, ClosingMainClosesCompanionsAndHides) {
    Fixture f;
    f.ui.windows = {"main", "overlay", "notification"};
    f.shell->on_main_window_close_requested();
    EXPECT_EQ(f.ui.calls,
              (std::vector<std::string>{"close:notification", "close:overlay", "hide"}));
    EXPECT_TRUE(f.ui.windows.count("main"));
}

TEST(SecondInstance, ForwardsOnlyASecondArgumentDeepLink) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> forwarded;
    } cases[] = {
        {{"/usr/bin/velkin"}, std::nullopt},
        {{"/usr/bin/velkin", "velkin://"}, "velkin://"},
        {{"/usr/bin/velkin", "velkin://auth?token=secret"}, "velkin://auth?token=secret"},
        {{"/usr/bin/velkin", "VELKIN://auth"}, std::nullopt},
        {{"/usr/bin/velkin", "--flag", "velkin://auth"}, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        testing::internal::CaptureStdout();
        f.shell->on_second_instance(c.args);
        std::string out = testing::internal::GetCapturedStdout();
        auto links = f.events->named("deep-link-received");
        if (c.forwarded) {
            ASSERT_EQ(links.size(), 1u);
            EXPECT_EQ(links[0].payload, Json(*c.forwarded));
        } else {
            EXPECT_TRUE(links.empty());
        }
        EXPECT_EQ(out.find("secret"), std::string::npos) << "tokens never reach the log";
        EXPECT_EQ(f.ui.calls, (std::vector<std::string>{"front", "attention"}));
    }
}

// The argument list prints as quoted, escaped strings, with the query cut from links.
// loggable_link keeps only the scheme and host and drops the path, query and fragment.
TEST(SecondInstance, ArgumentListDebugForm) {
    EXPECT_EQ(format_argument_list({"/bin/v", "a \"b\"\\c", "velkin://x?code=1"}),
              R"(["/bin/v", "a \"b\"\\c", "velkin://x"])");
    EXPECT_EQ(loggable_link("velkin://auth/callback/abc?token=1#frag"), "velkin://auth");
    EXPECT_EQ(loggable_link("velkin://auth#token"), "velkin://auth");
    EXPECT_EQ(loggable_link("velkin://"), "velkin://");
}

// Each suspend notice sets the sleeping flag and flushes the session, even when it repeats. Resume
// always clears the flag, but only with the watchdog armed does it restamp the heartbeat and
// re-enable sleep prevention. Every notice emits its event each time.
TEST(PowerNotices, SuspendFlushesAndResumeRearmsOnlyWhenArmed) {
    Fixture f;
    auto& hb = *f.services.heartbeat;
    testing::internal::CaptureStdout();
    f.shell->on_power_notice(ShellHandlers::PowerNotice::Suspend);
    f.shell->on_power_notice(ShellHandlers::PowerNotice::Suspend);
    EXPECT_TRUE(hb.system_sleeping.load());
    EXPECT_EQ(f.order, (std::vector<std::string>{"flush", "flush"}));

    // The heartbeat stays 0 and sleep prevention is left alone because nothing has armed the
    // watchdog yet.
    f.shell->on_power_notice(ShellHandlers::PowerNotice::Resume);  // not armed
    EXPECT_FALSE(hb.system_sleeping.load());
    EXPECT_EQ(hb.last_renderer_heartbeat_ms.load(), 0);
    EXPECT_TRUE(f.sleep->calls().empty());

    hb.watchdog_armed = true;
    f.shell->on_power_notice(ShellHandlers::PowerNotice::Resume);
    EXPECT_EQ(hb.last_renderer_heartbeat_ms.load(), 1'750'000'000'000);
    EXPECT_TRUE(f.sleep->enabled());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[SleepWake] Windows power event: system-will-sleep\n"), std::string::npos);
    EXPECT_EQ(f.event_names(), (std::vector<std::string>{"system-will-sleep", "system-will-sleep",
                                                         "system-did-wake", "system-did-wake"}));
}

}  // namespace
}  // namespace velkin::shell
