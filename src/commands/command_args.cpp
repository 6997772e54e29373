/*
 * Gives typed read access to the values stored by the argument reader. Each accessor looks the key
 * up through at(), which throws std::logic_error for a key never set. get_as then checks the
 * variant alternative and throws when the stored kind differs. Optional accessors treat a stored
 * monostate as absent. The free functions build the error texts that the reader uses.
 */
#include "commands/command_args.h"

#include <stdexcept>

namespace velkin {

const CommandArgs::Value& CommandArgs::at(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) throw std::logic_error("argument '" + key + "' was not read");
    return it->second;
}

// Returns a reference into the variant held in values_, so it stays valid only while that entry is
// neither replaced nor removed.
template <class T>
static const T& get_as(const CommandArgs::Value& v, const std::string& key) {
    if (auto p = std::get_if<T>(&v)) return *p;
    throw std::logic_error("argument '" + key + "' has another kind");
}

const std::string& CommandArgs::text(const std::string& key) const {
    return get_as<std::string>(at(key), key);
}
std::optional<std::string> CommandArgs::optional_text(const std::string& key) const {
    const auto& v = at(key);
    // nullopt is returned only for monostate; a key holding any other wrong kind still throws.
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return get_as<std::string>(v, key);
}
std::uint64_t CommandArgs::unsigned_integer(const std::string& key) const {
    return get_as<std::uint64_t>(at(key), key);
}
std::optional<std::uint64_t> CommandArgs::optional_unsigned_integer(const std::string& key) const {
    const auto& v = at(key);
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return get_as<std::uint64_t>(v, key);
}
// Integer32 values are stored as int64 and read here. An unsigned value is a separate alternative,
// so asking for it here throws.
std::int64_t CommandArgs::integer(const std::string& key) const {
    return get_as<std::int64_t>(at(key), key);
}
std::optional<std::int64_t> CommandArgs::optional_integer(const std::string& key) const {
    const auto& v = at(key);
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return get_as<std::int64_t>(v, key);
}
bool CommandArgs::boolean(const std::string& key) const { return get_as<bool>(at(key), key); }
const Json& CommandArgs::json(const std::string& key) const { return get_as<Json>(at(key), key); }
ByteChannelPtr CommandArgs::channel(const std::string& key) const {
    return get_as<ByteChannelPtr>(at(key), key);
}

Error invalid_args(const std::string& key, const std::string& command, const std::string& cause) {
    return Error{"invalid args `" + key + "` for command `" + command + "`: " + cause};
}

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string:
            // Wrapping the text in Json and dumping it adds quotes and escapes, so abc becomes
            // string "abc".
            return "string " + Json(v.get<std::string>()).dump();
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "map";
        case Json::value_t::array:
            return "sequence";
        // Covers the remaining Json types, such as binary and discarded.
        default:
            return "value";
    }
}

std::string invalid_type(const Json& value, const std::string& expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + expected;
}

}  // namespace velkin
