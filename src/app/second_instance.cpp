/*
 * Claims the single-instance lock at start, or passes this start's arguments and working directory
 * to the instance already running and exits. The first instance then listens for such handovers
 * and forwards them to the shell and the deep-link facility.
 */
#include "app/second_instance.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/app_paths.h"
#include "common/log.h"
#include "shell_services/shell_handlers.h"

namespace velkin::app {

std::unique_ptr<platform::SingleInstanceServer> claim_single_instance_or_exit(
    const std::vector<std::string>& args) {
    auto data_dir = resolve_app_data_dir();
    // The lock lives under the app data directory, or under the temp directory when that cannot be
    // resolved.
    std::filesystem::path fallback = data_dir ? *data_dir : std::filesystem::temp_directory_path();
    std::error_code ec;
    platform::InstanceHandover ours{args, std::filesystem::current_path(ec).string()};
    auto claimed = platform::acquire_single_instance(platform::single_instance_dir(fallback),
                                                     kBundleIdentifier, ours);
    if (!claimed) {
        log_err("[single-instance] " + claimed.error() + "; starting anyway");
        return nullptr;
    }
    if (std::holds_alternative<platform::HandedOver>(*claimed)) {
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit skips destructors and atexit handlers, so both streams are flushed by hand first.
        std::_Exit(0);
    }
    return std::move(std::get<std::unique_ptr<platform::SingleInstanceServer>>(*claimed));
}

void listen_for_second_instances(platform::SingleInstanceServer& server, CoreServices& services,
                                 std::shared_ptr<DeepLinkFacility> deep_links) {
    std::weak_ptr<shell::ShellHandlers> shell = services.shell;
    server.listen([shell, deep_links](platform::InstanceHandover handover) {
        if (auto s = shell.lock()) s->on_second_instance(handover.args);
        // args[0] is the program path, so only the arguments after it go to the deep-link
        // facility; a handover with nothing but the path sends none.
        if (deep_links && handover.args.size() > 1)
            deep_links->receive({handover.args.begin() + 1, handover.args.end()});
    });
}

}  // namespace velkin::app
