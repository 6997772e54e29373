/*
 * Tests companion-window placement, query encoding and window lifecycle against FakeShellUi, which
 * records each window operation as a "name:label" string and can fail one chosen operation. Each
 * test's Fixture shares one RecordingEventSink between CursorTracking and CompanionWindows, so a
 * test can see overlay handling stop cursor tracking. Positions are pure functions of a
 * MonitorInfo. Creation asks for the primary monitor, builds nothing when none is reported, and
 * reuses a window that already exists under its label instead of building another. Cursor tracking
 * is tested on its own with a fixed cursor source and generation counts.
 */
#include "shell_services/companion_windows.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_shell_ui.h"

namespace velkin::shell {
namespace {

struct Fixture {
    FakeShellUi ui;
    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    // Cursor tracking here has no source factory and an overlay check that is always false; the
    // tracking test at the end supplies real ones.
    CursorTracking cursor{events, {}, [] { return false; }};
    CompanionWindows windows{ui, *events, cursor};
    // FakeShellUi starts with a "main" window, and clearing the set makes each companion test
    // begin with no windows at all.
    Fixture() { ui.windows.clear(); }
};

// Each case gives the monitor's origin, size and scale, then the expected overlay, notification
// and popup points. The first two rows differ in size and scale but expect the same points.
TEST(CompanionGeometry, PositionRules) {
    struct Case {
        MonitorInfo m;
        LogicalPoint overlay, notification, popup;
    } cases[] = {
        {{0, 0, 1920, 1080, 1.5}, {273, 48}, {810, 20}, {902, 20}},
        {{0, 0, 1280, 800, 1.0}, {273, 48}, {810, 20}, {902, 20}},
        // A primary display at a negative origin: the rules add the origin where they say so.
        {{-1920, -200, 1920, 1080, 1.0}, {593, 48}, {-470, -180}, {-378, -180}},
        // Narrower than the popup: never left of the monitor's left edge.
        {{100, 0, 300, 600, 1.0}, {-217, 48}, {-70, 20}, {100, 20}},
    };
    // All three rules are applied to the same monitor and compared exactly, since positions are
    // plain arithmetic on its fields.
    for (const auto& c : cases) {
        auto o = overlay_position(c.m), n = notification_position(c.m),
             p = auto_record_popup_position(c.m);
        EXPECT_DOUBLE_EQ(o.x, c.overlay.x);
        EXPECT_DOUBLE_EQ(o.y, c.overlay.y);
        EXPECT_DOUBLE_EQ(n.x, c.notification.x);
        EXPECT_DOUBLE_EQ(n.y, c.notification.y);
        EXPECT_DOUBLE_EQ(p.x, c.popup.x);
        EXPECT_DOUBLE_EQ(p.y, c.popup.y);
    }
}

// Only letters, digits and -._~ pass through. Every other byte becomes % plus two uppercase hex
// digits, so the two UTF-8 bytes of é become two escapes.
TEST(CompanionGeometry, PercentEncodingKeepsUnreservedOnly) {
    EXPECT_EQ(percent_encode("Google Meet"), "Google%20Meet");
    EXPECT_EQ(percent_encode("a-b.c_d~e"), "a-b.c_d~e");
    EXPECT_EQ(percent_encode("O'Brien&x=1"), "O%27Brien%26x%3D1");
    EXPECT_EQ(percent_encode("\u00e9"), "%C3%A9");
}

// The overlay is built without a show call, while the notification and popup are shown right after
// they are built. The overlay's width of 734 and x of 273 match the first position rule for the
// fake's default 1920x1080 monitor. The popup page carries the platform id and the encoded display
// name as its query.
TEST(CompanionWindows, CreateBuildsAtTheRuleAndShowsExceptTheOverlay) {
    Fixture f;
    ASSERT_TRUE(f.windows.create_overlay_window().ok());
    ASSERT_TRUE(f.windows.create_notification_window().ok());
    // Popup creation logs to standard output, which is captured here to check its two exact lines.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f.windows.create_auto_record_popup("google_meet", "Google Meet").ok());
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(f.ui.built.size(), 3u);
    EXPECT_EQ(f.ui.built[0].page, "overlay.html");
    EXPECT_DOUBLE_EQ(f.ui.built[0].width, 734);
    EXPECT_DOUBLE_EQ(f.ui.built[0].x, 273);
    EXPECT_EQ(f.ui.built[1].page, "notification.html");
    EXPECT_EQ(f.ui.built[2].page,
              "auto-record-popup.html?platform=google_meet&platformDisplayName=Google%20Meet");
    EXPECT_EQ(f.ui.calls,
              (std::vector<std::string>{"show:notification", "show:auto_record_popup"}));
    EXPECT_EQ(out,
              "[AutoRecordPopup] Creating popup for: Google Meet (google_meet)\n"
              "[AutoRecordPopup] Popup created successfully\n");
}

TEST(CompanionWindows, NoMonitorBuildsNothing) {
    // Both an absent monitor and a failed monitor query abort every create with its own message
    // before anything is built. Output is captured only to keep the popup log out of the test
    // output.
    for (bool query_fails : {false, true}) {
        Fixture f;
        f.ui.monitor.reset();
        f.ui.fail_monitor = query_fails;
        const char* text = query_fails ? "monitor query failed" : "No primary monitor found";
        testing::internal::CaptureStdout();
        EXPECT_EQ(f.windows.create_overlay_window().error(), text);
        EXPECT_EQ(f.windows.create_notification_window().error(), text);
        EXPECT_EQ(f.windows.create_auto_record_popup("zoom", "Zoom").error(), text);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(f.ui.built.empty());
    }
}

// The Fixture leaves no windows, main included. Every operation on a missing window then returns
// ok and makes no UI call.
TEST(CompanionWindows, MissingWindowsAnswerNull) {
    Fixture f;
    EXPECT_TRUE(f.windows.show_overlay_window().ok());
    EXPECT_TRUE(f.windows.close_overlay_window().ok());
    EXPECT_TRUE(f.windows.set_overlay_ignore_cursor(true).ok());
    EXPECT_TRUE(f.windows.reposition_notification_window().ok());
    EXPECT_TRUE(f.windows.close_notification_window().ok());
    EXPECT_TRUE(f.windows.close_auto_record_popup().ok());
    EXPECT_TRUE(f.windows.focus_main_window().ok());
    EXPECT_TRUE(f.ui.calls.empty());
}

// An existing overlay is rearmed rather than rebuilt: cursor events stop being ignored, the
// overlay is hidden and its page is reloaded. The failing hide and the failing monitor query do
// not change the ok result, and cursor tracking is switched off.
TEST(CompanionWindows, RearmingTheOverlayIgnoresFailuresAndStopsCursorTracking) {
    Fixture f;
    f.ui.windows = {"overlay"};
    f.cursor.start();
    f.ui.fail_monitor = true;
    f.ui.fail_op = "hide";
    EXPECT_TRUE(f.windows.create_overlay_window().ok());
    EXPECT_FALSE(f.cursor.enabled());
    EXPECT_EQ(f.ui.calls, (std::vector<std::string>{"ignore:overlay=off", "hide:overlay",
                                                    "script:overlay=window.location.reload();"}));
}

// A second create on an existing notification builds nothing and does not move the window, but it
// emits notification-ui-ready. When the show fails, the error is returned and no further ready
// event follows.
TEST(CompanionWindows, SecondNotificationCreateEmitsReadyWithoutMoving) {
    Fixture f;
    ASSERT_TRUE(f.windows.create_notification_window().ok());
    ASSERT_TRUE(f.windows.create_notification_window().ok());
    EXPECT_EQ(f.ui.built.size(), 1u);
    EXPECT_EQ(f.events->named("notification-ui-ready").size(), 1u);
    f.ui.fail_op = "show";
    EXPECT_EQ(f.windows.create_notification_window().error(), "show failed");
    EXPECT_EQ(f.events->named("notification-ui-ready").size(), 1u);
}

// The reused popup navigates with location.replace. Percent encoding turns the apostrophe into
// %27, so it cannot close the single-quoted script string. The popup is then moved to the rule
// position and shown.
TEST(CompanionWindows, ReusedPopupNavigatesWithEscapedQuery) {
    Fixture f;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f.windows.create_auto_record_popup("zoom", "Zoom").ok());
    // Calls from the first creation are dropped so that the indices below count from the reuse.
    f.ui.calls.clear();
    ASSERT_TRUE(f.windows.create_auto_record_popup("generic", "Bob's call").ok());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.ui.calls[0],
              "script:auto_record_popup=window.location.replace('auto-record-popup.html?platform="
              "generic&platformDisplayName=Bob%27s%20call');");
    EXPECT_EQ(f.ui.calls[1], "move:auto_record_popup=902,20");
    EXPECT_EQ(f.ui.calls[2], "show:auto_record_popup");
    EXPECT_NE(out.find("[AutoRecordPopup] Reusing existing popup, navigating to new URL\n"
                       "[AutoRecordPopup] Popup shown (reused)\n"),
              std::string::npos);
}

// Focusing the main window runs show and then unminimize, and returns the first error without
// going on to focus.
TEST(CompanionWindows, FocusMainStopsAtFirstFailure) {
    Fixture f;
    f.ui.windows = {"main"};
    f.ui.fail_op = "unminimize";
    EXPECT_EQ(f.windows.focus_main_window().error(), "unminimize failed");
    EXPECT_EQ(f.ui.calls, (std::vector<std::string>{"show:main", "unminimize:main"}));
}

// Each picked path is passed to the allow callback in order, and the same list is returned.
TEST(CompanionWindows, PickedFilesAreOpenedToTheInterface) {
    Fixture f;
    f.ui.picked = {"/home/u/a.pdf", "/home/u/b.png"};
    std::vector<std::string> allowed;
    auto paths =
        f.windows.pick_attachment_files([&](const std::string& p) { allowed.push_back(p); });
    EXPECT_EQ(paths, f.ui.picked);
    EXPECT_EQ(allowed, f.ui.picked);
}

// Always reports the same point, so after the first report the cursor never appears to move.
class ScriptedCursor final : public platform::CursorPositionSource {
  public:
    std::optional<platform::CursorPoint> cursor_position() override {
        return platform::CursorPoint{100, 200};
    }
};

// A second start while running neither bumps the generation nor starts another loop. The wait runs
// until the first event or about one second, and the extra 60 ms gives a duplicate report time to
// show up. The payload shows that coordinates are serialized as doubles.
TEST(CursorTracking, OneLoopPerStartAndFirstPollAlwaysDelivered) {
    auto events = std::make_shared<RecordingEventSink>();
    std::atomic<bool> overlay{true};
    CursorTracking cursor(
        events, [] { return std::make_unique<ScriptedCursor>(); }, [&] { return overlay.load(); });
    cursor.start();
    cursor.start();
    EXPECT_EQ(cursor.generation(), 1u);
    for (int i = 0; i < 200 && events->entries().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    auto moves = events->named("cursor-move");
    ASSERT_EQ(moves.size(), 1u) << "a resting cursor is reported once";
    EXPECT_EQ(moves[0].payload.dump(), R"({"x":100.0,"y":200.0})");

    // disable ends the current loop. The next start bumps the generation to 2, and its loop's
    // first poll is delivered even though the point is unchanged.
    cursor.disable();
    cursor.start();  // a new generation: the old loop ends, the new one reports again
    EXPECT_EQ(cursor.generation(), 2u);
    for (int i = 0; i < 200 && events->named("cursor-move").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(events->named("cursor-move").size(), 2u);
    cursor.disable();
}

}  // namespace
}  // namespace velkin::shell
