// Field-by-field readers for LocalRecordingInput and QueueOperationInput.
#include "local_store/recording_records.h"

#include <limits>
#include <variant>
#include <vector>

#include "commands/command_args.h"

namespace velkin::local_store {
namespace {

// How a field's JSON is accepted. The Optional kinds also accept null or absence; the others must
// be present.
enum class Kind { Text, OptionalText, Number, Integer, OptionalInteger, Any, OptionalAny };

struct Field {
    const char* key;
    Kind kind;
};

// One read value: none, text, number, integer or a JSON value.
using FieldValue = std::variant<std::monostate, std::string, double, std::int64_t, Json>;

// Only these kinds accept null or absence. A required Any still accepts an explicit null as its
// value, but not a missing key.
bool is_optional(Kind kind) {
    return kind == Kind::OptionalText || kind == Kind::OptionalInteger || kind == Kind::OptionalAny;
}

// Example: 3 and -5 are read as integers; 9223372036854775808 arrives unsigned and is refused as
// too large; 3.0 is a float and gets the invalid-type error.
Result<FieldValue> read_integer(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Error{"invalid value: " + describe_json_value(v) + ", expected i64"};
        return FieldValue{static_cast<std::int64_t>(u)};
    }
    // A fraction or an exponent makes a float, even 3.0: refused like any other type.
    if (v.is_number_integer()) return FieldValue{v.get<std::int64_t>()};
    return Error{invalid_type(v, "i64")};
}

// Null is handled first only for the Optional kinds; for the others it reaches the switch and
// fails its type test, except for Any.
Result<FieldValue> read_field(const Field& field, const Json& v) {
    if (v.is_null() && is_optional(field.kind)) return FieldValue{};
    switch (field.kind) {
        case Kind::Text:
        case Kind::OptionalText:
            if (!v.is_string()) return Error{invalid_type(v, "a string")};
            return FieldValue{v.get<std::string>()};
        case Kind::Number:
            // Both integers and floats are accepted and stored as double.
            if (!v.is_number()) return Error{invalid_type(v, "f64")};
            return FieldValue{v.get<double>()};
        case Kind::Integer:
        case Kind::OptionalInteger:
            return read_integer(v);
        case Kind::Any:
        case Kind::OptionalAny:
            return FieldValue{v};
    }
    return Error{"unsupported field kind"};
}

// Reads `value` (an object or an array) into one value per field, in field order.
Result<std::vector<FieldValue>> read_record(const Json& value, const std::vector<Field>& fields,
                                            const std::string& record_name) {
    // Every slot starts empty (monostate); an optional field that is absent stays that way, and
    // the optional_ helpers read it as nullopt.
    std::vector<FieldValue> out(fields.size());
    // In the array form every field needs its element, optional ones included. For example, 3
    // elements for the 5 queue fields give "invalid length 3, expected struct QueueOperationInput
    // with 5 elements".
    if (value.is_array()) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i >= value.size())
                return Error{"invalid length " + std::to_string(value.size()) +
                             ", expected struct " + record_name + " with " +
                             std::to_string(fields.size()) + " elements"};
            auto read = read_field(fields[i], value[i]);
            if (!read) return std::move(read).take_error();
            out[i] = std::move(read).value();
        }
        // Extra elements are checked only after every field was read, so a bad value is reported
        // before a wrong length.
        if (value.size() > fields.size())
            return Error{"invalid length " + std::to_string(value.size()) +
                         ", expected fewer elements in array"};
        return out;
    }
    if (!value.is_object()) return Error{invalid_type(value, "struct " + record_name)};

    std::vector<bool> seen(fields.size(), false);
    // Members in the order they arrived; a value that kept a repeated key holds it twice.
    for (const auto& [key, member] : value.items()) {
        // A key that matches no field is skipped without error.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (key != fields[i].key) continue;
            if (seen[i]) return Error{"duplicate field `" + key + "`"};
            seen[i] = true;
            auto read = read_field(fields[i], member);
            if (!read) return std::move(read).take_error();
            out[i] = std::move(read).value();
            break;
        }
    }
    // Only required fields are reported as missing; the first one in field order is named.
    for (size_t i = 0; i < fields.size(); ++i)
        if (!seen[i] && !is_optional(fields[i].kind))
            return Error{std::string("missing field `") + fields[i].key + "`"};
    return out;
}

// Moves the string out, so each slot is read once. read_record guarantees a string in the slot for
// text kinds; any other content would throw bad_variant_access.
std::string text(FieldValue& v) {
    return std::get<std::string>(std::move(v));
}
std::optional<std::string> optional_text(FieldValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return text(v);
}
std::optional<std::int64_t> optional_integer(FieldValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return std::get<std::int64_t>(v);
}
std::optional<Json> optional_json(FieldValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return std::get<Json>(std::move(v));
}

}  // namespace

// Each field's position in this table is both its index in v below and its position in the array
// form, so the table and the assignments must change together.
Result<LocalRecordingInput> read_local_recording(const Json& value) {
    static const std::vector<Field> fields = {
        {"id", Kind::Text},
        {"title", Kind::Text},
        {"createdAt", Kind::Text},
        {"recordingAt", Kind::OptionalText},
        {"duration", Kind::Number},
        {"size", Kind::Number},
        {"gradientData", Kind::OptionalAny},
        {"localAudioPath", Kind::Text},
        {"mimeType", Kind::Text},
        {"uploadStatus", Kind::Text},
        {"uploadProgress", Kind::Number},
        {"lastError", Kind::OptionalText},
        {"retryCount", Kind::Integer},
        {"lastAttempt", Kind::OptionalInteger},
        {"userId", Kind::OptionalText},
        {"description", Kind::OptionalText},
        {"calendarEventId", Kind::OptionalText},
        {"devicePath", Kind::OptionalText},
        {"folderId", Kind::OptionalText},
        {"meta", Kind::OptionalAny},
    };
    auto read = read_record(value, fields, "LocalRecordingInput");
    if (!read) return std::move(read).take_error();
    auto& v = *read;
    LocalRecordingInput r;
    r.id = text(v[0]);
    r.title = text(v[1]);
    r.created_at = text(v[2]);
    r.recording_at = optional_text(v[3]);
    r.duration = std::get<double>(v[4]);
    r.size = std::get<double>(v[5]);
    r.gradient_data = optional_json(v[6]);
    r.local_audio_path = text(v[7]);
    r.mime_type = text(v[8]);
    r.upload_status = text(v[9]);
    r.upload_progress = std::get<double>(v[10]);
    r.last_error = optional_text(v[11]);
    r.retry_count = std::get<std::int64_t>(v[12]);
    r.last_attempt = optional_integer(v[13]);
    r.user_id = optional_text(v[14]);
    r.description = optional_text(v[15]);
    r.calendar_event_id = optional_text(v[16]);
    r.device_path = optional_text(v[17]);
    r.folder_id = optional_text(v[18]);
    r.meta = optional_json(v[19]);
    return r;
}

// payload is required Any: null is kept as the value, but a missing key is refused.
Result<QueueOperationInput> read_queue_operation(const Json& value) {
    static const std::vector<Field> fields = {
        {"operationId", Kind::Text}, {"operationType", Kind::Text}, {"recordingId", Kind::Text},
        {"priority", Kind::Integer}, {"payload", Kind::Any},
    };
    auto read = read_record(value, fields, "QueueOperationInput");
    if (!read) return std::move(read).take_error();
    auto& v = *read;
    QueueOperationInput op;
    op.operation_id = text(v[0]);
    op.operation_type = text(v[1]);
    op.recording_id = text(v[2]);
    op.priority = std::get<std::int64_t>(v[3]);
    op.payload = std::get<Json>(std::move(v[4]));
    return op;
}

}  // namespace velkin::local_store
