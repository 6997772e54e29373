// libcurl helpers shared by the presigned upload and the audio download.
#include "local_store/http_support.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace velkin::local_store {
namespace {

// Encodes one code point in one to four bytes, chosen by its range. For example, U+FFFD is at
// least 0x800 and below 0x10000, so it becomes EF BF BD. No range is checked, so callers must pass
// a scalar value, and the callers in this file only pass values they have already bounded.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

const char32_t kReplacement = 0xFFFD;

// Copies valid UTF-8 sequences and replaces each byte that does not start one.
std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte fixes how many continuation bytes follow: 0 for ASCII, 1 for 110xxxxx, 2
        // for 1110xxxx, 3 for 11110xxx. A stray continuation byte, or a byte of 0xF8 or above,
        // gives -1 and is replaced.
        const int extra = b < 0x80           ? 0
                          : (b >> 5) == 0x6  ? 1
                          : (b >> 4) == 0xE  ? 2
                          : (b >> 3) == 0x1E ? 3
                                             : -1;
        // The whole sequence must fit before the end of the text, so a lead byte whose tail is cut
        // off by the end gets a replacement.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        // The mask 0x3F >> extra gives 0x1F, 0x0F or 0x07, which keeps the payload bits of a two-,
        // three- or four-byte lead.
        char32_t cp = extra <= 0 ? b : (b & (0x3F >> extra));
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            ok = (c >> 6) == 2;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values
        // past U+10FFFF, and surrogates written as UTF-8.
        if (ok && (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // Only the bad byte is consumed, so decoding picks up again at the next byte and each bad
        // byte gets its own U+FFFD.
        if (!ok) {
            append_utf8(out, kReplacement);
            ++i;
            continue;
        }
        // A valid sequence is copied as its original bytes rather than encoded again.
        out.append(s.substr(i, static_cast<size_t>(extra) + 1));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string utf16_lossy(std::string_view s, bool little_endian) {
    std::string out;
    auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        return little_endian ? (a | (b << 8)) : ((a << 8) | b);
    };
    size_t i = 0;
    for (; i + 1 < s.size(); i += 2) {
        char32_t u = unit(i);
        // A high surrogate needs a whole following unit (i + 3 < size), and that unit must be a
        // low surrogate. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Together with the loop's own += 2, this steps past both units of the pair.
                i += 2;
                continue;
            }
        }
        // A surrogate left unpaired, high or low, becomes U+FFFD.
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    // A trailing odd byte cannot form a unit, so it becomes one U+FFFD.
    if (i < s.size()) append_utf8(out, kReplacement);
    return out;
}

std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    // Each byte is taken as the code point of the same value, so bytes 0x80 to 0xFF become
    // two-byte sequences.
    for (char c : s) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string lower(std::string s) {
    // The cast through unsigned char keeps bytes above 0x7F out of the negative range that tolower
    // cannot take.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Finds the first "charset=" in the lower-cased header, ends the value at ';', a blank or a tab,
// and strips one pair of quotes. For example, text/plain; Charset="UTF-16LE" gives utf-16le.
// Without a charset the result is empty.
std::string charset_of(const std::string& content_type) {
    const std::string ct = lower(content_type);
    auto at = ct.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = ct.substr(at + 8);
    value = value.substr(0, value.find_first_of("; \t"));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 in dotted-quad form (libcurl writes numeric IPv4 hosts in this form).
    int parts = 0;
    size_t i = 0;
    std::string first;
    // Each dot-separated part must be one to three digits and no more than 255. An empty part
    // fails, so "127.0.0.1." is refused, and "127.1" fails because it has only two parts.
    while (i <= host.size()) {
        size_t dot = host.find('.', i);
        if (dot == std::string::npos) dot = host.size();
        std::string part = host.substr(i, dot - i);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(part) > 255)
            return false;
        if (parts == 0) first = part;
        ++parts;
        i = dot + 1;
    }
    return parts == 4 && std::stoi(first) == 127;
}

// Turns %XX escapes into bytes and '+' into a blank, as in form encoding. A '%' that is not
// followed by two hex digits is kept as written.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

}  // namespace

CurlEasy::CurlEasy() {
    static std::once_flag once;
    // call_once makes curl_global_init run a single time, even when the first handles are made on
    // several threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
    if (handle_) {
        // libcurl writes its detail message into error_, which error_buffer() hands on to
        // curl_error_chain.
        curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed, so a transfer reaches only the address that
        // check_transfer_url approved.
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
    }
}

CurlEasy::~CurlEasy() {
    if (handle_) curl_easy_cleanup(handle_);
}

Status check_transfer_url(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return Error{"could not parse the address"};
    // Releases the parsed handle on every return path, including the early error returns.
    struct Free {
        CURLU* u;
        ~Free() { curl_url_cleanup(u); }
    } free_parsed{parsed};
    if (CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
        return Error{std::string("invalid address: ") + curl_url_strerror(rc)};

    auto part = [&](CURLUPart which) -> std::string {
        char* value = nullptr;
        // A part that is absent, such as a missing user or password, reads as empty rather than as
        // an error.
        if (curl_url_get(parsed, which, &value, 0) != CURLUE_OK || !value) return {};
        std::string out(value);
        curl_free(value);
        return out;
    };
    if (!part(CURLUPART_USER).empty() || !part(CURLUPART_PASSWORD).empty())
        return Error{"addresses with user credentials are not allowed"};
    const std::string scheme = lower(part(CURLUPART_SCHEME));
    // https passes for any host; plain http passes only for a loopback host; every other scheme is
    // refused.
    if (scheme == "https") return {};
    if (scheme == "http" && is_loopback_host(lower(part(CURLUPART_HOST)))) return {};
    return Error{"only https addresses are allowed (plain http only to this computer)"};
}

std::string status_text(long code) {
    static const std::map<long, const char*> phrases = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    auto it = phrases.find(code);
    // A code outside the table, such as 499, still gives its number followed by "<unknown status
    // code>".
    return std::to_string(code) + " " +
           (it != phrases.end() ? it->second : "<unknown status code>");
}

std::vector<std::string> curl_error_chain(CURLcode code, const char* error_buffer) {
    std::vector<std::string> chain{curl_easy_strerror(code)};
    // The buffer is added only when libcurl filled it and it differs from the generic text, so the
    // chain has one or two entries.
    if (error_buffer && *error_buffer && chain.front() != error_buffer)
        chain.emplace_back(error_buffer);
    return chain;
}

std::string redact_url_secrets(std::string text, const std::string& url) {
    std::vector<std::string> secrets;
    const auto query_at = url.find('?');
    if (query_at != std::string::npos) {
        std::string query = url.substr(query_at + 1);
        query = query.substr(0, query.find('#'));
        // The whole query is collected along with each value, both raw and percent-decoded. For
        // example, ?sig=abcdefgh12&v=1 yields sig=abcdefgh12&v=1 and abcdefgh12, while "1" is
        // dropped below for being short.
        secrets.push_back(query);
        size_t start = 0;
        // The <= test lets the pair after the last '&' be read too. A pair without '=' adds
        // nothing.
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            if (amp == std::string::npos) amp = query.size();
            const std::string pair = query.substr(start, amp - start);
            if (auto eq = pair.find('='); eq != std::string::npos) {
                const std::string value = pair.substr(eq + 1);
                secrets.push_back(value);
                secrets.push_back(percent_decode(value));
            }
            start = amp + 1;
        }
    }
    if (auto scheme_end = url.find("://"); scheme_end != std::string::npos) {
        const auto host_start = scheme_end + 3;
        const auto at = url.find('@', host_start);
        const auto slash = url.find_first_of("/?#", host_start);
        // The user information is the text between "://" and an '@' that comes before the first
        // '/', '?' or '#'.
        if (at != std::string::npos && (slash == std::string::npos || at < slash))
            secrets.push_back(url.substr(host_start, at - host_start));
    }
    // Short values (a version number, "1") say nothing secret and would only garble the text.
    secrets.erase(std::remove_if(secrets.begin(), secrets.end(),
                                 [](const std::string& s) { return s.size() < 8; }),
                  secrets.end());
    // Longest first, so a secret that contains a shorter one is replaced whole before the shorter
    // one can split it. The full query, for example, goes before its values.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& secret : secrets) {
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 10)) {
            text.replace(at, secret.size(), "[redacted]");
        }
    }
    return text;
}

std::string decode_response_text(const std::string& bytes, const std::string& content_type) {
    std::string_view view(bytes);
    // A byte-order mark wins over the header's charset and is removed before decoding.
    if (view.substr(0, 3) == "\xEF\xBB\xBF") return utf8_lossy(view.substr(3));
    if (view.substr(0, 2) == "\xFF\xFE") return utf16_lossy(view.substr(2), true);
    if (view.substr(0, 2) == "\xFE\xFF") return utf16_lossy(view.substr(2), false);
    const std::string charset = charset_of(content_type);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii")
        return latin1_to_utf8(view);
    if (charset == "utf-16le") return utf16_lossy(view, true);
    // A plain "utf-16" without a byte-order mark is read as big-endian. Any charset not named
    // here, such as windows-1252, falls through to lossy UTF-8.
    if (charset == "utf-16be" || charset == "utf-16") return utf16_lossy(view, false);
    return utf8_lossy(view);
}

std::string path_text_lossy(const std::string& native) {
    return utf8_lossy(native);
}

}  // namespace velkin::local_store
