// The detection loop: cycle after cycle it lists meeting applications, scans their windows, moves
// the state machine and carries out its actions against the table and the events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/event_sink.h"
#include "meeting_detection/meetings_db.h"
#include "meeting_detection/profiles.h"
#include "meeting_detection/state_machine.h"
#include "platform/accessibility_tree.h"
#include "platform/process_list.h"
#include "platform/window_list.h"

namespace velkin::meetings {

// What the detector reads of the desktop.
struct DetectorPlatform {
    std::shared_ptr<platform::ProcessList> processes;
    std::shared_ptr<platform::WindowList> windows;
    std::shared_ptr<platform::AccessibilityTree> tree;
};

// The one manual meeting in progress, if any.
class ManualMeetingSlot {
  public:
    std::optional<std::int64_t> read() const {
        std::lock_guard lock(mutex_);
        return id_;
    }
    // Stores `id`; returns what was there before.
    std::optional<std::int64_t> replace(std::int64_t id) {
        std::lock_guard lock(mutex_);
        return std::exchange(id_, id);
    }
    std::optional<std::int64_t> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(id_, std::nullopt);
    }
    // Puts `id` back unless another meeting took the slot meanwhile.
    void restore(std::int64_t id) {
        std::lock_guard lock(mutex_);
        if (!id_) id_ = id;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::int64_t> id_;
};

// Tells one loop to stop. A stop requested before the loop first waits is kept, not lost.
class ShutdownSignal {
  public:
    void request_stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
    }
    bool stop_requested() const {
        std::lock_guard lock(mutex_);
        return stop_;
    }
    // True when a stop arrived (at once or within `timeout`).
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [this] { return stop_; });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
};

// One log line: `error` lines go to standard error.
using MeetingLog = std::function<void(bool error, const std::string& line)>;
MeetingLog default_meeting_log();

using AttendeeLookup = std::function<std::vector<std::string>(std::uint32_t pid)>;

struct DetectionLoopDeps {
    std::shared_ptr<MeetingsDb> db;
    std::shared_ptr<std::atomic<bool>> in_meeting;
    std::shared_ptr<ManualMeetingSlot> manual;
    DetectorPlatform platform;
    std::shared_ptr<EventSink> events;
    const Clock* clock = &SystemClock::instance();
    MeetingLog log = default_meeting_log();
    bool debug = false;
    // Attendee names of a meeting's process; this platform has no source, so none by default.
    AttendeeLookup lookup_attendees;
};

// The pause after a cycle that ended in `state`.
std::chrono::milliseconds scan_interval_for(const DetectionState& state);

class DetectionLoop {
  public:
    explicit DetectionLoop(DetectionLoopDeps deps);

    // Start steps: closes meetings an earlier run left open and logs the start line.
    void begin();
    // One cycle, after the wait.
    void run_cycle();
    // Ends a meeting still Active or Ending and clears the in-meeting flag.
    void shut_down();
    // begin(), then cycles until `signal` asks for a stop, then shut_down().
    void run(ShutdownSignal& signal);

    const DetectionState& state() const { return state_; }
    std::chrono::milliseconds scan_interval() const { return scan_interval_; }
    bool scan_now() const { return scan_now_; }

  private:
    void end_meeting_action(std::int64_t meeting_id);
    void start_meeting_action(const StartAction& start);
    void update_title_attendees(std::int64_t meeting_id, std::uint32_t pid);
    void out(const std::string& line) { deps_.log(false, line); }
    void err(const std::string& line) { deps_.log(true, line); }

    DetectionLoopDeps deps_;
    std::vector<MeetingAppProfile> profiles_;
    DetectionState state_ = IdleState{};
    std::chrono::milliseconds scan_interval_{5000};
    bool scan_now_ = true;
};

}  // namespace velkin::meetings
