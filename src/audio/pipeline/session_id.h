// Session ids become folder names under active_recordings, so only plain names are accepted.
#pragma once

#include <string_view>

#include "common/result.h"

namespace velkin::audio {

inline constexpr std::size_t kMaxSessionIdLength = 64;

// 1 to 64 characters, each an ASCII letter, a digit, '_' or '-'.
bool is_valid_session_id(std::string_view id);
Status validate_session_id(std::string_view id);

}  // namespace velkin::audio
