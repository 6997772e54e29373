/*
 * Drives meeting detection on one thread. Each cycle asks discovery for candidate processes and
 * browser windows, scans them, feeds the results to the state machine, and turns its Start and End
 * actions into rows in the meetings database and events for the interface. `state_` carries the
 * machine from one cycle to the next, while `scan_interval_` and `scan_now_` decide how long run()
 * waits before the next cycle. A manual meeting in the shared slot pauses detection, and the
 * shared in-meeting flag is rewritten by every cycle that reaches the state machine.
 */
#include "meeting_detection/detection_loop.h"

#include <exception>

#include "common/log.h"
#include "common/task_pool.h"
#include "meeting_detection/discovery.h"
#include "meeting_detection/meeting_events.h"
#include "meeting_detection/meeting_text.h"
#include "meeting_detection/meetings_store.h"
#include "meeting_detection/scan.h"

namespace velkin::meetings {
namespace {

const char* bool_text(bool b) {
    return b ? "true" : "false";
}

// A URL or window title as a log line shows it: without its query string.
std::string loggable_url(const std::optional<std::string>& url) {
    if (!url) return optional_notation(std::nullopt);
    return optional_notation(std::string(before_query(*url)));
}

// Each entry passes through without_queries before the list is rendered.
std::string loggable_signals(const std::vector<std::string>& signals) {
    std::vector<std::string> cleaned;
    cleaned.reserve(signals.size());
    for (const auto& s : signals) cleaned.push_back(without_queries(s));
    return list_notation(cleaned);
}

// An Ending state still holds the meeting it is closing, so both Active and Ending yield an
// ActiveState; any other state gives nullptr.
ActiveState* active_part(DetectionState& state) {
    if (auto* a = std::get_if<ActiveState>(&state)) return a;
    if (auto* e = std::get_if<EndingState>(&state)) return &e->meeting;
    return nullptr;
}

}  // namespace

MeetingLog default_meeting_log() {
    return [](bool error, const std::string& line) {
        if (error) {
            log_err(line);
        } else {
            log_out(line);
        }
    };
}

// Confirming is polled fastest (1500 ms), Idle at 2000 ms, and every other state at 5000 ms.
std::chrono::milliseconds scan_interval_for(const DetectionState& state) {
    if (std::holds_alternative<ConfirmingState>(state)) return std::chrono::milliseconds(1500);
    if (std::holds_alternative<IdleState>(state)) return std::chrono::milliseconds(2000);
    return std::chrono::milliseconds(5000);
}

DetectionLoop::DetectionLoop(DetectionLoopDeps deps)
    : deps_(std::move(deps)), profiles_(meeting_app_profiles()) {}

void DetectionLoop::begin() {
    Status closed = close_orphaned_meetings(*deps_.db, *deps_.clock);
    if (!closed) err("[meeting-v2] close_orphaned_meetings failed: " + closed.error());
    out("[meeting-v2] detection loop started (" + std::to_string(profiles_.size()) +
        " profiles, debug=" + bool_text(deps_.debug) + ")");
}

void DetectionLoop::run(ShutdownSignal& signal) {
    begin();
    for (;;) {
        // scan_now_ starts true, so the first cycle runs right after begin(), and a cycle that
        // sets it again skips the wait once. The stop signal is only looked at during the wait, so
        // a skipped wait delays a stop by one cycle.
        if (scan_now_) {
            scan_now_ = false;
        } else if (signal.wait_for(scan_interval_)) {
            break;
        }
        run_cycle();
    }
    shut_down();
}

void DetectionLoop::run_cycle() {
    // While a manual meeting runs the detector stands still.
    if (deps_.manual && deps_.manual->read()) return;

    std::vector<MeetingCandidate> discovered;
    try {
        discovered = discover_meeting_apps(profiles_, tracked_process(state_),
                                           *deps_.platform.processes, *deps_.platform.windows);
    } catch (...) {
        err("[meeting-v2] discovery spawn_blocking panicked: " +
            describe_exception(std::current_exception()));
        // A failed discovery leaves the state untouched and tries again after the same interval.
        return;
    }

    if (discovered.empty()) {
        if (deps_.debug) out("[meeting-v2] no meeting apps running");
        // With no apps at all, the machine takes its own no-apps step, which may hand back a
        // meeting to close.
        TransitionWithoutApps t =
            step_detection_state_without_apps(std::move(state_), *deps_.clock);
        state_ = std::move(t.state);
        if (t.meeting_to_end) end_meeting_action(*t.meeting_to_end);
        deps_.in_meeting->store(is_in_meeting_state(state_));
        scan_interval_ = scan_interval_for(state_);
        return;
    }

    std::vector<MeetingCandidate> scanned;
    try {
        scanned =
            scan_candidates(std::move(discovered), profiles_, *deps_.platform.tree, *deps_.clock);
    } catch (...) {
        err("[meeting-v2] scan spawn_blocking panicked: " +
            describe_exception(std::current_exception()));
        // Unlike a failed discovery, a failed scan still steps the machine, with an empty
        // candidate list.
        scanned.clear();
    }

    if (deps_.debug) {
        for (const auto& c : scanned) {
            out("[meeting-v2] scan: app=" + c.app + " platform=" + c.platform_id +
                " signals=" + std::to_string(c.signal_count) + " in_call=" + bool_text(c.matched) +
                " matched=" + loggable_signals(c.signals));
        }
    }

    // Index and name are captured before state_ is moved out, for the debug transition line and
    // the scan_now_ decision below.
    const std::size_t old_index = state_.index();
    const std::string old_name(state_name(state_));
    Transition t = step_detection_state(std::move(state_), scanned, *deps_.clock);
    state_ = std::move(t.state);
    if (deps_.debug && state_.index() != old_index) {
        out("[meeting-v2] state " + old_name + " -> " + std::string(state_name(state_)));
    }
    const bool confirming_now = std::holds_alternative<ConfirmingState>(state_);
    const bool active_now = std::holds_alternative<ActiveState>(state_);
    // Entering Confirming from the alternative at index 0, or Active from index 1, runs the next
    // cycle at once instead of after the interval.
    if ((old_index == 0 && confirming_now) || (old_index == 1 && active_now)) {
        scan_now_ = true;
    }
    scan_interval_ = scan_interval_for(state_);

    bool started = false;
    // Actions run in the order the machine returned them; each one is either an EndAction or a
    // StartAction.
    for (const DetectionAction& action : t.actions) {
        if (const auto* end = std::get_if<EndAction>(&action)) {
            end_meeting_action(end->meeting_id);
        } else {
            start_meeting_action(std::get<StartAction>(action));
            started = true;
        }
    }
    // A meeting whose row could not be stored has not been announced yet: it is stored and
    // announced on a later cycle that still sees it, once the database takes the row.
    if (auto* active = std::get_if<ActiveState>(&state_);
        active && !started && active->meeting_id < 0) {
        // The retry rebuilds the StartAction from what the Active state kept.
        start_meeting_action({active->app, active->url, active->platform_id, active->pid});
    }
    deps_.in_meeting->store(is_in_meeting_state(state_));
}

// A meeting ends: its row gets an end time and the interface hears of it. A meeting whose row was
// never stored was never announced, so nothing is said; an end that could not be written is not
// announced either (the row stays open and the next start closes it).
void DetectionLoop::end_meeting_action(std::int64_t meeting_id) {
    if (meeting_id < 0) return;
    Status ended = end_meeting(*deps_.db, *deps_.clock, meeting_id);
    if (!ended) {
        err("[meeting-v2] end_meeting(" + std::to_string(meeting_id) +
            ") failed: " + ended.error());
        return;
    }
    emit_meeting_ended(*deps_.events, meeting_id);
}

void DetectionLoop::start_meeting_action(const StartAction& start) {
    std::int64_t meeting_id = -1;
    // Without a URL the search still runs, just with no URL to match. A URL field that does not
    // look like a URL, such as a window title, skips the search and always gets a new row.
    bool search = true;
    std::optional<std::string> search_url;
    if (start.url) {
        search = looks_like_url(*start.url);
        search_url = start.url;
    }
    if (search) {
        auto found =
            find_recent_meeting_for_app(*deps_.db, start.app, start.platform_id, search_url);
        if (!found) {
            err("[meeting-v2] find_recent_meeting_for_app failed: " + found.error());
        } else if (*found) {
            // A recent row for the same app and platform is reopened rather than duplicated; if
            // reopening fails, a new row is inserted instead.
            const std::int64_t row_id = (*found)->id;
            Status reopened = reopen_meeting(*deps_.db, row_id);
            if (reopened) {
                out("[meeting-v2] reopened meeting " + std::to_string(row_id) +
                    " (app=" + start.app + " platform=" + start.platform_id +
                    " url=" + loggable_url(search_url) + ")");
                meeting_id = row_id;
            } else {
                err("[meeting-v2] reopen_meeting(" + std::to_string(row_id) +
                    ") failed: " + reopened.error());
            }
        }
    }
    if (meeting_id < 0) {
        // The row is inserted with the start's URL, two fields left empty, and the source tag
        // "ui_scan".
        auto inserted = insert_meeting(
            *deps_.db, *deps_.clock,
            {start.app, start.platform_id, start.url, std::nullopt, std::nullopt, "ui_scan"});
        if (inserted) {
            meeting_id = *inserted;
            out("[meeting-v2] meeting started id=" + std::to_string(meeting_id) + " app=" +
                start.app + " platform=" + start.platform_id + " url=" + loggable_url(start.url));
        } else {
            err("[meeting-v2] insert_meeting failed: " + inserted.error());
        }
    }
    // The id, -1 included, is written into the Active or Ending state, so the retry in run_cycle
    // can see that the row is missing. Without such a state the row may still have been stored,
    // but nothing is announced.
    ActiveState* active = active_part(state_);
    if (active) active->meeting_id = meeting_id;
    // A meeting without a stored row is not announced: the interface could not refer to it.
    if (meeting_id < 0 || !active) return;
    // The event takes its URL, browser flag and start time from the state, not from the action.
    emit_meeting_detected(*deps_.events,
                          {meeting_id, start.app, start.platform_id, std::nullopt, active->url,
                           active->is_browser, text_time(active->started_at_ms)});
    update_title_attendees(meeting_id, start.pid);
}

// Attaches the meeting's attendee names. The lookup answers at once on this platform (it has no
// source of names), so it runs on the loop's own thread.
void DetectionLoop::update_title_attendees(std::int64_t meeting_id, std::uint32_t pid) {
    if (!deps_.lookup_attendees) return;
    std::vector<std::string> names;
    try {
        // A lookup that throws counts as no names.
        names = deps_.lookup_attendees(pid);
    } catch (...) {
        names.clear();
    }
    if (names.empty()) return;
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) joined += ", ";
        joined += names[i];
    }
    // Names are joined with ", " for the row, so {"A", "B"} gives "A, B". The participants event
    // goes out with the list even when this update fails.
    Status updated = update_meeting_attendees(*deps_.db, meeting_id, joined);
    if (!updated) err("[meeting-v2] update_title_attendees failed: " + updated.error());
    emit_meeting_participants(*deps_.events, meeting_id, names);
}

void DetectionLoop::shut_down() {
    out("[meeting-v2] shutdown received");
    // Closes the meeting that a stop interrupted; the flag is cleared whatever the state.
    if (ActiveState* active = active_part(state_)) end_meeting_action(active->meeting_id);
    deps_.in_meeting->store(false);
}

}  // namespace velkin::meetings
