// Power requests: while one is set, the system must not go to sleep on its own. On Linux they
// are systemd-logind inhibitor locks; tests use a scripted fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"

namespace velkin::platform {

enum class PowerRequestType {
    SystemRequired,     // no automatic sleep (logind: "sleep:idle" block lock)
    ExecutionRequired,  // keep running long enough to save work (logind: "shutdown" delay lock)
};

class PowerRequestApi {
  public:
    virtual ~PowerRequestApi() = default;
    // Error texts are the system's message followed by its error code.
    virtual Result<std::uint64_t> create_request(const std::string& reason) = 0;
    virtual Status set_request(std::uint64_t handle, PowerRequestType type) = 0;
    virtual Status clear_request(std::uint64_t handle, PowerRequestType type) = 0;
    virtual Status close_request(std::uint64_t handle) = 0;
};

// logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured, so tests can point it at a
// private bus).
std::unique_ptr<PowerRequestApi> make_logind_power_requests();

}  // namespace velkin::platform
