// Sleep prevention held as one power request while a recording runs.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "common/recording_power.h"
#include "platform/power_requests.h"

namespace velkin::shell {

inline constexpr const char* kPowerRequestReason = "Velkin active recording";

class PowerRequestSleepPrevention final : public SleepPrevention {
  public:
    explicit PowerRequestSleepPrevention(std::unique_ptr<platform::PowerRequestApi> api)
        : api_(std::move(api)) {}

    // Idempotent: with a request held it does nothing.
    void enable_sleep_prevention() override;
    // Idempotent: with no request held it does nothing.
    void disable_sleep_prevention() override;
    bool holds_request() const;

  private:
    std::unique_ptr<platform::PowerRequestApi> api_;
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> request_;
};

}  // namespace velkin::shell
