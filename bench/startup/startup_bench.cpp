// Prints how long the program takes from its start to the first painted frame of the main
// page (the real embedded interface, the real command bindings and configuration), and the
// resident memory of the core process and of the web engine's processes once idle.
//
// Run under a display, e.g.:  xvfb-run -a build/bench/startup/velkin_startup_bench
#include <dirent.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_context_builder.h"
#include "app/app_runtime.h"
#include "app/facilities.h"
#include "framework/embedded_asset_table.h"
#include "framework/interface_assets.h"
#include "framework/wx/wx_window_host.h"
#include "local_store/migrations.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the VmRSS line of /proc/<pid>/status, which is in KiB; std::stol skips the leading spaces
// and stops before the unit. Returns 0 when the file cannot be read or has no such line.
long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Resident memory of the direct children (the web engine's processes), with their count.
std::pair<long, int> children_rss_kib(pid_t parent) {
    long total = 0;
    int count = 0;
    DIR* dir = ::opendir("/proc");
    if (!dir) return {0, 0};
    while (dirent* e = ::readdir(dir)) {
        // Only entries whose name starts with a digit are processes.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The process name in stat sits in parentheses and may itself contain spaces or ')', so
        // parsing starts after the last ')'. Past ") " come the state letter and then the parent
        // pid.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            // A child that exits between readdir and this read still counts, with 0 KiB.
            total += rss_kib(static_cast<pid_t>(std::atoi(e->d_name)));
            ++count;
        }
    }
    ::closedir(dir);
    return {total, count};
}

}  // namespace

// Returns 2 without a display and 1 when start-up, window creation or the first paint fails.
// Otherwise it prints the timings and memory and ends with _Exit.
int main(int argc, char** argv) {
    const auto t0 = Clock::now();
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "No DISPLAY: run under a virtual display, e.g.\n"
                     "  xvfb-run -a %s\n",
                     argv[0]);
        return 2;
    }
    // Seconds to stay idle after the first paint before measuring memory; defaults to 5.
    const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 5;

    // Start-up as the program does it (without crash reporting).
    auto* runtime = new velkin::app::AppRuntime;
    velkin::app::register_facilities(runtime->facilities,
                                     velkin::local_store::database_migrations());
    runtime->bind_commands();
    velkin::AppContext context = velkin::app::build_app_context(
        std::make_shared<velkin::EmbeddedAssetTable>(velkin::interface_asset_data()));
    const auto t_core = Clock::now();

    // wx sees only the program name, because argv[1] holds the idle time.
    int wx_argc = 1;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wx_argc, argv) || !wxTheApp->CallOnInit()) return 1;
    velkin::WxMainThread main_thread;
    velkin::WxWindowHost host(*runtime->hub, context.assets, main_thread);
    runtime->services.windows = &host;

    Clock::time_point t_loaded{}, t_painted{};
    // Only the first load of the main page is timed; later loads and other windows are ignored.
    host.set_page_loaded_handler([&](const std::string& label) {
        if (label != "main" || t_loaded != Clock::time_point{}) return;
        t_loaded = Clock::now();
        // The frame after next has been painted once two animation frames have run.
        (void)host.run_script("main",
                              "requestAnimationFrame(()=>requestAnimationFrame(()=>window.webkit."
                              "messageHandlers.velkin.postMessage(JSON.stringify({kind:'emit',"
                              "event:'bench-painted',payload:null,target:null}))))");
    });
    wxTimer idle_timer;
    idle_timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxTheApp->ExitMainLoop(); });
    // The page's message comes back through the hub as an emitted event; the first one stamps the
    // paint time and starts the idle wait that ends the main loop.
    runtime->hub->listen("bench-painted", [&](const std::string&, const velkin::Json&) {
        if (t_painted != Clock::time_point{}) return;
        t_painted = Clock::now();
        idle_timer.StartOnce(idle_seconds * 1000);
    });
    wxTimer give_up;
    give_up.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxTheApp->ExitMainLoop(); });
    // Ends the loop after 60 s plus the idle time when no paint arrives, so the run cannot hang.
    give_up.StartOnce(60000 + idle_seconds * 1000);

    if (!host.create_configured_window(*context.window("main")).ok()) return 1;
    wxTheApp->OnRun();

    auto ms = [&](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - t0).count();
    };
    // A zero time point means the paint event never came.
    if (t_painted == Clock::time_point{}) {
        std::printf("the main page did not paint within 60 s\n");
        return 1;
    }
    // Measured after the idle wait, so the figures are idle memory rather than start-up peaks.
    auto [web_kib, web_count] = children_rss_kib(::getpid());
    std::printf("core ready (commands bound, configuration built): %8.1f ms\n", ms(t_core));
    std::printf("main page loaded:                                 %8.1f ms\n", ms(t_loaded));
    std::printf("main page first painted:                          %8.1f ms\n", ms(t_painted));
    std::printf("resident memory after %d s idle, core process:      %8.1f MiB\n", idle_seconds,
                rss_kib(::getpid()) / 1024.0);
    std::printf("resident memory after %d s idle, %d web processes:   %8.1f MiB\n", idle_seconds,
                web_count, web_kib / 1024.0);
    std::fflush(stdout);
    // _Exit runs no destructors and no atexit handlers, so the runtime and wx are never torn down.
    // It also skips stdio flushing, which is why stdout is flushed just before.
    std::_Exit(0);
}
