// Launch at login for the current user: switched on and off, and asked whether it is on.
#pragma once

#include "common/result.h"

namespace velkin::system {

class LaunchAtLogin {
  public:
    virtual ~LaunchAtLogin() = default;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
    virtual Result<bool> is_enabled() = 0;
};

}  // namespace velkin::system
