/*
 * Runs the watchdog passes on their own thread. Each pass first notes, on the monotonic clock,
 * when a new heartbeat value was first seen. Only while the watchdog is armed, the system is awake
 * and a heartbeat exists does it then pick the wall-clock or monotonic age and fire once the
 * timeout is passed. Firing stops both captures, flushes the pipeline, drops sleep prevention,
 * then disarms and zeroes the heartbeat, so later passes return false until both are set again.
 */
#include "audio/pipeline/recording_watchdog.h"

#include <string>
#include <thread>

#include "audio/audio_interfaces.h"
#include "audio/pipeline/recording_pipeline.h"
#include "common/log.h"

namespace velkin::audio {

bool RecordingWatchdog::check_once() {
    RecordingHeartbeat& hb = *services_.heartbeat;
    const Clock& clock = *services_.clock;

    const std::int64_t heartbeat_ms = hb.last_renderer_heartbeat_ms.load();
    const std::int64_t mono_now = clock.monotonic_ms();
    // The first-seen time is updated before the armed check, so it tracks the first pass that saw
    // a value even while disarmed.
    if (heartbeat_ms != seen_heartbeat_ms_) {
        seen_heartbeat_ms_ = heartbeat_ms;
        seen_at_mono_ms_ = mono_now;
    }

    if (!hb.watchdog_armed.load()) return false;
    if (heartbeat_ms == 0) return false;
    if (hb.system_sleeping.load()) return false;
    const std::int64_t wall_now = clock.wall_ms();
    // A negative wall time counts as unusable, and the pass does nothing.
    if (wall_now < 0) return false;

    const std::int64_t mono_age = std::max<std::int64_t>(0, mono_now - seen_at_mono_ms_);
    const std::int64_t wall_age = wall_now - heartbeat_ms;
    // Example: wall_age 31000 and mono_age 30000 lie within the 3000 ms slack, so 31000 is used
    // and fires. After an hour's forward step, wall_age exceeds mono_age + 3000, so mono_age 30000
    // is used and does not fire.
    const bool wall_clock_steady =
        wall_age >= mono_age && wall_age <= mono_age + kHeartbeatAgeSlackMs;
    const std::int64_t age = wall_clock_steady ? wall_age : mono_age;
    if (age <= kRendererHeartbeatTimeoutMs) return false;

    fire(age);
    return true;
}

void RecordingWatchdog::fire(std::int64_t age_ms) {
    log_err("[RecordingWatchdog] Renderer heartbeat timed out after " + std::to_string(age_ms) +
            "ms; destroying native capture");
    // The slots are filled by the binders at start-up, before the first heartbeat can arm this.
    if (auto capture = services_.capture) {
        capture->stop_system_audio_capture();
        capture->stop_microphone_capture();
    }
    if (auto pipeline = services_.pipeline) pipeline->flush_active_session();
    if (services_.sleep_prevention) services_.sleep_prevention->disable_sleep_prevention();
    services_.heartbeat->watchdog_armed.store(false);
    // Zeroing the heartbeat makes the heartbeat_ms == 0 test stop every pass until a new heartbeat
    // arrives.
    services_.heartbeat->last_renderer_heartbeat_ms.store(0);
    if (services_.on_watchdog_fired) services_.on_watchdog_fired();
}

void start_recording_watchdog(CoreServices& services) {
    // The watchdog lives on the thread, so its first-seen state carries across passes. `services`
    // is captured by reference.
    std::thread([&services] {
        RecordingWatchdog watchdog(services);
        for (;;) {
            std::this_thread::sleep_for(kWatchdogPollPeriod);
            watchdog.check_once();
        }
    }).detach();
}

}  // namespace velkin::audio
