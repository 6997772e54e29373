#include "audio/finalize/text_forms.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace velkin::finalize {
namespace {

struct Decoded {
    char32_t code;
    std::size_t length;
};

// One UTF-8 sequence at the start of `s`; none when it is not well-formed (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<Decoded> decode_one(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    if (s.empty()) return std::nullopt;
    std::uint8_t c = b(0);
    if (c < 0x80) return Decoded{c, 1};
    std::size_t len;
    char32_t code;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, code = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, code = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, code = c & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (b(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Decoded{code, len};
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        auto d = decode_one(bytes);
        if (!d) return false;
        bytes.remove_prefix(d->length);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        if (auto d = decode_one(bytes)) {
            out.append(bytes.substr(0, d->length));
            bytes.remove_prefix(d->length);
        } else {
            out.append("\xEF\xBF\xBD");
            bytes.remove_prefix(1);
        }
    }
    return out;
}

std::string quote_path(const std::filesystem::path& path) {
    std::string_view s = path.native();
    std::string out = "\"";
    char hex[16];
    while (!s.empty()) {
        auto d = decode_one(s);
        if (!d) {
            std::snprintf(hex, sizeof hex, "\\x%02x",
                          static_cast<unsigned>(static_cast<std::uint8_t>(s[0])));
            out += hex;
            s.remove_prefix(1);
            continue;
        }
        char32_t c = d->code;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
                    out += hex;
                } else {
                    out.append(s.substr(0, d->length));
                }
        }
        s.remove_prefix(d->length);
    }
    out += '"';
    return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    while (!text.empty()) {
        auto d = decode_one(text);
        if (!d || !is_unicode_whitespace(d->code)) break;
        text.remove_prefix(d->length);
    }
    while (!text.empty()) {
        // Step back to the start of the last sequence.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        auto d = decode_one(text.substr(start));
        if (!d || !is_unicode_whitespace(d->code)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace velkin::finalize
