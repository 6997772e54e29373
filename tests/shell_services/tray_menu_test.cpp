/*
 * Tests build_tray_menu, which turns TrayMeetingInput records into a TrayMenuModel. It adds a
 * disabled header wherever the day bucket differs from the previous meeting's and one enabled join
 * entry per meeting. These are followed by a separator, a show item, the caller's record label,
 * another separator and quit. The model also maps each join id back to its meeting. The file also
 * covers the sixty-character cut in tray_item_title and how read_tray_meeting_input reads a
 * meeting from JSON.
 */
#include "shell_services/tray_menu.h"

#include <gtest/gtest.h>

namespace velkin::shell {
namespace {

// Builds a meeting with the given id and bucket; the last two fields stay empty.
TrayMeetingInput meeting(std::string id, std::string bucket,
                         std::optional<std::string> section = {}, std::string title = "Standup") {
    return TrayMeetingInput{id, title, bucket, section, std::nullopt, std::nullopt};
}

std::vector<std::string> texts(const TrayMenuModel& m) {
    std::vector<std::string> out;
    for (const auto& e : m.entries)
        out.push_back(e.kind == TrayMenuEntry::Kind::Separator ? "---" : e.text);
    return out;
}

TEST(TrayMenu, EmptyListGivesStartupMenu) {
    auto m = build_tray_menu({}, "Record Conversation");
    EXPECT_EQ(texts(m), (std::vector<std::string>{"Show Velkin", "Record Conversation", "---",
                                                  "Quit Velkin"}));
    EXPECT_TRUE(m.meetings.empty());
}

TEST(TrayMenu, HeadersFollowBucketRunsAndSectionTitles) {
    struct Case {
        std::vector<TrayMeetingInput> meetings;
        std::vector<std::string> expected;
    } cases[] = {
        {{meeting("a", "ending"), meeting("b", "today"), meeting("c", "today"),
          meeting("d", "date:2026-01-05", "Monday, 5 January")},
         {"Ending", "Standup", "Today", "Standup", "Standup", "Monday, 5 January", "Standup", "---",
          "Show Velkin", "New Conversation", "---", "Quit Velkin"}},
        {{meeting("d", "date:2026-01-05")},
         {"date:2026-01-05", "Standup", "---", "Show Velkin", "New Conversation", "---",
          "Quit Velkin"}},
        {{meeting("a", "today"), meeting("b", "tomorrow"), meeting("c", "today")},
         {"Today", "Standup", "Tomorrow", "Standup", "Today", "Standup", "---", "Show Velkin",
          "New Conversation", "---", "Quit Velkin"}},
        {{meeting("a", "upcoming")},
         {"Upcoming", "Standup", "---", "Show Velkin", "New Conversation", "---", "Quit Velkin"}},
    };
    // A header shows the section title when one is given, a capitalised name for known buckets,
    // and otherwise the raw bucket string; a bucket that comes back after another one gets a fresh
    // header.
    for (const auto& c : cases)
        EXPECT_EQ(texts(build_tray_menu(c.meetings, "New Conversation")), c.expected);
}

TEST(TrayMenu, IdsAndEnabledFlags) {
    auto m = build_tray_menu(
        {meeting("m1", "today"), meeting("m2", "tomorrow"), meeting("m3", "today")}, "x");
    EXPECT_EQ(m.entries[0].id, "tray_meeting_header::today");
    EXPECT_FALSE(m.entries[0].enabled);
    EXPECT_EQ(m.entries[1].id, "meeting_join::m1");
    EXPECT_TRUE(m.entries[1].enabled);
    // The entries here are header today, m1, header tomorrow, m2, header today, m3, so index 4 is
    // the repeated header.
    EXPECT_EQ(m.entries[4].id, "tray_meeting_header::today");  // the bucket came back
    EXPECT_EQ(m.meetings.size(), 3u);
    EXPECT_EQ(m.meetings.at("meeting_join::m2").meeting_id, "m2");
}

TEST(TrayMenu, TitlesAreCutAtSixtyCharacters) {
    std::string sixty(60, 'a');
    EXPECT_EQ(tray_item_title(sixty), sixty);
    // Sixty-one characters exceed the limit, so 59 are kept and the ellipsis becomes the sixtieth.
    EXPECT_EQ(tray_item_title(sixty + "b"), std::string(59, 'a') + "\u2026");
    // Characters, not bytes: 61 two-byte letters are cut after the 59th letter.
    std::string umlauts;
    for (int i = 0; i < 61; ++i) umlauts += "\u00e4";
    std::string expected;
    for (int i = 0; i < 59; ++i) expected += "\u00e4";
    // The count is in code points: each letter is two bytes, yet exactly 59 are kept.
    EXPECT_EQ(tray_item_title(umlauts), expected + "\u2026");
}

TEST(TrayMeetingInputReader, AcceptsObjectsAndArraysAndNamesTheRecord) {
    struct Case {
        const char* json;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {R"({"id":"1","title":"T","dayBucket":"today"})", nullptr},
        {R"({"id":"1","title":"T","dayBucket":"today","sectionTitle":null,"meetingLink":"https://x","extra":1})",
         nullptr},
        {R"(["1","T","today",null,"https://x",null])", nullptr},
        {R"({"id":"1","dayBucket":"today"})", "missing field `title`"},
        {R"({"id":1,"title":"T","dayBucket":"today"})",
         "invalid type: integer `1`, expected a string"},
        {R"("text")", R"(invalid type: string "text", expected struct TrayMeetingInput)"},
        {R"(7)", "invalid type: integer `7`, expected struct TrayMeetingInput"},
    };
    // Objects may carry extra keys and null optionals, and an array is read by position in field
    // order; errors name the missing field, the wrong type, or the expected struct.
    for (const auto& c : cases) {
        auto r = read_tray_meeting_input(Json::parse(c.json));
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        } else {
            EXPECT_TRUE(r.ok()) << c.json << ": " << r.error();
        }
    }
}

}  // namespace
}  // namespace velkin::shell
