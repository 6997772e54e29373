/*
 * Builds and parses the interface's textual device ids; parsing accepts one optional leading "+"
 * and rejects any other non-digit, empty text and values of 2^64 or more.
 */
#include "audio/capture/device_ids.h"

#include <cstdio>

namespace velkin::audio {

std::optional<std::uint64_t> parse_unsigned_index(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = std::uint64_t(c - '0');
        // Checks before multiplying: "18446744073709551615" passes at its last digit, while
        // "18446744073709551616" fails because 1844674407370955161 exceeds (UINT64_MAX - 6) / 10.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;  // 2^64 or more
        value = value * 10 + digit;
    }
    return value;
}

std::string output_device_id(std::uint64_t index) {
    return std::string(kOutputIdPrefix) + std::to_string(index);
}

std::optional<std::uint64_t> parse_output_device_id(std::string_view id) {
    if (!id.starts_with(kOutputIdPrefix)) return std::nullopt;
    return parse_unsigned_index(id.substr(kOutputIdPrefix.size()));
}

std::string mic_device_id(std::string_view name) {
    return std::string(kMicNamePrefix) + std::string(name);
}

}  // namespace velkin::audio
