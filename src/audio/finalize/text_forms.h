// Texts that finalisation shows: paths in quoted form for messages, paths as UTF-8 for results,
// and the white-space trim of manifest lines.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velkin::finalize {

// A double quote, the path with backslashes and double quotes escaped by a backslash, tab, CR,
// LF and NUL as \t \r \n \0, other control characters as \u{hex}, bytes that are not UTF-8 as
// \x hex, and a closing double quote.
std::string quote_path(const std::filesystem::path& path);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace velkin::finalize
