// One windowed instance per user session: a later start hands its arguments to the running one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/core_services.h"
#include "facilities/app_facilities.h"
#include "platform/single_instance.h"

namespace velkin::app {

// Becomes the first instance, or hands `args` to the running one and exits with code 0.
// When the mechanism itself fails the program runs on as if it were first.
std::unique_ptr<platform::SingleInstanceServer> claim_single_instance_or_exit(
    const std::vector<std::string>& args);

// Later starts reach the shell's second-instance handler and the deep-link facility.
void listen_for_second_instances(platform::SingleInstanceServer& server, CoreServices& services,
                                 std::shared_ptr<DeepLinkFacility> deep_links);

}  // namespace velkin::app
