// Text forms shared by log lines, error texts and addresses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

struct Utf8Char {
    char32_t code;
    std::size_t length;  // bytes
};

// The UTF-8 sequence at the start of `s`; none when it is not well-formed (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<Utf8Char> decode_utf8(std::string_view s);

// The debug form of a text: a double quote, the text with backslashes and double quotes
// escaped by a backslash, tab, CR, LF and NUL as \t \r \n \0, other control characters as
// \u{hex}, bytes that are not UTF-8 as \x hex, and a closing double quote.
std::string debug_quoted(std::string_view text);
// ["a", "b"]: each element in its debug form, separated by a comma and a space.
std::string debug_list(const std::vector<std::string>& items);

// RFC 3986 percent-encoding of every byte but the unreserved characters A-Z a-z 0-9 - . _ ~
// ("Google Meet" -> "Google%20Meet").
std::string percent_encode(std::string_view value);

}  // namespace velkin
