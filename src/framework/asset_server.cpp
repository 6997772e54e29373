/*
 * Maps a request path to a stored interface file. The path loses its query, fragment and one
 * trailing slash. It is then percent-decoded into valid UTF-8, with bad bytes replaced, and tried
 * as four table keys in turn. The first key that answers also picks the content type by its
 * extension.
 */
#include "framework/asset_server.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace velkin {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t utf8_sequence_length(const std::string& s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string counts as invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // kMin is indexed by sequence length and rejects overlong forms: C0 80 decodes to 0, below
    // 0x80, so it is refused. Surrogates and values above U+10FFFF are refused too.
    static constexpr std::array<std::uint32_t, 5> kMin = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string utf8_lossy(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t n = utf8_sequence_length(raw, i);
        if (n == 0) {
            // Only one byte is skipped on a bad sequence, so decoding resynchronises: "\xE2("
            // becomes U+FFFD followed by "(".
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(raw, i, n);
            i += n;
        }
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode_path(std::string_view path) {
    std::string raw;
    raw.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // An escape needs two following characters that are both hex. "%4" at the end or "%zz"
        // stays literal. Decoded bytes are checked as UTF-8 together, so "%C3%A9" becomes "é".
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = hex_value(path[i + 1]);
            int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        raw.push_back(path[i]);
    }
    return utf8_lossy(raw);
}

std::string content_type_for(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".riv", "application/octet-stream"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
    };
    // Matching ignores case, so "/LOGO.PNG" is image/png. A key with no listed extension is served
    // as application/octet-stream.
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : kTypes)
        if (ends_with(lower, ext)) return std::string(type);
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetProvider& assets, std::string_view request_path) {
    std::string_view path = request_path;
    // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the file
    // name.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
        path = path.substr(0, cut);
    // Only one trailing slash is removed: "/docs/" tries "/docs", "/docs.html" and
    // "/docs/index.html", then "/index.html".
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode_path(path);
    if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
    // The root path "/" or "" becomes "index.html", so the first candidate is "/index.html".
    if (decoded.empty()) decoded = "index.html";

    // The last candidate sends any unmatched route to the main page. The returned key is the one
    // that answered, and the content type follows that key.
    const std::string candidates[] = {"/" + decoded, "/" + decoded + ".html",
                                      "/" + decoded + "/index.html", "/index.html"};
    for (const auto& key : candidates) {
        if (auto bytes = assets.read_asset(key))
            return ServedAsset{key, content_type_for(key), std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace velkin
