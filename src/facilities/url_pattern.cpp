/*
 * Parses URLs with libcurl's URL API into lower-case scheme and host, effective port, path and
 * query, and matches them against permission patterns and origins. Patterns are split by plain
 * string search in parse_pattern, not by libcurl, so wildcards stay in host and port; each part is
 * then compared with glob_match, and a pattern without "://" is globbed against the whole URL
 * text.
 */
#include "facilities/url_pattern.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "facilities/permission_authority.h"

namespace velkin {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

int default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

bool is_loopback_name(const std::string& host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

struct Pattern {
    std::string scheme, host, port, path;
    bool has_port = false, has_path = false;
};

std::optional<Pattern> parse_pattern(const std::string& p) {
    auto sep = p.find("://");
    if (sep == std::string::npos) return std::nullopt;
    Pattern out;
    out.scheme = lower(p.substr(0, sep));
    std::string rest = p.substr(sep + 3);
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) {
        out.has_path = true;
        out.path = rest.substr(slash);
    }
    auto colon = authority.rfind(':');
    if (colon != std::string::npos) {
        out.has_port = true;
        out.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    out.host = lower(authority);
    return out;
}

}  // namespace

std::optional<ParsedUrl> parse_url(const std::string& url) {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    std::optional<ParsedUrl> out;
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr, *query = nullptr;
        curl_url_get(h, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(h, CURLUPART_HOST, &host, 0);
        curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        curl_url_get(h, CURLUPART_PATH, &path, 0);
        curl_url_get(h, CURLUPART_QUERY, &query, 0);
        if (scheme && host) {
            ParsedUrl u;
            u.scheme = lower(scheme);
            u.host = lower(host);
            // curl returns IPv6 hosts in brackets; "[::1]" becomes "::1" so it compares with the
            // loopback names.
            if (u.host.size() > 2 && u.host.front() == '[' && u.host.back() == ']')
                u.host = u.host.substr(1, u.host.size() - 2);
            u.port = port ? std::atoi(port) : default_port(u.scheme);
            u.path = (path && *path) ? path : "/";
            u.query = query ? query : "";
            out = u;
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
        curl_free(path);
        curl_free(query);
    }
    curl_url_cleanup(h);
    return out;
}

bool url_pattern_matches(const std::string& pattern, const std::string& url) {
    auto p = parse_pattern(pattern);
    // A pattern with no "://", such as "mailto:*", is globbed against the URL exactly as written.
    if (!p) return glob_match(pattern, url);  // "mailto:*", "tel:*"
    auto u = parse_url(url);
    if (!u || u->scheme != p->scheme) return false;
    bool host_ok =
        glob_match(p->host, u->host) || (p->host == "localhost" && is_loopback_name(u->host));
    if (!host_ok) return false;
    if (p->has_port) {
        if (!glob_match(p->port, std::to_string(u->port))) return false;
    } else if (u->port != default_port(u->scheme)) {
        return false;
    }
    if (p->has_path && !glob_match(p->path, u->path)) return false;
    return true;
}

bool url_matches_origin(const std::string& pattern, const std::string& url) {
    auto p = parse_url(pattern);
    auto u = parse_url(url);
    return p && u && p->scheme == u->scheme && p->host == u->host && p->port == u->port;
}

std::string url_without_query(const std::string& url) {
    auto cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

}  // namespace velkin
