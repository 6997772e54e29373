// `velkin --headless`: the core without windows. The pages and the bridge are served on
// 127.0.0.1; the main thread runs a plain task loop for the synchronous commands and the page
// messages. SIGINT and SIGTERM end it with exit code 0.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "app/hosts.h"
#include "app/setup_step.h"
#include "common/log.h"
#include "framework/headless/headless_server.h"

namespace velkin::app {
namespace {

int g_stop_pipe[2] = {-1, -1};  // written by the signal handler

void on_stop_signal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(g_stop_pipe[1], &byte, 1);
}

}  // namespace

int run_headless_host(AppRuntime& runtime, const AppContext& context) {
    MainThreadLoop loop;
    HeadlessServer server(*context.assets, *runtime.hub, loop);
    if (auto started = server.start(); !started) {
        log_err("headless host: " + started.error());
        return 1;
    }

    if (::pipe2(g_stop_pipe, O_CLOEXEC) == 0) {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        std::thread([&loop] {
            char byte;
            while (::read(g_stop_pipe[0], &byte, 1) < 0) {
            }
            loop.stop(0);
        }).detach();
    }

    log_out(server.announcement());  // always the first line of standard output
    if (auto setup = setup_app(runtime, false); !setup) {
        log_err("setup step failed: " + setup.error());
        return 101;
    }
    int code = loop.run();
    server.stop();
    return code;
}

}  // namespace velkin::app
