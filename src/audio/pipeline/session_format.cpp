/*
 * Builds the text of a session folder's files and reads manifest lines back. Strings are escaped
 * byte by byte. Manifest lines and session.json are built by hand, with members in a fixed order
 * and integers written by std::to_string. The reader parses with a callback that counts top-level
 * keys, because the parsed object keeps only the last of repeated keys. It checks that each of the
 * five members appears exactly once. The object form and the array form then share one conversion
 * that checks types and ranges.
 */
#include "audio/pipeline/session_format.h"

#include <array>
#include <set>

#include "common/json.h"

namespace velkin::audio {

std::string quote_json_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // The reservation covers the text and two quotes; escapes may grow the string past it.
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        // The unsigned copy keeps bytes 0x80 and above out of the < 0x20 test even where char is
        // signed, so UTF-8 bytes pass through as they are.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string format_manifest_line(AudioStream stream, std::uint64_t byte_offset,
                                 std::uint64_t byte_length, std::uint32_t sample_rate,
                                 std::uint64_t timeline_start_ms) {
    std::string line;
    line.reserve(112);
    line += "{\"stream\":";
    line += quote_json_string(stream_name(stream));
    line += ",\"byteOffset\":";
    line += std::to_string(byte_offset);
    line += ",\"byteLength\":";
    line += std::to_string(byte_length);
    line += ",\"sampleRate\":";
    line += std::to_string(sample_rate);
    line += ",\"timelineStartMs\":";
    line += std::to_string(timeline_start_ms);
    line += "}";
    return line;
}

namespace {
std::string optional_text(const std::optional<std::string>& value) {
    // An absent value is written as JSON null rather than an empty string.
    return value ? quote_json_string(*value) : std::string("null");
}
}  // namespace

std::string format_session_json(const SessionMetadata& m) {
    std::string out = "{\n";
    out += "  \"version\": " + std::to_string(m.version) + ",\n";
    out += "  \"sessionId\": " + quote_json_string(m.session_id) + ",\n";
    out += "  \"title\": " + optional_text(m.title) + ",\n";
    out += "  \"userId\": " + optional_text(m.user_id) + ",\n";
    out += "  \"startedAt\": " + std::to_string(m.started_at) + ",\n";
    out += "  \"updatedAt\": " + std::to_string(m.updated_at) + ",\n";
    // The last member has no trailing comma, and the closing brace gets no LF.
    out += "  \"recordingActive\": " + std::string(m.recording_active ? "true" : "false") + "\n";
    out += "}";
    return out;
}

namespace {

constexpr std::array<const char*, 5> kEntryFields = {"stream", "byteOffset", "byteLength",
                                                     "sampleRate", "timelineStartMs"};

// Integers from 0 to 2^64-1 written without fraction or exponent: the JSON reader keeps exactly
// those as unsigned numbers.
Result<std::uint64_t> read_unsigned(const Json& value, const char* field, std::uint64_t max) {
    // Negative numbers and numbers with a fraction or exponent are not unsigned here: -1 and 3.0
    // are both rejected.
    if (!value.is_number_unsigned())
        return Error{std::string("invalid value for `") + field +
                     "`: expected a non-negative integer"};
    auto n = value.get<std::uint64_t>();
    // The caller passes UINT32_MAX for sampleRate, so the later narrowing cast cannot lose bits.
    if (n > max) return Error{std::string("invalid value for `") + field + "`: out of range"};
    return n;
}

Result<ChunkManifestEntry> entry_from_values(const Json& stream, const Json& offset,
                                             const Json& length, const Json& rate,
                                             const Json& timeline) {
    ChunkManifestEntry entry;
    if (!stream.is_string()) return Error{"invalid value for `stream`: expected a string"};
    entry.stream = stream.get<std::string>();
    auto o = read_unsigned(offset, "byteOffset", UINT64_MAX);
    if (!o) return std::move(o).take_error();
    auto l = read_unsigned(length, "byteLength", UINT64_MAX);
    if (!l) return std::move(l).take_error();
    auto r = read_unsigned(rate, "sampleRate", UINT32_MAX);
    if (!r) return std::move(r).take_error();
    // The timeline accepts any JSON number, signed or fractional, and reads it as a double.
    if (!timeline.is_number())
        return Error{"invalid value for `timelineStartMs`: expected a number"};
    entry.byte_offset = *o;
    entry.byte_length = *l;
    entry.sample_rate = static_cast<std::uint32_t>(*r);
    entry.timeline_start_ms = timeline.get<double>();
    return entry;
}

}  // namespace

Result<ChunkManifestEntry> read_chunk_manifest_entry(std::string_view line) {
    // The reader keeps the last of repeated keys, so repeats of the entry's own members are
    // counted while parsing, at the top level only.
    std::multiset<std::string> top_level_keys;
    // Depth 1 is the top-level object, so keys inside nested values are not counted. Returning
    // true keeps every parsed value.
    Json::parser_callback_t count_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1)
            top_level_keys.insert(parsed.get<std::string>());
        return true;
    };
    // With exceptions off, malformed input gives a discarded value instead of throwing. Trailing
    // text after the document also counts as malformed.
    Json value = Json::parse(line.begin(), line.end(), count_keys, /*allow_exceptions=*/false);
    if (value.is_discarded()) return Error{"manifest line is not valid JSON"};

    if (value.is_object()) {
        // Only the five entry fields are checked, so extra members pass. A line repeating "stream"
        // counts 2 and fails as a duplicate field.
        for (const char* field : kEntryFields) {
            auto count = top_level_keys.count(field);
            if (count == 0) return Error{std::string("missing field `") + field + "`"};
            if (count > 1) return Error{std::string("duplicate field `") + field + "`"};
        }
        return entry_from_values(value["stream"], value["byteOffset"], value["byteLength"],
                                 value["sampleRate"], value["timelineStartMs"]);
    }
    if (value.is_array()) {
        // A four-element array fails with "invalid length 4, expected 5 elements"; elements are
        // taken in kEntryFields order.
        if (value.size() != kEntryFields.size())
            return Error{"invalid length " + std::to_string(value.size()) +
                         ", expected 5 elements"};
        return entry_from_values(value[0], value[1], value[2], value[3], value[4]);
    }
    // A top-level scalar, such as a number or string, ends here.
    return Error{"invalid type: expected a manifest entry object or array"};
}

}  // namespace velkin::audio
