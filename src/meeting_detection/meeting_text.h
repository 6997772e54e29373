// Small text helpers of the meeting detector: text times, URL bases and the notations of its log
// lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::meetings {

// "%Y-%m-%dT%H:%M:%S.mmmZ" in UTC, always 24 characters for years 1000 to 9999.
std::string text_time(std::int64_t unix_ms);

// Everything before the first "?" (the whole text when it has none).
std::string_view before_query(std::string_view text);
// before_query, lower-cased with the full Unicode mapping.
std::string url_base(std::string_view text);
// The text contains "://" or a ".".
bool looks_like_url(std::string_view text);

// "\"text\"" with \" \\ \n \r \t escaped.
std::string quoted(std::string_view text);
// None, or Some("text").
std::string optional_notation(const std::optional<std::string>& value);
// ["a", "b"]
std::string list_notation(const std::vector<std::string>& values);

// Log lines never carry a URL's query string (it can hold meeting passwords and tokens): every
// "?" and what follows it up to the next blank or closing bracket is cut.
std::string without_queries(std::string_view text);

}  // namespace velkin::meetings
