// Time sources. The cores take a Clock so tests can drive time by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velkin {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 UTC (the system's precise clock).
    virtual std::int64_t wall_ms() const = 0;
    // Milliseconds on a monotonic clock with an arbitrary origin.
    virtual std::int64_t monotonic_ms() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t wall_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    std::int64_t monotonic_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    static SystemClock& instance() {
        static SystemClock clock;
        return clock;
    }
};

// A clock that moves only when a test tells it to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t wall_start_ms = 1'700'000'000'000) : wall_(wall_start_ms) {}
    std::int64_t wall_ms() const override { return wall_.load(); }
    std::int64_t monotonic_ms() const override { return mono_.load(); }
    void advance(std::int64_t ms) {
        wall_ += ms;
        mono_ += ms;
    }
    void set_wall(std::int64_t ms) { wall_ = ms; }  // a wall-clock step; monotonic time stays

private:
    std::atomic<std::int64_t> wall_;
    std::atomic<std::int64_t> mono_{0};
};

}  // namespace velkin
