// The few WebKitGTK calls wxWebView does not offer, looked up at run time in the WebKit library
// wxWebView already loaded (so no WebKit development headers are needed to build).
#pragma once

#include <string>

namespace velkin::webkit {

// Marks our scheme secure (a secure context: crypto.subtle, media devices) and CORS-enabled
// (module scripts and fetches between our own pages) on the web view's context. False when the
// functions are missing.
bool register_app_scheme(void* native_web_view, const std::string& scheme);
// The colour drawn before and behind the page.
bool set_background(void* native_web_view, double r, double g, double b, double a);

}  // namespace velkin::webkit
