// Golden bytes of the session folder's formats and the strict manifest-line reader.
#include <gtest/gtest.h>

#include "audio/pipeline/session_format.h"

namespace velkin::audio {
namespace {

// Members come in a fixed order with no spaces. The second case shows full-width values: the
// largest 64-bit offset and the largest 32-bit sample rate.
TEST(ManifestLine, GoldenBytes) {
    EXPECT_EQ(
        format_manifest_line(AudioStream::Input, 0, 3200, 16000, 0),
        R"({"stream":"input","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0})");
    EXPECT_EQ(
        format_manifest_line(AudioStream::Output, 18446744073709551615ull, 6400, 4294967295u,
                             123456789),
        R"({"stream":"output","byteOffset":18446744073709551615,"byteLength":6400,"sampleRate":4294967295,"timelineStartMs":123456789})");
}

// The JSON uses a two-space indent and has no trailing newline. An unset title and user id print
// as null, and a fresh SessionMetadata prints recordingActive as true.
TEST(SessionJson, GoldenBytesWithNullsAndFlags) {
    SessionMetadata m;
    m.session_id = "rec_2024-01";
    m.started_at = 1700000000000;
    m.updated_at = 1700000000123;
    EXPECT_EQ(format_session_json(m),
              "{\n"
              "  \"version\": 1,\n"
              "  \"sessionId\": \"rec_2024-01\",\n"
              "  \"title\": null,\n"
              "  \"userId\": null,\n"
              "  \"startedAt\": 1700000000000,\n"
              "  \"updatedAt\": 1700000000123,\n"
              "  \"recordingActive\": true\n"
              "}");
    m.title = "Weekly sync";
    m.user_id = "u1";
    m.recording_active = false;
    EXPECT_EQ(format_session_json(m),
              "{\n"
              "  \"version\": 1,\n"
              "  \"sessionId\": \"rec_2024-01\",\n"
              "  \"title\": \"Weekly sync\",\n"
              "  \"userId\": \"u1\",\n"
              "  \"startedAt\": 1700000000000,\n"
              "  \"updatedAt\": 1700000000123,\n"
              "  \"recordingActive\": false\n"
              "}");
}

TEST(SessionJson, EscapeTable) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x0b", "\"\\u000b\""},
        {"del\x7f", "\"del\x7f\""},  // 0x7F is not a control character here
        {"Caf\xc3\xa9 \xe2\x82\xac", "\"Caf\xc3\xa9 \xe2\x82\xac\""},  // UTF-8 stays unescaped
        {"a/b", "\"a/b\""},                                            // the slash is not escaped
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_json_string(c.text), c.quoted) << c.quoted;

    SessionMetadata m;
    m.session_id = "s";
    m.title = "Line1\nLine2\t\"q\"";
    // The same escaping applies to values inside format_session_json.
    EXPECT_NE(format_session_json(m).find("  \"title\": \"Line1\\nLine2\\t\\\"q\\\"\",\n"),
              std::string::npos);
}

// The reader accepts either an object in any member order, with extra members ignored, or a
// five-element array ordered stream, offset, length, rate, timeline. Whitespace around the value,
// including a trailing \r\n, is allowed, and timelineStartMs may be fractional or negative.
TEST(ReadChunkManifestEntry, AcceptsBothFormsAndAnyMemberOrder) {
    struct Case {
        const char* line;
        const char* stream;
        std::uint64_t offset, length;
        std::uint32_t rate;
        double timeline;
    };
    const Case cases[] = {
        {R"({"stream":"output","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":12.5})",
         "output", 0, 3200, 16000, 12.5},
        {R"({"timelineStartMs":7,"sampleRate":8000,"byteLength":1,"byteOffset":2,"stream":"input"})",
         "input", 2, 1, 8000, 7},
        {R"({"stream":"input","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0,"extra":{"x":[1]}})",
         "input", 0, 3200, 16000, 0},
        {R"(["input",3200,3200,16000,100])", "input", 3200, 3200, 16000, 100},
        {" \t{\"stream\":\"x\",\"byteOffset\":18446744073709551615,\"byteLength\":0,"
         "\"sampleRate\":4294967295,\"timelineStartMs\":-3.25}\r\n",
         "x", 18446744073709551615ull, 0, 4294967295u, -3.25},
    };
    // Each case compares all five fields, and the timeline is compared as a double.
    for (const auto& c : cases) {
        auto entry = read_chunk_manifest_entry(c.line);
        ASSERT_TRUE(entry.ok()) << c.line << ": " << entry.error();
        EXPECT_EQ(entry->stream, c.stream);
        EXPECT_EQ(entry->byte_offset, c.offset);
        EXPECT_EQ(entry->byte_length, c.length);
        EXPECT_EQ(entry->sample_rate, c.rate);
        EXPECT_DOUBLE_EQ(entry->timeline_start_ms, c.timeline);
    }
}

// Refused lines include a missing member, offsets that are fractional, negative or in exponent
// form, and a sample rate one above the 32-bit maximum. Also refused: a duplicate key, wrong
// member types, arrays of four or six elements, text after the value, a cut-off line, a bare
// string, null and the empty line.
TEST(ReadChunkManifestEntry, RefusesMalformedLines) {
    const char* refused[] = {
        R"({"stream":"output","byteOffset":0,"byteLength":3200,"timelineStartMs":0})",
        R"({"stream":"output","byteOffset":1.5,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0})",
        R"({"stream":"output","byteOffset":-1,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0})",
        R"({"stream":"output","byteOffset":1e3,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0})",
        R"({"stream":"output","byteOffset":0,"byteLength":3200,"sampleRate":4294967296,"timelineStartMs":0})",
        R"({"stream":"output","byteOffset":0,"byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0})",
        R"({"stream":7,"byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0})",
        R"({"stream":"input","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":"0"})",
        R"(["input",3200,3200,16000])",
        R"(["input",3200,3200,16000,100,1])",
        R"({"stream":"input","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0} x)",
        R"({"stream":"input","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStart)",
        "\"input\"",
        "null",
        "",
    };
    for (const char* line : refused) EXPECT_FALSE(read_chunk_manifest_entry(line).ok()) << line;
}

}  // namespace
}  // namespace velkin::audio
