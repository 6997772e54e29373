#include "audio/pipeline/session_id.h"

namespace velkin::audio {

bool is_valid_session_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxSessionIdLength) return false;
    for (char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Status validate_session_id(std::string_view id) {
    if (is_valid_session_id(id)) return {};
    // The id is not repeated in the text: it may be long or hold control characters.
    return Error{
        "Invalid session id: use 1 to 64 characters, each a letter (A-Z, a-z), a digit, "
        "'_' or '-'"};
}

}  // namespace velkin::audio
