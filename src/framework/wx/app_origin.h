// The application's own origin in the windowed host: every page comes from velkinapp://localhost.
#pragma once

#include <string>

namespace velkin {

inline constexpr const char* kAppScheme = "velkinapp";
inline constexpr const char* kAppOrigin = "velkinapp://localhost";

// "index.html?x=1" -> "velkinapp://localhost/index.html?x=1"; an app URL stays as it is.
inline bool is_app_url(const std::string& url) {
    const std::string origin = kAppOrigin;
    return url.size() >= origin.size() && url.compare(0, origin.size(), origin) == 0 &&
           (url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?');
}

inline std::string app_url(const std::string& page) {
    if (is_app_url(page)) return page;
    std::string path = page;
    if (path.empty() || path.front() != '/') path = "/" + path;
    return std::string(kAppOrigin) + path;
}

}  // namespace velkin
