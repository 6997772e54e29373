// The system's notices that it is about to sleep, has woken, or is shutting down.
#pragma once

#include <functional>
#include <memory>

#include "common/result.h"

namespace velkin::platform {

enum class PowerNotice { Suspend, Resume, Shutdown };

class PowerNoticeSource {
  public:
    virtual ~PowerNoticeSource() = default;
};

// Listens to systemd-logind's PrepareForSleep and PrepareForShutdown on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS is honoured) on a thread of its own. While it listens it holds a
// "sleep" delay lock, released only after `on_notice(Suspend)` has returned, so the work done
// there (flushing a recording) finishes before the system sleeps. Destroying the source stops the
// thread.
Result<std::unique_ptr<PowerNoticeSource>> listen_for_logind_power_notices(
    std::function<void(PowerNotice)> on_notice);

}  // namespace velkin::platform
