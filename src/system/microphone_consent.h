// The program's own entry in the consent store that lists who used the microphone: the three
// last-used times and, when known, whether access was allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.h"
#include "platform/permission_store.h"
#include "system/permission_status.h"

namespace velkin::system {

inline constexpr const char* kMicrophoneConsentKeyPrefix =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\"
    "microphone\\NonPackaged\\";

// The prefix followed by the program's path with every path separator ("/" or "\") made "#".
std::string microphone_consent_key(const std::string& executable_path);
// 100 ns units since 1601-01-01 UTC, never earlier than 1970-01-01.
std::uint64_t filetime_from_unix_ms(std::int64_t unix_ms);
// "Allow" for granted, "Deny" for denied and restricted, none otherwise.
std::optional<std::string> consent_value(std::optional<PermissionState> state);

// Writes the entry; a missing program path or a failing store writes nothing and reports
// nothing (the check goes on either way).
void write_microphone_consent(platform::PermissionStore& store,
                              const std::optional<std::string>& executable_path, const Clock& clock,
                              std::optional<PermissionState> state);

}  // namespace velkin::system
