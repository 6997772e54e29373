// The meetings database: connection settings on every pooled connection, the schema, and the
// row statements' edge cases.
#include "meeting_detection/meetings_store.h"

#include <gtest/gtest.h>

#include "meeting_detection/meeting_text.h"
#include "test_support.h"

namespace velkin::meetings {
namespace {

// A setting of one connection, as text.
std::string pragma(Connection& c, const std::string& name, const std::string& column) {
    auto value =
        c.db().query_value("SELECT CAST(" + column + " AS TEXT) FROM pragma_" + name + "()");
    EXPECT_TRUE(value.ok()) << value.error();
    return value.ok() && value->is_string() ? value->get<std::string>() : "?";
}

// Opening creates the missing parent folders. Both leased connections are checked, because a
// setting applied only to the first connection would leave the second one without it.
TEST(MeetingsDb, EveryConnectionHasForeignKeysWalAndBusyTimeout) {
    testing::TempDir dir;
    auto db = MeetingsDb::open(dir.path() / "new" / "folder" / "velkin.db");
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "new" / "folder" / "velkin.db"));
    auto a = (*db)->acquire();
    auto b = (*db)->acquire();  // the pool's second connection
    ASSERT_TRUE(a.ok() && b.ok());
    for (Connection* c : {&*a, &*b}) {
        EXPECT_EQ(pragma(*c, "foreign_keys", "foreign_keys"), "1");
        EXPECT_EQ(pragma(*c, "journal_mode", "journal_mode"), "wal");
        EXPECT_EQ(pragma(*c, "busy_timeout", "timeout"), "5000");
    }
}

// With both pooled connections leased and neither returned, a third acquire must fail. It must
// fail only after blocking for at least 4.9 s, not at once.
TEST(MeetingsDb, APoolWithBothConnectionsLeasedTimesOut) {
    testing::TempDir dir;
    auto db = MeetingsDb::open(dir.path() / "velkin.db");
    auto a = (*db)->acquire();
    auto b = (*db)->acquire();
    const auto t0 = std::chrono::steady_clock::now();
    auto c = (*db)->acquire();
    EXPECT_FALSE(c.ok());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4900));
}

// Creating the schema a second time must leave the inserted row in place. The row then reads back
// with its start time as UTC text with milliseconds, and each unset optional field is JSON null.
TEST(MeetingsStore, SchemaTwiceKeepsRowsAndRowsReadBack) {
    testing::TempDir dir;
    auto db = *MeetingsDb::open(dir.path() / "velkin.db");
    ASSERT_TRUE(create_meetings_schema(*db).ok());
    ManualClock clock(1'772'355'907'120);  // 2026-03-01T09:05:07.120Z
    auto id = insert_meeting(
        *db, clock, {"zoom", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "ui_scan"});
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(create_meetings_schema(*db).ok());
    auto row = get_meeting(*db, *id);
    ASSERT_TRUE(row.ok() && *row);
    const Json j = detected_meeting_json(**row);
    EXPECT_EQ(j["meetingStart"], "2026-03-01T09:05:07.120Z");
    for (const char* key : {"meetingEnd", "platformId", "url", "title", "attendees",
                            "calendarEventId", "recordingId"}) {
        EXPECT_TRUE(j[key].is_null()) << key;
    }
    // Ending an id that has no row succeeds; it is not an error.
    EXPECT_TRUE(end_meeting(*db, clock, 12345).ok());  // no such row: fine
    clock.advance(1);
    // Each end stamps the clock's current time. The start is .120, so this first end after +1 ms
    // records .121.
    ASSERT_TRUE(end_meeting(*db, clock, *id).ok());
    clock.advance(1);
    // After another +1 ms, .122 overwrites .121, so a repeated end is not ignored.
    ASSERT_TRUE(end_meeting(*db, clock, *id).ok());  // an ended meeting gets the new end
    EXPECT_EQ((*get_meeting(*db, *id))->meeting_end, "2026-03-01T09:05:07.122Z");
    // An unknown id gives an ok result that holds an empty optional.
    EXPECT_FALSE(*get_meeting(*db, 999));
}

// text_time formats epoch milliseconds as UTC with three fraction digits, and -1 falls into the
// previous second rather than printing a negative fraction. The notation helpers quote strings and
// escape quote, backslash and newline. without_queries cuts each URL's query but keeps the text
// after it, such as a closing parenthesis.
TEST(MeetingText, TimesAndNotations) {
    EXPECT_EQ(text_time(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(text_time(1'772'355'907'009), "2026-03-01T09:05:07.009Z");
    EXPECT_EQ(text_time(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(optional_notation(std::nullopt), "None");
    EXPECT_EQ(optional_notation("a\"b\\c\n"), "Some(\"a\\\"b\\\\c\\n\")");
    EXPECT_EQ(list_notation({}), "[]");
    EXPECT_EQ(list_notation({"x", "y"}), "[\"x\", \"y\"]");
    EXPECT_EQ(without_queries("UrlInCall:https://zoom.us/j/1?pwd=abc"),
              "UrlInCall:https://zoom.us/j/1");
    EXPECT_EQ(without_queries("window_title=x (T https://a.b/c?k=v)"),
              "window_title=x (T https://a.b/c)");
}

}  // namespace
}  // namespace velkin::meetings
