// State shared between the shell's recording-state and heartbeat commands, the power handler and
// the recording watchdog, plus the switch that keeps the computer awake while recording.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velkin {

struct RecordingHeartbeat {
    std::atomic<std::int64_t> last_renderer_heartbeat_ms{0};  // 0: none yet
    std::atomic<bool> watchdog_armed{false};
    std::atomic<bool> system_sleeping{false};
    std::atomic<bool> recording_active{false};
};

// Sleep prevention: on while a recording runs. Implementations must be idempotent and safe to
// call from any thread.
class SleepPrevention {
public:
    virtual ~SleepPrevention() = default;
    virtual void enable_sleep_prevention() = 0;
    virtual void disable_sleep_prevention() = 0;
};

// Remembers every switch, for tests and for runs without a power backend.
class RecordingSleepPrevention final : public SleepPrevention {
public:
    void enable_sleep_prevention() override { push(true); }
    void disable_sleep_prevention() override { push(false); }
    bool enabled() const {
        std::lock_guard lock(mutex_);
        return !calls_.empty() && calls_.back();
    }
    std::vector<bool> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void push(bool on) {
        std::lock_guard lock(mutex_);
        calls_.push_back(on);
    }
    mutable std::mutex mutex_;
    std::vector<bool> calls_;
};

}  // namespace velkin
