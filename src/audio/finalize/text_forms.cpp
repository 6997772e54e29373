/*
 * Walks byte strings one UTF-8 sequence at a time with decode_utf8, to validate them, to replace
 * bad bytes with U+FFFD, and to trim Unicode white space from both ends. Paths are quoted by
 * passing their native bytes to debug_quoted.
 */
#include "audio/finalize/text_forms.h"

#include "common/text_forms.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace velkin::finalize {
namespace {

// Covers the ASCII controls tab through carriage return, space, NEL, no-break space, and the other
// Unicode space and separator code points.
bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        auto d = decode_utf8(bytes);
        if (!d) return false;
        bytes.remove_prefix(d->length);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        if (auto d = decode_utf8(bytes)) {
            out.append(bytes.substr(0, d->length));
            bytes.remove_prefix(d->length);
        } else {
            // Each invalid byte on its own becomes one U+FFFD (EF BF BD), and decoding resumes at
            // the next byte, so two stray bytes give two replacement characters.
            out.append("\xEF\xBF\xBD");
            bytes.remove_prefix(1);
        }
    }
    return out;
}

std::string quote_path(const std::filesystem::path& path) {
    return debug_quoted(path.native());
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    while (!text.empty()) {
        auto d = decode_utf8(text);
        if (!d || !is_unicode_whitespace(d->code)) break;
        text.remove_prefix(d->length);
    }
    while (!text.empty()) {
        // Step back to the start of the last sequence.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        // Continuation bytes have top bits 10, so stepping back over them finds the last
        // sequence's lead byte. Trimming stops at the first sequence that is not white space or
        // does not decode.
        auto d = decode_utf8(text.substr(start));
        if (!d || !is_unicode_whitespace(d->code)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace velkin::finalize
