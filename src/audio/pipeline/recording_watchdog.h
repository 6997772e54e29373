// The recording watchdog: a detached thread, started once at start-up, that stops native capture
// when the interface has stopped sending heartbeats while a recording runs. It flushes the open
// session to disk and lets the computer sleep again, but leaves the session open.
#pragma once

#include <chrono>
#include <cstdint>

#include "commands/core_services.h"

namespace velkin::audio {

inline constexpr std::int64_t kRendererHeartbeatTimeoutMs = 30000;
inline constexpr std::chrono::seconds kWatchdogPollPeriod{2};
// How far the wall-clock age of a heartbeat may exceed the time since this watchdog first saw it
// (at most one poll period plus scheduling delay) before the wall clock counts as stepped.
inline constexpr std::int64_t kHeartbeatAgeSlackMs = 3000;

// One watchdog pass at a time; the thread calls check_once every poll period.
//
// The heartbeat carries wall-clock time, which can step (a time sync, the user setting the time).
// So the watchdog also notes on the monotonic clock when it first saw each heartbeat value. When
// the wall-clock age agrees with that (it may exceed it by up to one poll period) the wall-clock
// age is used as it is; when it does not, the clock stepped and the monotonic age since the
// heartbeat was seen is used instead: a step forward does not fire the watchdog early, and a step
// back does not keep it from firing.
class RecordingWatchdog {
  public:
    explicit RecordingWatchdog(CoreServices& services) : services_(services) {}
    // Returns true when this pass fired.
    bool check_once();

  private:
    void fire(std::int64_t age_ms);

    CoreServices& services_;
    std::int64_t seen_heartbeat_ms_ = 0;
    std::int64_t seen_at_mono_ms_ = 0;
};

// Starts the detached watchdog thread. It reads the heartbeat flags and, when it fires, stops
// capture through `services.capture`, flushes `services.pipeline` and switches sleep prevention
// off. The services must live as long as the process.
void start_recording_watchdog(CoreServices& services);

}  // namespace velkin::audio
