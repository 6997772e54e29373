// Case mapping of UTF-8 text as the operating system's text functions do it: every code point
// mapped by the Unicode lower-case table, not ASCII only.
#pragma once

#include <string>
#include <string_view>

namespace velkin::platform {

// Invalid UTF-8 bytes become U+FFFD.
std::string lower_unicode(std::string_view text);
// ASCII letters only; every other byte unchanged.
std::string lower_ascii(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace velkin::platform
