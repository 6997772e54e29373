// The few WebKitGTK calls wxWebView does not offer, looked up at run time in the WebKit library
// wxWebView already loaded (so no WebKit development headers are needed to build).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkin::webkit {

struct SchemeResponse {
    std::string content_type;
    std::vector<std::uint8_t> body;
};
// Answers one request of our scheme from its full URI; nothing means "not found".
using SchemeServer = std::function<std::optional<SchemeResponse>(const std::string& uri)>;

// Serves `scheme` in the web view's context, marks it secure (a secure context: crypto.subtle,
// media devices) and CORS-enabled. Done once per context: WebKit keeps one handler per scheme
// for the whole context, shared by every web view in it, so the handler must not belong to one
// view (wxWebView's own handler registration points at the first view and would outlive it).
// False when WebKit's functions are missing.
bool register_app_scheme(void* native_web_view, const std::string& scheme, SchemeServer server);
// The colour drawn before and behind the page.
bool set_background(void* native_web_view, double r, double g, double b, double a);

}  // namespace velkin::webkit
