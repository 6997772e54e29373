// URL patterns of the permission scopes: "https://*.s3.*.amazonaws.com/*", "http://localhost:*".
// A pattern's scheme, host, port and path are matched separately; "*" matches any text within
// its component; a pattern that names no port matches the scheme's default port, one that names
// no path matches any path. Non-hierarchical patterns ("mailto:*") are matched against the whole
// URL.
#pragma once

#include <optional>
#include <string>

namespace velkin {

struct ParsedUrl {
    std::string scheme;  // lower case, without ":"
    std::string host;    // lower case; IPv6 without brackets
    int port = -1;       // the effective port (default for the scheme when absent)
    std::string path;    // as sent, percent-encoding kept, "/" when empty
    std::string query;   // without "?"
};

// A URL the HTTP client accepts (http or https with a host), normalised; nothing otherwise.
std::optional<ParsedUrl> parse_url(const std::string& url);

bool url_pattern_matches(const std::string& pattern, const std::string& url);
// The page at `url` belongs to the origin `pattern` ("http://localhost:1420").
bool url_matches_origin(const std::string& pattern, const std::string& url);

// scheme://host[:port]/path without query or fragment, for log lines and error texts.
std::string url_without_query(const std::string& url);

}  // namespace velkin
