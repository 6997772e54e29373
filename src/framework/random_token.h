// Random tokens for the headless bridge and crash-report event ids.
#pragma once

#include <string>

namespace velkin {

// 32 random hexadecimal digits from the system's secure generator; throws when it has none.
std::string random_token();

}  // namespace velkin
