// The operating system's identification file (os-release).
#pragma once

#include <optional>
#include <string>

namespace velkin::platform {

// The text of /etc/os-release, or of /usr/lib/os-release when the first is missing; none when
// neither can be read.
std::optional<std::string> read_os_release();

}  // namespace velkin::platform
