/*
 * Turns commands, tray clicks, window-close requests, power notices and later program starts into
 * three kinds of effect: changes to the shared heartbeat flags and the tray's MenuState, calls on
 * the forwarded UI, and events emitted to the interface. Every UI call goes through ui_, so before
 * a host is attached those calls reach the windowless UI. The session flush and close callbacks
 * are optional; while unset, sleep, shutdown and quit skip them.
 */
#include "shell_services/shell_handlers.h"

#include <cstdlib>

#include "audio/audio_interfaces.h"
#include "common/log.h"
#include "common/text_forms.h"

namespace velkin::shell {

namespace {
constexpr const char* kDeepLinkScheme = "velkin://";

bool is_deep_link(const std::string& arg) {
    return arg.rfind(kDeepLinkScheme, 0) == 0;
}
}  // namespace

// cursor_ is given a check for the overlay window's existence through ui_, and companions_
// receives ui_ and cursor_, so ui_ and cursor_ must stay declared before companions_ in the class.
ShellHandlers::ShellHandlers(CoreServices& services, CursorTracking::SourceFactory cursor_source)
    : services_(services),
      cursor_(services.events, std::move(cursor_source),
              [this] { return ui_.window_exists("overlay"); }),
      companions_(ui_, *services.events, cursor_) {}

void ShellHandlers::attach_ui(ShellUi* ui) {
    ui_.attach(ui);
}

void ShellHandlers::apply_conversation_text(bool recording) {
    // Stored in menu_state_ so a later rebuilt tray menu uses the same text, and pushed to the
    // live tray item at once.
    std::string text = recording ? "End Conversation" : "New Conversation";
    menu_state_.set_conversation_text(text);
    ui_.set_conversation_item_text(text);
}

void ShellHandlers::set_recording_state(bool is_recording) {
    auto& hb = *services_.heartbeat;
    if (is_recording) {
        // The wall-clock time is clamped at 0, so a negative clock reading is stored as 0.
        hb.last_renderer_heartbeat_ms.exchange(
            std::max<std::int64_t>(0, services_.clock->wall_ms()));
        hb.watchdog_armed.exchange(true);
        hb.system_sleeping.exchange(false);
        services_.sleep_prevention->enable_sleep_prevention();
    } else {
        // Stopping zeroes the heartbeat time, disarms the watchdog and drops the power request.
        hb.last_renderer_heartbeat_ms.exchange(0);
        hb.watchdog_armed.exchange(false);
        hb.system_sleeping.exchange(false);
        services_.sleep_prevention->disable_sleep_prevention();
    }
    // recording_active is written after the heartbeat fields and the power request in both
    // branches.
    hb.recording_active.exchange(is_recording);
    apply_conversation_text(is_recording);
}

// The same updates as starting a recording, but recording_active and the tray text are left alone.
// Because enable is idempotent, repeated heartbeats keep a single power request.
void ShellHandlers::send_recording_heartbeat() {
    auto& hb = *services_.heartbeat;
    hb.last_renderer_heartbeat_ms.exchange(std::max<std::int64_t>(0, services_.clock->wall_ms()));
    hb.watchdog_armed.exchange(true);
    hb.system_sleeping.exchange(false);
    services_.sleep_prevention->enable_sleep_prevention();
}

void ShellHandlers::on_watchdog_stopped_capture() {
    services_.heartbeat->recording_active.exchange(false);
    apply_conversation_text(false);
}

Status ShellHandlers::set_tray_meetings(const Json& meetings) {
    std::vector<TrayMeetingInput> parsed;
    // A malformed element is logged and skipped, so one bad entry does not drop the rest of the
    // list.
    for (const auto& element : meetings) {
        auto m = read_tray_meeting_input(element);
        if (!m) {
            log_err("[tray] skipping malformed meeting payload: " + m.error());
            continue;
        }
        parsed.push_back(std::move(m).value());
    }
    // With no host attached, the parsed list is discarded and success is returned, leaving the
    // meeting map unchanged.
    if (!ui_.attached()) {
        log_err("[tray] apply_tray_meetings called before MenuState was registered");
        return {};
    }
    TrayMenuModel model = build_tray_menu(parsed, menu_state_.conversation_text());
    if (auto st = ui_.set_tray_menu(model.entries); !st) return st;
    // The map is replaced only after the tray accepted the new entries, so find_meeting keeps
    // matching the menu still on screen when set_tray_menu fails.
    menu_state_.replace_meetings(std::move(model.meetings));
    return {};
}

void ShellHandlers::bring_main_to_front() {
    ui_.bring_main_window_to_front();
}

void ShellHandlers::on_menu_event(const std::string& id) {
    auto& events = *services_.events;
    // 14 is the length of kMeetingItemPrefix ("meeting_join::"), so an id that is only the bare
    // prefix still passes the length check.
    if (id.size() >= 14 && id.rfind(kMeetingItemPrefix, 0) == 0) {
        if (!ui_.attached()) return;
        auto entry = menu_state_.find_meeting(id);
        if (!ui_.window_exists("main")) return;
        bring_main_to_front();
        // A meeting id missing from the map still raises the main window, but no event is emitted.
        if (entry) {
            Json payload = {
                {"eventId", entry->meeting_id},
                {"meetingLink", entry->meeting_link ? Json(*entry->meeting_link) : Json(nullptr)}};
            events.emit("menu-join-and-record", payload);
        }
        return;
    }
    // Quit works without a main window: capture must stop before the process ends.
    if (id == kQuitItemId) {
        quit();
        return;
    }
    // Every remaining item needs a main window. An id not listed below only raises that window.
    if (!ui_.window_exists("main")) return;
    bring_main_to_front();
    if (id == "logout") {
        events.emit("menu-logout", nullptr);
    } else if (id == "view_tasks") {
        events.emit("menu-view-tasks", nullptr);
    } else if (id == "close_to_tray") {
        (void)ui_.hide_main_window();
    } else if (id == kShowItemId) {
        bring_main_to_front();
    } else if (id == "new_conversation") {
        bring_main_to_front();
        events.emit("menu-new-conversation", nullptr);
    } else if (id == "check_for_updates") {
        events.emit("check-for-updates", nullptr);
    } else if (id == "new_ask_velkin_chat") {
        bring_main_to_front();
        events.emit("menu-new-ask-velkin-chat", nullptr);
    } else if (id == kConversationItemId) {
        bring_main_to_front();
        // The reply depends on the shared recording flag, not on the item's current text.
        events.emit(services_.heartbeat->recording_active.load() ? "menu-end-conversation"
                                                                 : "menu-new-conversation",
                    nullptr);
    }
}

// Quit: capture stops first, then the open session is flushed and its writer stopped with its
// acknowledgement, so the last seconds of a running recording reach the disk.
void ShellHandlers::quit() {
    // Capture stops before the session close, and exit comes last. Without a host, exit_process
    // ends in std::exit.
    if (services_.capture) services_.capture->stop_all_capture();
    if (close_session_) close_session_();
    ui_.exit_process(0);
}

void ShellHandlers::on_main_window_close_requested() {
    // Closes whichever of the three companion windows exist, then hides the main window instead of
    // closing it.
    for (const char* label : {"notification", "overlay", "auto_record_popup"}) {
        if (ui_.window_exists(label)) ui_.close_window(label);
    }
    if (auto st = ui_.hide_main_window(); !st)
        log_err("Failed to hide main window on close request: " + st.error());
}

void ShellHandlers::on_second_instance(const std::vector<std::string>& args) {
    log_out("Second instance detected with args: " + format_argument_list(args));
    if (!ui_.window_exists("main")) return;
    // args[0] is the executable path, so a deep link is looked for only at args[1]; a later
    // argument is not checked.
    if (args.size() >= 2 && is_deep_link(args[1])) {
        log_out("Forwarding deep link to existing instance: " + loggable_link(args[1]));
        services_.events->emit("deep-link-received", Json(args[1]));
    }
    ui_.bring_main_window_to_front();
    ui_.request_main_window_attention();
}

void ShellHandlers::on_power_notice(PowerNotice notice) {
    auto& hb = *services_.heartbeat;
    const char* event = nullptr;
    if (notice == PowerNotice::Resume) {
        hb.system_sleeping.exchange(false);
        // The heartbeat is re-stamped and the power request restored only while the watchdog is
        // armed, so the heartbeat time reflects the wake rather than the moment before sleep.
        if (hb.watchdog_armed.load()) {
            hb.last_renderer_heartbeat_ms.exchange(
                std::max<std::int64_t>(0, services_.clock->wall_ms()));
            services_.sleep_prevention->enable_sleep_prevention();
        }
        event = "system-did-wake";
    } else {
        hb.system_sleeping.exchange(true);
        // The sleeping flag is set before the flush runs.
        if (flush_session_) flush_session_();
        event = "system-will-sleep";
    }
    log_out(std::string("[SleepWake] Windows power event: ") + event);
    services_.events->emit(event, nullptr);
}

void ShellHandlers::on_shutdown_notice() {
    if (flush_session_) flush_session_();
}

std::string loggable_link(const std::string& link) {
    auto scheme_end = link.find("://");
    // Without "://", the link is cut at the first "?" or "#": "a?token=x" becomes "a".
    if (scheme_end == std::string::npos) return link.substr(0, link.find_first_of("?#"));
    auto host_end = link.find_first_of("/?#", scheme_end + 3);
    return host_end == std::string::npos ? link : link.substr(0, host_end);
}

std::string format_argument_list(const std::vector<std::string>& args) {
    std::vector<std::string> shown;
    // Only deep links are shortened; every other argument is logged as given.
    for (const auto& a : args) shown.push_back(is_deep_link(a) ? loggable_link(a) : a);
    return debug_list(shown);
}

}  // namespace velkin::shell
