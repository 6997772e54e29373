// The detector's process-wide state once detection has been started: the meetings database pool,
// the in-meeting and running flags, the manual meeting slot and the one detection loop thread.
//
// Start and stop: a start that finds detection stopped first stops and joins the previous loop
// (so two loops never run side by side), then launches a new loop whose stop signal exists before
// the start returns (so a stop right after the start is never lost). Stop clears `running` and
// signals the current loop without waiting for it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "meeting_detection/detection_loop.h"

namespace velkin::meetings {

struct DetectorDeps {
    std::shared_ptr<EventSink> events;
    const Clock* clock = &SystemClock::instance();
    MeetingLog log = default_meeting_log();
    // Builds the desktop readers, once, when the first loop starts.
    std::function<DetectorPlatform()> make_platform;
    // Read when a loop begins.
    std::function<bool()> debug_enabled;
    AttendeeLookup lookup_attendees;
};

// The real desktop readers: /proc, X11 and AT-SPI.
DetectorPlatform make_linux_detector_platform(MeetingLog log);

// VELKIN_MEETING_DEBUG, read once per process: set, not empty and not exactly "0".
bool meeting_debug_enabled();
// The rule itself, for a given value (absent when the variable is not set).
bool meeting_debug_value_enables(const char* value);

class DetectorRuntime {
  public:
    // Opens velkin.db at `db_path` and creates the meetings table when missing.
    static Result<std::shared_ptr<DetectorRuntime>> create(const std::filesystem::path& db_path,
                                                           DetectorDeps deps);
    ~DetectorRuntime();
    DetectorRuntime(const DetectorRuntime&) = delete;
    DetectorRuntime& operator=(const DetectorRuntime&) = delete;

    // Launches a loop unless one is running.
    void start();
    // Clears `running` and tells the current loop to end; never waits.
    void stop();

    bool in_meeting() const { return in_meeting_->load(); }
    bool running() const { return flags_->running.load(); }
    std::uint64_t loop_generation() const { return flags_->loop_generation.load(); }

    MeetingsDb& db() { return *db_; }
    ManualMeetingSlot& manual() { return *manual_; }
    std::atomic<bool>& in_meeting_flag() { return *in_meeting_; }
    EventSink& events() { return *deps_.events; }
    const Clock& clock() const { return *deps_.clock; }

  private:
    struct Flags {
        std::atomic<bool> running{false};
        std::atomic<std::uint64_t> loop_generation{0};
    };

    DetectorRuntime(std::shared_ptr<MeetingsDb> db, DetectorDeps deps);

    std::shared_ptr<MeetingsDb> db_;
    DetectorDeps deps_;
    std::shared_ptr<std::atomic<bool>> in_meeting_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ManualMeetingSlot> manual_ = std::make_shared<ManualMeetingSlot>();
    std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();

    std::mutex launch_mutex_;  // one start at a time (held while the old loop is joined)
    std::mutex signal_mutex_;  // guards current_signal_; held only briefly
    std::shared_ptr<ShutdownSignal> current_signal_;
    std::thread loop_thread_;
    std::optional<DetectorPlatform> platform_;
};

}  // namespace velkin::meetings
