/*
 * Reads meeting records from JSON, builds the tray's entry list and its item-id-to-meeting map
 * from them, and keeps the shown conversation text and meetings in MenuState under a mutex.
 * build_tray_menu only computes; the caller applies the entries to the tray and hands the map to
 * replace_meetings. Titles are shortened by Unicode scalar count, not by bytes.
 */
#include "shell_services/tray_menu.h"

#include <set>

#include "commands/command_args.h"

namespace velkin::shell {
namespace {

// Used only to name the expected record in error texts.
constexpr const char* kRecord = "struct TrayMeetingInput";
// The order matches array positions: index 0 is id through index 5 menuBarTitle, so object and
// array input fill the same slots.
constexpr const char* kKeys[] = {"id",           "title",       "dayBucket",
                                 "sectionTitle", "meetingLink", "menuBarTitle"};

// A missing field gives "missing field `id`"; a present value that is not a string gives a type
// error.
Result<std::string> required_text(const Json* v, const char* key) {
    if (!v) return Error{std::string("missing field `") + key + "`"};
    if (!v->is_string()) return Error{invalid_type(*v, "a string")};
    return v->get<std::string>();
}

// An absent or null value gives an empty optional; any other non-string value is an error.
Result<std::optional<std::string>> optional_text(const Json* v) {
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return Error{invalid_type(*v, "a string")};
    return std::optional<std::string>{v->get<std::string>()};
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" (two bytes) counts as
// one scalar.
size_t utf8_scalar_count(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the lead byte after the first `scalars` characters, so the cut never splits a
// multi-byte character: "aéb" with 2 gives "aé", which is three bytes.
std::string utf8_prefix(const std::string& s, size_t scalars) {
    size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == scalars) break;
            ++n;
        }
    }
    return s.substr(0, i);
}

// An explicit section title wins; a bucket name outside the four known ones is shown as given.
std::string header_text(const TrayMeetingInput& m) {
    if (m.section_title) return *m.section_title;
    if (m.day_bucket == "today") return "Today";
    if (m.day_bucket == "tomorrow") return "Tomorrow";
    if (m.day_bucket == "upcoming") return "Upcoming";
    if (m.day_bucket == "ending") return "Ending";
    return m.day_bucket;
}

}  // namespace

Result<TrayMeetingInput> read_tray_meeting_input(const Json& value) {
    const Json* fields[6] = {};
    if (value.is_object()) {
        for (int i = 0; i < 6; ++i) {
            auto it = value.find(kKeys[i]);
            if (it != value.end()) fields[i] = &*it;
        }
    } else if (value.is_array()) {
        // Arrays of 3 to 6 elements are accepted. Missing trailing slots stay null and read as
        // empty optionals, so ["1","Standup","today"] gives no section, link or bar title.
        if (value.size() < 3)
            return Error{"invalid length " + std::to_string(value.size()) + ", expected " +
                         kRecord + " with 6 elements"};
        if (value.size() > 6)
            return Error{"invalid length " + std::to_string(value.size()) +
                         ", expected fewer elements in array"};
        for (size_t i = 0; i < value.size(); ++i) fields[i] = &value[i];
    } else {
        return Error{invalid_type(value, kRecord)};
    }
    // Fields are checked in order, and the first failing field's error is returned.
    TrayMeetingInput m;
    auto id = required_text(fields[0], "id");
    if (!id) return std::move(id).take_error();
    auto title = required_text(fields[1], "title");
    if (!title) return std::move(title).take_error();
    auto bucket = required_text(fields[2], "dayBucket");
    if (!bucket) return std::move(bucket).take_error();
    auto section = optional_text(fields[3]);
    if (!section) return std::move(section).take_error();
    auto link = optional_text(fields[4]);
    if (!link) return std::move(link).take_error();
    auto bar = optional_text(fields[5]);
    if (!bar) return std::move(bar).take_error();
    m.id = *id;
    m.title = *title;
    m.day_bucket = *bucket;
    m.section_title = *section;
    m.meeting_link = *link;
    m.menu_bar_title = *bar;
    return m;
}

std::string tray_item_title(const std::string& title) {
    // A title longer than 60 scalars keeps its first 59 and gains "…", making exactly 60.
    if (utf8_scalar_count(title) <= 60) return title;
    return utf8_prefix(title, 59) + "\u2026";
}

TrayMenuModel build_tray_menu(const std::vector<TrayMeetingInput>& meetings,
                              const std::string& conversation_text) {
    TrayMenuModel model;
    const std::string* previous_bucket = nullptr;
    for (const auto& m : meetings) {
        // A disabled header is added whenever the bucket differs from the previous meeting's, so
        // the list must arrive grouped: today, tomorrow, today gives three headers.
        if (!previous_bucket || *previous_bucket != m.day_bucket) {
            model.entries.push_back({TrayMenuEntry::Kind::Item, kMeetingHeaderPrefix + m.day_bucket,
                                     header_text(m), false});
        }
        previous_bucket = &m.day_bucket;
        std::string item_id = kMeetingItemPrefix + m.id;
        model.entries.push_back(
            {TrayMenuEntry::Kind::Item, item_id, tray_item_title(m.title), true});
        // Two meetings with the same id both appear in the menu, but the map keeps only the later
        // one.
        model.meetings[item_id] = MeetingEntry{m.id, m.meeting_link};
    }
    // The separator appears only when there are meetings; the Show, conversation and Quit items
    // are always added.
    if (!meetings.empty()) model.entries.push_back({TrayMenuEntry::Kind::Separator, "", "", true});
    model.entries.push_back({TrayMenuEntry::Kind::Item, kShowItemId, "Show Velkin", true});
    model.entries.push_back(
        {TrayMenuEntry::Kind::Item, kConversationItemId, conversation_text, true});
    model.entries.push_back({TrayMenuEntry::Kind::Separator, "", "", true});
    model.entries.push_back({TrayMenuEntry::Kind::Item, kQuitItemId, "Quit Velkin", true});
    return model;
}

std::string MenuState::conversation_text() const {
    std::lock_guard lock(mutex_);
    return conversation_text_;
}
void MenuState::set_conversation_text(std::string text) {
    std::lock_guard lock(mutex_);
    conversation_text_ = std::move(text);
}
// Returns a copy, so the caller uses the entry after the lock is released.
std::optional<MeetingEntry> MenuState::find_meeting(const std::string& item_id) const {
    std::lock_guard lock(mutex_);
    auto it = meetings_.find(item_id);
    if (it == meetings_.end()) return std::nullopt;
    return it->second;
}
void MenuState::replace_meetings(std::map<std::string, MeetingEntry> meetings) {
    std::lock_guard lock(mutex_);
    meetings_ = std::move(meetings);
}

}  // namespace velkin::shell
