// Arguments of one command, read and checked against the command table before its body runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "common/byte_channel.h"
#include "common/json.h"
#include "common/result.h"

namespace velkin {

class CommandArgs {
public:
    using Value = std::variant<std::monostate, std::string, std::uint64_t, std::int64_t, bool,
                               Json, ByteChannelPtr>;

    // Accessors for values the table declares; asking for an undeclared key or the wrong kind is
    // a programming error and throws std::logic_error (the task boundary reports it).
    const std::string& text(const std::string& key) const;
    std::optional<std::string> optional_text(const std::string& key) const;
    std::uint64_t unsigned_integer(const std::string& key) const;
    std::optional<std::uint64_t> optional_unsigned_integer(const std::string& key) const;
    std::int64_t integer(const std::string& key) const;  // also 32-bit integers
    std::optional<std::int64_t> optional_integer(const std::string& key) const;
    bool boolean(const std::string& key) const;
    // AnyJson, JsonList, Record, RecordList: the JSON value as received.
    const Json& json(const std::string& key) const;
    ByteChannelPtr channel(const std::string& key) const;

    void set(const std::string& key, Value value) { values_[key] = std::move(value); }

private:
    const Value& at(const std::string& key) const;
    std::map<std::string, Value> values_;
};

// "invalid args `{key}` for command `{command}`: {cause}" — also for record field readers.
Error invalid_args(const std::string& key, const std::string& command, const std::string& cause);

// The JSON reader's descriptions of a value, in the words its type errors use:
// `string "abc"`, `integer `-1``, `floating point `1.5``, `boolean `true``, `null`, `map`,
// `sequence`.
std::string describe_json_value(const Json& value);
// "invalid type: <value>, expected <what>"
std::string invalid_type(const Json& value, const std::string& expected);

}  // namespace velkin
