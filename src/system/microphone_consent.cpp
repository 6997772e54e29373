/*
 * Builds and writes the program's own entry in the microphone consent store. The key comes from
 * the executable path, all three time fields share one clock reading in 100 ns units, and the
 * value comes from the permission state. A missing path writes nothing.
 */
#include "system/microphone_consent.h"

namespace velkin::system {

namespace {
constexpr std::uint64_t kUnixEpochAsFiletime = 116444736000000000ULL;
}

std::string microphone_consent_key(const std::string& executable_path) {
    std::string key = kMicrophoneConsentKeyPrefix;
    // Both separator kinds become '#', so "C:\A\b.exe" gives the prefix followed by "C:#A#b.exe";
    // the drive colon stays.
    for (char c : executable_path) key.push_back(c == '/' || c == '\\' ? '#' : c);
    return key;
}

std::uint64_t filetime_from_unix_ms(std::int64_t unix_ms) {
    // Zero and negative times clamp to the epoch value, so the result never lies below it; 1500 ms
    // gives the epoch value plus 15,000,000.
    if (unix_ms <= 0) return kUnixEpochAsFiletime;
    return kUnixEpochAsFiletime + static_cast<std::uint64_t>(unix_ms) * 10'000ULL;
}

std::optional<std::string> consent_value(std::optional<PermissionState> state) {
    if (!state) return std::nullopt;
    switch (*state) {
        case PermissionState::Granted:
            return "Allow";
        case PermissionState::Denied:
        case PermissionState::Restricted:
            return "Deny";
        case PermissionState::NotDetermined:
            return std::nullopt;
    }
    return std::nullopt;
}

void write_microphone_consent(platform::PermissionStore& store,
                              const std::optional<std::string>& executable_path, const Clock& clock,
                              std::optional<PermissionState> state) {
    if (!executable_path || executable_path->empty()) return;
    // One reading serves all three time fields, so they always agree.
    const std::uint64_t now = filetime_from_unix_ms(clock.wall_ms());
    platform::ConsentRecord record{microphone_consent_key(*executable_path), now, now, now,
                                   consent_value(state)};
    (void)store.write(record);  // a store that refuses the write changes nothing of the check
}

}  // namespace velkin::system
