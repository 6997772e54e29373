// JSON values keep their keys in insertion order, so records serialise in their declared order.
#pragma once

#include <nlohmann/json.hpp>

namespace velkin {
using Json = nlohmann::ordered_json;
}
