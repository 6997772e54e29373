// The windowed host, when this build has one; a clear message when there is no display.
#include <cstdlib>
#include <filesystem>

#include "app/hosts.h"
#include "app/setup_step.h"
#include "common/log.h"
#include "system/xdg_url_scheme.h"

#ifdef VELKIN_HAVE_WX_HOST
#include "framework/wx/wx_facilities.h"
#include "framework/wx/wx_host.h"
#include "framework/wx/wx_window_control.h"
#endif

namespace velkin::app {

#ifdef VELKIN_HAVE_WX_HOST
// Runs as the window host's callback once the host exists; without an environment from
// attach_facility_bodies it attaches nothing. dialog and clipboard-manager get bodies here with
// empty options, and window is a name register_facilities never added.
void attach_window_facilities(AppRuntime& runtime, WxWindowHost& windows) {
    auto env = runtime.facility_env;
    if (!env) return;
    runtime.facilities.register_facility("dialog", Json::object(),
                                         std::make_shared<WxDialogFacility>(env, windows));
    runtime.facilities.register_facility("clipboard-manager", Json::object(),
                                         std::make_shared<WxClipboardFacility>(env, windows));
    // A page's own window (dragging the overlay, moving the cards).
    runtime.facilities.register_facility(
        "window", Json::object(),
        std::make_shared<WindowFacility>(env, std::make_shared<WxWindowControl>(windows)));
}
#endif

int run_windowed(AppRuntime& runtime, const AppContext& context, int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Returns 2 unless DISPLAY or WAYLAND_DISPLAY holds a non-empty value; a variable set to an
    // empty string counts as unset.
    if ((!display || !*display) && (!wayland || !*wayland)) {
        log_err(
            "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the windows cannot open.");
        log_err("Run it under a virtual display:  xvfb-run -a -s '-screen 0 1920x1080x24' velkin");
        log_err("or drive the core without windows:  velkin --headless");
        return 2;
    }
    // velkin:// links open this program: the user's scheme entry names it.
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The scheme is registered only when the binary's path resolves; each problem is logged and
    // the windows still open.
    if (!ec)
        for (const auto& problem : system::register_url_scheme_for_user(program.string()))
            log_err("[deep-link] the velkin:// scheme could not be registered: " + problem);
#ifdef VELKIN_HAVE_WX_HOST
    // The host gets two callbacks: the setup step in its windowed form, and the attaching of the
    // window facilities to the host's windows.
    WxHostParts parts{
        *runtime.hub, runtime.services, context, [&runtime] { return setup_app(runtime, true); },
        [&runtime](WxWindowHost& windows) { attach_window_facilities(runtime, windows); }};
    return run_wx_host(parts, argc, argv);
#else
    (void)runtime;
    (void)context;
    (void)argc;
    (void)argv;
    // Builds without the windowed host return 2, the same code as a missing display.
    log_err("This build has no windowed host (VELKIN_BUILD_GUI=OFF); use velkin --headless.");
    return 2;
#endif
}

}  // namespace velkin::app
