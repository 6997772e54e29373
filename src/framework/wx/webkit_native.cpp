/*
 * Looks up WebKitGTK and GLib functions by name at run time and uses them to serve a custom URI
 * scheme and to set a web view's background. register_app_scheme keeps one heap registration per
 * context and scheme and hands it to WebKit as user data. on_scheme_request later turns each
 * request into a SchemeServer call, answered with a GLib memory stream or a 404 error.
 */
#include "framework/wx/webkit_native.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace velkin::webkit {
namespace {

// RTLD_DEFAULT searches the libraries already loaded into the process, so nothing is opened here
// and a missing symbol gives null.
template <class Fn>
Fn lookup(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

struct GdkRgba {
    double red, green, blue, alpha;
};

// One registered scheme of one context. Created once and kept for the process: WebKit holds
// its address as the callback's user data and never gives it back.
struct SchemeRegistration {
    SchemeServer server;
};

using DestroyNotify = void (*)(void*);
using GetUri = const char* (*)(void*);
using NewStream = void* (*)(const void*, long, DestroyNotify);
using Finish = void (*)(void*, void*, std::int64_t, const char*);
using FinishError = void (*)(void*, void*);
using Unref = void (*)(void*);
using Malloc = void* (*)(std::size_t);
using QuarkFromString = std::uint32_t (*)(const char*);
using NewError = void* (*)(std::uint32_t, int, const char*);
using FreeError = void (*)(void*);

void on_scheme_request(void* request, void* user_data) {
    auto* registration = static_cast<SchemeRegistration*>(user_data);
    // Looked up once on the first request; scheme_functions_present was checked at registration,
    // so these are not null here.
    static const auto get_uri = lookup<GetUri>("webkit_uri_scheme_request_get_uri");
    static const auto finish = lookup<Finish>("webkit_uri_scheme_request_finish");
    static const auto finish_error = lookup<FinishError>("webkit_uri_scheme_request_finish_error");
    static const auto new_stream = lookup<NewStream>("g_memory_input_stream_new_from_data");
    static const auto unref = lookup<Unref>("g_object_unref");
    static const auto g_malloc = lookup<Malloc>("g_malloc");
    static const auto g_free = lookup<DestroyNotify>("g_free");
    static const auto quark = lookup<QuarkFromString>("g_quark_from_static_string");
    static const auto new_error = lookup<NewError>("g_error_new_literal");
    static const auto free_error = lookup<FreeError>("g_error_free");

    const char* uri = get_uri(request);
    auto response = registration->server(uri ? uri : "");
    if (!response) {
        // A GError with code 404 in this quark's domain tells WebKit the asset is missing.
        void* error = new_error(quark("velkin-app-scheme"), 404, "asset not found");
        finish_error(request, error);
        free_error(error);
        return;
    }
    // GLib owns the copy and frees it with the stream.
    std::size_t size = response->body.size();
    // g_malloc(0) returns null, so at least one byte is allocated; the stream is still given
    // length 0.
    void* data = g_malloc(size ? size : 1);
    if (size) std::memcpy(data, response->body.data(), size);
    // The stream frees the buffer with g_free; the local reference is released once finish has
    // been handed the stream.
    void* stream = new_stream(data, static_cast<long>(size), g_free);
    finish(request, stream, static_cast<std::int64_t>(size), response->content_type.c_str());
    unref(stream);
}

// Checks every symbol that on_scheme_request calls, so a request is never dispatched to a null
// function.
bool scheme_functions_present() {
    for (const char* name :
         {"webkit_uri_scheme_request_get_uri", "webkit_uri_scheme_request_finish",
          "webkit_uri_scheme_request_finish_error", "g_memory_input_stream_new_from_data",
          "g_object_unref", "g_malloc", "g_free", "g_quark_from_static_string",
          "g_error_new_literal", "g_error_free"})
        if (!::dlsym(RTLD_DEFAULT, name)) return false;
    return true;
}

}  // namespace

bool register_app_scheme(void* native_web_view, const std::string& scheme, SchemeServer server) {
    using GetContext = void* (*)(void*);
    using GetSecurityManager = void* (*)(void*);
    using RegisterScheme =
        void (*)(void*, const char*, void (*)(void*, void*), void*, DestroyNotify);
    using MarkScheme = void (*)(void*, const char*);
    auto get_context = lookup<GetContext>("webkit_web_view_get_context");
    auto get_manager = lookup<GetSecurityManager>("webkit_web_context_get_security_manager");
    auto register_scheme = lookup<RegisterScheme>("webkit_web_context_register_uri_scheme");
    auto as_secure = lookup<MarkScheme>("webkit_security_manager_register_uri_scheme_as_secure");
    auto as_cors =
        lookup<MarkScheme>("webkit_security_manager_register_uri_scheme_as_cors_enabled");
    // A null view or any missing function means nothing is registered, and false is returned.
    if (!native_web_view || !get_context || !get_manager || !register_scheme || !as_secure ||
        !as_cors || !scheme_functions_present())
        return false;
    void* context = get_context(native_web_view);
    if (!context) return false;

    // Contexts (and their schemes) already served; main thread only, like every WebKit call.
    static std::map<std::pair<void*, std::string>, SchemeRegistration*> registered;
    auto key = std::make_pair(context, scheme);
    if (registered.count(key)) return true;
    // Never deleted: WebKit keeps this pointer as user data, and nullptr is passed as its destroy
    // function.
    auto* registration = new SchemeRegistration{std::move(server)};
    registered[key] = registration;
    register_scheme(context, scheme.c_str(), on_scheme_request, registration, nullptr);
    // Without a security manager the scheme is still registered, just not marked secure or
    // CORS-enabled, and true is still returned.
    if (void* manager = get_manager(context)) {
        as_secure(manager, scheme.c_str());
        as_cors(manager, scheme.c_str());
    }
    return true;
}

// False only when the view is null or the setter cannot be found.
bool set_background(void* native_web_view, double r, double g, double b, double a) {
    using SetBackground = void (*)(void*, const GdkRgba*);
    auto set = lookup<SetBackground>("webkit_web_view_set_background_color");
    if (!native_web_view || !set) return false;
    GdkRgba color{r, g, b, a};
    set(native_web_view, &color);
    return true;
}

}  // namespace velkin::webkit
