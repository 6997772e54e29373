// The per-user store in which the operating system lists which programs used a capability (the
// microphone) and whether the user allowed it. The program only ever writes its own entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace velkin::platform {

struct ConsentRecord {
    std::string key;                         // the entry's full key path
    std::uint64_t last_used_time_start = 0;  // FILETIME: 100 ns units since 1601-01-01 UTC
    std::uint64_t last_used_time_stop = 0;
    std::uint64_t last_used_time = 0;
    std::optional<std::string> value;  // "Allow" or "Deny"; none leaves any stored value as it is
};

class PermissionStore {
  public:
    virtual ~PermissionStore() = default;
    virtual Status write(const ConsentRecord& record) = 0;
};

// Linux has no such store: entries are kept for the life of the process only, so nothing of the
// operating system's own permission records is ever written (linux/session_permission_store.cpp).
std::shared_ptr<PermissionStore> make_session_permission_store();

}  // namespace velkin::platform
