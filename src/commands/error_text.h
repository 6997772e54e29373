// Texts made from errors and JSON values, shared by command bodies.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace velkin {

// "<message> | caused by: <cause> | caused by: <cause's cause>", outermost first.
std::string format_error_chain(const std::vector<std::string>& chain);
// The same for an exception and the exceptions nested in it (std::throw_with_nested).
std::string format_error_chain(const std::exception& error);

// Absent or JSON null: none. Anything else: its compact JSON text ("abc" keeps its quotes).
std::optional<std::string> json_value_to_text(const std::optional<Json>& value);

}  // namespace velkin
