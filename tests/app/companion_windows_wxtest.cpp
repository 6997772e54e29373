// The companion windows through the real commands under Xvfb: the overlay, the notification card
// and the auto-record popup are built, shown, moved and hidden as the shell's commands say, with
// the window style the X server sees (above others, out of the taskbar, on every workspace, not
// focused when shown, an alpha channel, click-through by an empty input shape), and
// "cursor-move" reaches the overlay page once it started cursor tracking. Skipped without a
// display.
#include <algorithm>

#include "window_test_app.h"
#include "x_client.h"

namespace velkin {
namespace {

using testing::WindowTestApp;
using testing::x_window_of;
using testing::XClient;

struct FrameView {
    bool exists = false;
    bool shown = false;
    wxPoint position;
    wxSize size;
    unsigned long xid = 0;
};

FrameView look_at(WindowTestApp& app, const std::string& label) {
    FrameView v;
    app.on_main([&] {
        wxFrame* frame = app.host().frame(label);
        if (!frame) return;
        v.exists = true;
        v.shown = frame->IsShown();
        v.position = frame->GetPosition();
        v.size = frame->GetClientSize();
        v.xid = x_window_of(frame);
        testing::sync_with_x_server();
    });
    return v;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void expect_companion_style(XClient& x, const FrameView& v, const std::string& label) {
    SCOPED_TRACE(label);
    ASSERT_NE(v.xid, 0u);
    auto state = x.wm_state(v.xid);
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_STICKY")) << "on every workspace";
    // Shown without taking the focus: the window manager is told the user never acted on it.
    EXPECT_EQ(x.cardinal_property(v.xid, "_NET_WM_USER_TIME"), std::vector<long>{0});
    EXPECT_EQ(x.depth(v.xid), 32) << "an alpha channel for the transparent parts";
}

TEST(CompanionWindows, CreatedShownMovedAndHiddenThroughTheCommands) {
    if (!testing::have_display()) GTEST_SKIP() << "no DISPLAY (scripts/test.sh starts Xvfb)";
    WindowTestApp app;
    ASSERT_TRUE(app.started());
    XClient x;
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(x.has_shape_extension());
    const int screen_width = x.screen_width();

    app.run([&] {
        // The overlay: built hidden at the top centre; its page shows it and starts tracking.
        ASSERT_TRUE(app.command("create_overlay_window").ok());
        auto ready = app.wait_for_step("overlay-ready");
        ASSERT_TRUE(ready) << "the overlay page did not report";
        EXPECT_EQ(ready->from, "overlay");
        EXPECT_EQ(ready->payload["shown"]["ok"], true) << ready->payload.dump();
        EXPECT_EQ(ready->payload["tracking"]["ok"], true);
        FrameView overlay = look_at(app, "overlay");
        EXPECT_TRUE(overlay.shown);
        EXPECT_EQ(overlay.size, wxSize(734, 574));
        EXPECT_EQ(overlay.position, wxPoint((screen_width - 734) / 2, 48));
        expect_companion_style(x, overlay, "overlay");

        // The cursor feed reaches the page: the pointer moved by another client.
        x.warp_pointer(123, 45);
        auto moved = app.wait_for([](const WindowTestApp::Report& r) {
            return r.payload.value("step", "") == "cursor" && r.payload["x"] == 123 &&
                   r.payload["y"] == 45;
        });
        ASSERT_TRUE(moved) << "no cursor-move with the warped position";
        EXPECT_EQ(moved->from, "overlay");

        // Click-through: an empty input shape, and the full window again.
        ASSERT_TRUE(app.command("set_overlay_ignore_cursor", {{"ignore", true}}).ok());
        EXPECT_EQ(x.input_rectangles(overlay.xid), 0);
        ASSERT_TRUE(app.command("set_overlay_ignore_cursor", {{"ignore", false}}).ok());
        EXPECT_GT(x.input_rectangles(overlay.xid), 0);

        // Closing hides it (and stops tracking); the next create finds and re-arms it.
        ASSERT_TRUE(app.command("set_overlay_ignore_cursor", {{"ignore", true}}).ok());
        ASSERT_TRUE(app.command("close_overlay_window").ok());
        overlay = look_at(app, "overlay");
        EXPECT_TRUE(overlay.exists);
        EXPECT_FALSE(overlay.shown);
        EXPECT_GT(x.input_rectangles(overlay.xid), 0) << "pass-through is off after close";
        EXPECT_FALSE(app.runtime().services.shell->cursor().enabled());

        // The notification card: shown at once, 20 units from the top right corner.
        ASSERT_TRUE(app.command("create_notification_window").ok());
        auto card = app.wait_for_step("notification-loaded");
        ASSERT_TRUE(card);
        EXPECT_EQ(card->from, "notification");
        FrameView notification = look_at(app, "notification");
        EXPECT_TRUE(notification.shown);
        EXPECT_EQ(notification.size, wxSize(450, 124));
        const wxPoint card_place(screen_width - 450 - 20, 20);
        EXPECT_EQ(notification.position, card_place);
        expect_companion_style(x, notification, "notification");
        // Moved away, the reposition command puts it back.
        ASSERT_TRUE(app.host().set_position("notification", 5, 300).ok());
        EXPECT_EQ(look_at(app, "notification").position, wxPoint(5, 300));
        ASSERT_TRUE(app.command("reposition_notification_window").ok());
        EXPECT_EQ(look_at(app, "notification").position, card_place);
        ASSERT_TRUE(app.command("close_notification_window").ok());
        notification = look_at(app, "notification");
        EXPECT_TRUE(notification.exists);
        EXPECT_FALSE(notification.shown);

        // The auto-record popup: the page gets the platform in its query.
        ASSERT_TRUE(
            app.command("create_auto_record_popup",
                        {{"platform", "google_meet"}, {"platformDisplayName", "Google Meet"}})
                .ok());
        auto popup = app.wait_for_step("popup-loaded");
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->from, "auto_record_popup");
        EXPECT_EQ(popup->payload["search"],
                  "?platform=google_meet&platformDisplayName=Google%20Meet");
        FrameView popup_view = look_at(app, "auto_record_popup");
        EXPECT_TRUE(popup_view.shown);
        EXPECT_EQ(popup_view.size, wxSize(378, 80));
        EXPECT_EQ(popup_view.position, wxPoint(screen_width - 378, 20));
        expect_companion_style(x, popup_view, "auto_record_popup");
        ASSERT_TRUE(app.command("close_auto_record_popup").ok());
        EXPECT_FALSE(look_at(app, "auto_record_popup").shown);
        EXPECT_TRUE(look_at(app, "auto_record_popup").exists);

        // Click-through set on a companion window that was never shown holds once it shows.
        shell::CompanionWindowSpec probe{"probe", "index.html", 100, 50, 10, 10};
        ASSERT_TRUE(app.shell_ui().build_companion_window(probe).ok());
        EXPECT_TRUE(app.shell_ui().set_ignore_cursor_events("probe", true).ok());
        ASSERT_TRUE(app.shell_ui().show_window("probe").ok());
        EXPECT_EQ(x.input_rectangles(look_at(app, "probe").xid), 0);
    });
}

}  // namespace
}  // namespace velkin
