// The small commands the shell answers by itself. Meeting-detector flags and live-audio channel
// registration are bound by their own areas.
#include <string>

#include "commands/area_binders.h"
#include "common/log.h"

namespace velkin {
namespace {

constexpr size_t kNotifyDebugMaxChars = 2000;

// The page's text goes into our log: control characters are escaped so it cannot forge lines,
// and its length is capped.
std::string sanitize_log_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < kNotifyDebugMaxChars; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.size() >= kNotifyDebugMaxChars && text.size() > kNotifyDebugMaxChars) out += "…";
    return out;
}

Result<Json> reply_null(const CommandArgs&, CommandContext&) {
    return Json(nullptr);
}

}  // namespace

void bind_shell_commands(CommandRegistry& r, CoreServices&) {
    r.bind("perform_haptic", reply_null);  // no haptic output on this platform
    r.bind("start_audio_monitoring", [](const CommandArgs&, CommandContext&) -> Result<Json> {
        return Error{"Audio monitoring is only supported on macOS"};
    });
    r.bind("stop_audio_monitoring", reply_null);
    r.bind("start_meeting_detection", [](const CommandArgs&, CommandContext&) -> Result<Json> {
        return Error{"Meeting detection is only supported on macOS"};
    });
    r.bind("stop_meeting_detection", reply_null);
    r.bind("is_detecting_meetings",
           [](const CommandArgs&, CommandContext&) -> Result<Json> { return Json(false); });
    r.bind("check_meeting_now", reply_null);
    r.bind("get_automation_denied_browsers",
           [](const CommandArgs&, CommandContext&) -> Result<Json> { return Json::array(); });
    // The detector's debug output follows VELKIN_MEETING_DEBUG alone.
    r.bind("set_meeting_detection_debug", reply_null);
    r.bind("log_meeting_notify_debug",
           [](const CommandArgs& args, CommandContext&) -> Result<Json> {
               log_out("[meeting-notify] " + sanitize_log_text(args.text("msg")));
               return Json(nullptr);
           });
}

}  // namespace velkin
