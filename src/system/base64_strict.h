// Base64 as the standard writes it (RFC 4648, standard alphabet): "=" padding required, no
// white space or other characters, and no stray bits in the last symbol.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace velkin::system {

// Errors: "Invalid input length: <n>", "Invalid symbol <byte>, offset <i>.",
// "Invalid padding", "Invalid last symbol <byte>, offset <i>.".
Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace velkin::system
