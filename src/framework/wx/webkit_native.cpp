#include "framework/wx/webkit_native.h"

#include <dlfcn.h>

namespace velkin::webkit {
namespace {

template <class Fn>
Fn lookup(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

struct GdkRgba {
    double red, green, blue, alpha;
};

}  // namespace

bool register_app_scheme(void* native_web_view, const std::string& scheme) {
    using GetContext = void* (*)(void*);
    using GetSecurityManager = void* (*)(void*);
    using Register = void (*)(void*, const char*);
    auto get_context = lookup<GetContext>("webkit_web_view_get_context");
    auto get_manager = lookup<GetSecurityManager>("webkit_web_context_get_security_manager");
    auto as_secure = lookup<Register>("webkit_security_manager_register_uri_scheme_as_secure");
    auto as_cors = lookup<Register>("webkit_security_manager_register_uri_scheme_as_cors_enabled");
    if (!native_web_view || !get_context || !get_manager || !as_secure || !as_cors) return false;
    void* context = get_context(native_web_view);
    void* manager = context ? get_manager(context) : nullptr;
    if (!manager) return false;
    as_secure(manager, scheme.c_str());
    as_cors(manager, scheme.c_str());
    return true;
}

bool set_background(void* native_web_view, double r, double g, double b, double a) {
    using SetBackground = void (*)(void*, const GdkRgba*);
    auto set = lookup<SetBackground>("webkit_web_view_set_background_color");
    if (!native_web_view || !set) return false;
    GdkRgba color{r, g, b, a};
    set(native_web_view, &color);
    return true;
}

}  // namespace velkin::webkit
