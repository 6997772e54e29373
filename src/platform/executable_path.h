// The full path of the running program.
#pragma once

#include <optional>
#include <string>

namespace velkin::platform {

// None when the system cannot tell (linux/executable_path.cpp reads /proc/self/exe).
std::optional<std::string> current_executable_path();

}  // namespace velkin::platform
