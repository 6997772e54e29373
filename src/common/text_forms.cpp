/*
 * Text helpers: a strict UTF-8 decoder, a quoted debug form of a text built on it, a list of such
 * forms, and byte-wise percent-encoding.
 */
#include "common/text_forms.h"

#include <cstdint>
#include <cstdio>

namespace velkin {

std::optional<Utf8Char> decode_utf8(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    if (s.empty()) return std::nullopt;
    std::uint8_t c = b(0);
    if (c < 0x80) return Utf8Char{c, 1};
    std::size_t len;
    char32_t code;
    char32_t min;
    // min is the smallest value each length may carry, so overlong forms, such as C0 80 for NUL,
    // are refused below.
    if ((c & 0xE0) == 0xC0) {
        len = 2, code = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, code = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, code = c & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut short by the end of the text is not well-formed.
    if (s.size() < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (b(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Utf8Char{code, len};
}

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    char hex[16];
    while (!s.empty()) {
        auto d = decode_utf8(s);
        // Only the bad byte is escaped, and the scan resumes at the next byte, so the bytes FF 41
        // give \xffA.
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
                    // Printable characters are copied as their original bytes rather than
                    // re-encoded from code.
                    out.append(s.substr(0, d->length));
                }
        }
        s.remove_prefix(d->length);
    }
    out += '"';
    return out;
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += debug_quoted(items[i]);
    }
    return out + "]";
}

std::string percent_encode(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reading the bytes as unsigned char keeps values above 0x7F non-negative for the table
    // lookups. Each UTF-8 byte is encoded on its own, so é (C3 A9) gives %C3%A9.
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace velkin
