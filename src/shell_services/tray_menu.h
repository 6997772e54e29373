// The tray menu: the fixed items built at start-up and the meeting sections the interface pushes.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "shell_services/shell_ui.h"

namespace velkin::shell {

inline constexpr const char* kConversationItemId = "new_conversation_tray";
inline constexpr const char* kShowItemId = "show_velkin_tray";
inline constexpr const char* kQuitItemId = "quit_velkin_tray";
inline constexpr const char* kMeetingItemPrefix = "meeting_join::";
inline constexpr const char* kMeetingHeaderPrefix = "tray_meeting_header::";

struct TrayMeetingInput {
    std::string id;
    std::string title;
    std::string day_bucket;
    std::optional<std::string> section_title;
    std::optional<std::string> meeting_link;
    std::optional<std::string> menu_bar_title;
};

// The record's field reader: an object with the six keys, or an array of the six values in
// order. Errors use the JSON reader's words ("... expected struct TrayMeetingInput").
Result<TrayMeetingInput> read_tray_meeting_input(const Json& value);

struct MeetingEntry {
    std::string meeting_id;
    std::optional<std::string> meeting_link;
};

struct TrayMenuModel {
    std::vector<TrayMenuEntry> entries;
    std::map<std::string, MeetingEntry> meetings;  // item id -> meeting
};

// The whole menu for a list of meetings, with the conversation item's current text.
TrayMenuModel build_tray_menu(const std::vector<TrayMeetingInput>& meetings,
                              const std::string& conversation_text);

// Shortens a title to at most 60 characters (Unicode scalar values), ending in "…" when cut.
std::string tray_item_title(const std::string& title);

// MenuState: the conversation item's text and the meeting entries of the menu now shown.
class MenuState {
  public:
    std::string conversation_text() const;
    void set_conversation_text(std::string text);
    std::optional<MeetingEntry> find_meeting(const std::string& item_id) const;
    void replace_meetings(std::map<std::string, MeetingEntry> meetings);

  private:
    mutable std::mutex mutex_;
    std::string conversation_text_ = "Record Conversation";
    std::map<std::string, MeetingEntry> meetings_;
};

}  // namespace velkin::shell
