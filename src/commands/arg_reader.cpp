/*
 * Converts a command's payload into typed CommandArgs by walking the command table's argument list
 * in declared order and checking each JSON value against its ArgKind. read_command_args looks up
 * each key, fills an absent key with an empty value only for the three optional kinds, and hands
 * present values to read_value, which calls helpers for integers, enum text and channel
 * references. The first failing argument stops the walk, and invalid_args wraps its cause with the
 * key and command name. The causes are built with describe_json_value and invalid_type, so every
 * message uses the same wording. Channel arguments become live handles through the caller's
 * resolver.
 */
#include "commands/arg_reader.h"

#include <limits>

namespace velkin {
namespace {

using Value = CommandArgs::Value;

// Accepts only non-negative integers. A float such as 1.5 gets the invalid-type error, while a
// negative integer such as -3 gets the "invalid value ... expected u64" wording.
Result<Value> read_unsigned(const Json& v) {
    if (v.is_number_unsigned()) return Value{v.get<std::uint64_t>()};
    // Values built in code may hold a non-negative number as a signed integer.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return Value{static_cast<std::uint64_t>(v.get<std::int64_t>())};
    // Only negative integers reach this point, because non-negative ones returned above.
    if (v.is_number_integer())
        return Error{"invalid value: " + describe_json_value(v) + ", expected u64"};
    return Error{invalid_type(v, "u64")};
}

// lo and hi bound the result. For Integer32, 3000000000 arrives as an unsigned JSON number,
// exceeds hi = 2147483647 and is rejected. For i64, the unsigned branch rejects anything above
// INT64_MAX, so the cast on the return cannot wrap.
Result<Value> read_signed(const Json& v, std::int64_t lo, std::int64_t hi, const char* name) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // hi is positive in every call here, so converting it to unsigned keeps its value.
        if (u > static_cast<std::uint64_t>(hi))
            return Error{"invalid value: " + describe_json_value(v) + ", expected " + name};
        return Value{static_cast<std::int64_t>(u)};
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < lo || i > hi)
            return Error{"invalid value: " + describe_json_value(v) + ", expected " + name};
        return Value{i};
    }
    return Error{invalid_type(v, name)};
}

// name only labels the type error; the accepted set is the same whatever name is passed. Matching
// is exact and case-sensitive, so "Microphone" is rejected. On success the Value holds the text
// itself.
Result<Value> read_enum(const Json& v, const std::string& name) {
    static const char* kPermissionTypes[] = {"microphone", "screenrecording", "accessibility",
                                             "autostart"};
    if (!v.is_string()) return Error{invalid_type(v, "enum " + name)};
    const auto& s = v.get_ref<const std::string&>();
    for (const char* variant : kPermissionTypes)
        if (s == variant) return Value{s};
    return Error{"unknown variant `" + s +
                 "`, expected one of `microphone`, `screenrecording`, `accessibility`, "
                 "`autostart`"};
}

Result<Value> read_channel(const Json& v, const ChannelResolver& resolve) {
    if (!v.is_string()) return Error{invalid_type(v, "a string")};
    const auto& s = v.get_ref<const std::string&>();
    // The reference must be the prefix followed by at least one character. The size check rejects
    // the bare prefix, which would otherwise parse as id 0.
    if (s.rfind(kChannelPrefix, 0) != 0 || s.size() == kChannelPrefix.size())
        return Error{"invalid value: " + describe_json_value(v) + ", expected a channel reference"};
    std::uint64_t id = 0;
    for (char c : s.substr(kChannelPrefix.size())) {
        // Before each multiply, id must be at most (2^64 - 1 - 9) / 10 = 1844674407370955160, so
        // id * 10 + 9 always fits. As a result, the largest id accepted is 18446744073709551609.
        if (c < '0' || c > '9' || id > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
            return Error{"invalid value: " + describe_json_value(v) +
                         ", expected a channel reference"};
        id = id * 10 + static_cast<unsigned>(c - '0');
    }
    // An empty resolver makes every channel count as not open.
    ByteChannelPtr channel = resolve ? resolve(id) : nullptr;
    if (!channel) return Error{"channel " + std::to_string(id) + " is not open in this window"};
    return Value{std::move(channel)};
}

// Reads one present (possibly null) value of the given kind.
Result<Value> read_value(const ArgSpec& arg, const Json& v, const ChannelResolver& resolve) {
    // The optional kinds map JSON null to an empty Value (monostate). The other kinds reject null
    // through their own type checks, except AnyJson, which keeps null as a Json value.
    switch (arg.kind) {
        case ArgKind::Text:
            if (!v.is_string()) return Error{invalid_type(v, "a string")};
            return Value{v.get<std::string>()};
        case ArgKind::OptionalText:
            if (v.is_null()) return Value{};
            if (!v.is_string()) return Error{invalid_type(v, "a string")};
            return Value{v.get<std::string>()};
        case ArgKind::UnsignedInteger:
            return read_unsigned(v);
        case ArgKind::OptionalUnsignedInteger:
            if (v.is_null()) return Value{};
            return read_unsigned(v);
        case ArgKind::Integer:
            return read_signed(v, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), "i64");
        case ArgKind::OptionalInteger:
            if (v.is_null()) return Value{};
            return read_signed(v, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), "i64");
        // The result is stored as int64, so bodies read it with CommandArgs::integer.
        case ArgKind::Integer32:
            return read_signed(v, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max(), "i32");
        case ArgKind::Boolean:
            if (!v.is_boolean()) return Error{invalid_type(v, "a boolean")};
            return Value{v.get<bool>()};
        case ArgKind::AnyJson:
            return Value{v};
        case ArgKind::JsonList:
            if (!v.is_array()) return Error{invalid_type(v, "a sequence")};
            return Value{v};
        case ArgKind::Record:
            // A record may also come as an array of its fields in declared order; the record's
            // own reader checks the fields.
            if (!v.is_object() && !v.is_array())
                return Error{invalid_type(v, std::string("struct ") + arg.record)};
            return Value{v};
        case ArgKind::RecordList:
            if (!v.is_array()) return Error{invalid_type(v, "a sequence")};
            // Only the outer shape is checked here. Each element must be an object; the array form
            // that a single Record accepts is not allowed for elements.
            for (const auto& e : v)
                if (!e.is_object())
                    return Error{invalid_type(e, std::string("struct ") + arg.record)};
            return Value{v};
        case ArgKind::Enum:
            return read_enum(v, arg.record);
        case ArgKind::Channel:
            return read_channel(v, resolve);
    }
    // Reached only when arg.kind holds a value outside the enumerators.
    return Error{"unsupported argument kind"};
}

// Only these three kinds may be missing from the payload. Every other kind, Boolean and Record
// included, is required.
bool is_optional(ArgKind kind) {
    return kind == ArgKind::OptionalText || kind == ArgKind::OptionalUnsignedInteger ||
           kind == ArgKind::OptionalInteger;
}

}  // namespace

Result<CommandArgs> read_command_args(const CommandSpec& spec, const CommandPayload& payload,
                                      const ChannelResolver& resolve_channel) {
    CommandArgs args;
    const std::string name = spec.name;
    for (const auto& arg : spec.args) {
        const std::string key = arg.key;
        // A bytes payload fails on the first declared argument. A command with no arguments never
        // enters the loop, so it accepts any payload, bytes included.
        if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
            return invalid_args(key, name,
                                "command " + name + " expected a value for key " + key +
                                    " but the IPC call used a bytes payload");
        }
        const Json& body = std::get<Json>(payload);
        const Json* value = nullptr;
        // A body that is not an object, such as an array or null, yields no lookups. Each required
        // key then reports missing, and each optional one becomes empty.
        if (body.is_object()) {
            auto it = body.find(key);
            if (it != body.end()) value = &*it;
        }
        if (!value) {
            if (is_optional(arg.kind)) {
                // Storing monostate lets at() find the key, so the optional accessors return
                // nullopt instead of throwing.
                args.set(key, Value{});
                continue;
            }
            return invalid_args(key, name, "command " + name + " missing required key " + key);
        }
        auto read = read_value(arg, *value, resolve_channel);
        // The text built by read_value becomes the cause in the "invalid args" message.
        if (!read) return invalid_args(key, name, read.error());
        args.set(key, std::move(read).value());
    }
    return args;
}

}  // namespace velkin
