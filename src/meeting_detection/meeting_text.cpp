/*
 * Formats and cuts text for the meeting detector: UTC time stamps, URL bases used for matching,
 * and the escaped notations and query-free text written to its log.
 */
#include "meeting_detection/meeting_text.h"

#include "common/text_forms.h"

#include <ctime>

#include "platform/unicode_case.h"

namespace velkin::meetings {

std::string text_time(std::int64_t unix_ms) {
    // C++ division truncates toward zero, so -1 ms gives secs 0 and millis -1. The adjustment
    // below turns that into secs -1 and millis 999, which is 23:59:59.999 on the last day of 1969.
    std::int64_t secs = unix_ms / 1000;
    std::int64_t millis = unix_ms % 1000;
    if (millis < 0) {  // before 1970: floor, so the fraction stays cut rather than rounded
        millis += 1000;
        secs -= 1;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(millis));
    return buf;
}

std::string_view before_query(std::string_view text) {
    const auto q = text.find('?');
    return q == std::string_view::npos ? text : text.substr(0, q);
}

std::string url_base(std::string_view text) {
    return platform::lower_unicode(before_query(text));
}

bool looks_like_url(std::string_view text) {
    return text.find("://") != std::string_view::npos || text.find('.') != std::string_view::npos;
}

std::string quoted(std::string_view text) {
    return debug_quoted(text);
}

std::string optional_notation(const std::optional<std::string>& value) {
    return value ? "Some(" + quoted(*value) + ")" : "None";
}

std::string list_notation(const std::vector<std::string>& values) {
    return debug_list(values);
}

// A "?" and the run after it are dropped up to, but not including, the stopping character. For
// example, "see a.b/x?pwd=1 now" becomes "see a.b/x now", and text before the first "?" is copied
// unchanged.
std::string without_queries(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '?') {
            out.push_back(text[i++]);
            continue;
        }
        while (i < text.size() && text[i] != ' ' && text[i] != ')' && text[i] != ']' &&
               text[i] != '"')
            ++i;
    }
    return out;
}

}  // namespace velkin::meetings
