// Device ids as the interface sees them: "windows_output_<n>" for output devices,
// "windows_mic_name:<name>" and the legacy "windows_mic_<n>" for microphones, and the debug
// rendering of names used in the microphone's log lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::audio {

inline constexpr std::string_view kOutputIdPrefix = "windows_output_";
inline constexpr std::string_view kMicNamePrefix = "windows_mic_name:";
inline constexpr std::string_view kMicLegacyPrefix = "windows_mic_";

// An optional single "+", then one or more ASCII digits, value below 2^64 (leading zeros allowed).
std::optional<std::uint64_t> parse_unsigned_index(std::string_view text);

std::string output_device_id(std::uint64_t index);
// The index of a "windows_output_<n>" id (prefix compared byte for byte); none when invalid.
std::optional<std::uint64_t> parse_output_device_id(std::string_view id);

std::string mic_device_id(std::string_view name);

}  // namespace velkin::audio
