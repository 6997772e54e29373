// Small facilities about the application itself: its identity ("app"), its folders ("path"),
// restarting it ("process") and the deep link it was started with ("deep-link").
#pragma once

#include <functional>
#include <mutex>

#include "facilities/facility_base.h"

namespace velkin {

struct AppIdentity {
    std::string name = "Velkin";
    std::string version = "0.3.77";
    std::string identifier = "com.quorvane.velkin-desktop-app";
    std::string framework_version = "velkin-webview 1.0";
};

class AppFacility final : public FacilityBase {
  public:
    AppFacility(std::shared_ptr<FacilityEnvironment> env, AppIdentity identity);
};

class PathFacility final : public FacilityBase {
  public:
    explicit PathFacility(std::shared_ptr<FacilityEnvironment> env);
};

class ProcessFacility final : public FacilityBase {
  public:
    // `restart` replaces the process with a new start of the program; it returns only on failure.
    ProcessFacility(std::shared_ptr<FacilityEnvironment> env, std::function<Status()> restart);
};

// The velkin:// links the program was opened with. get_current answers the newest list: the
// start arguments at first, then the links of the latest later start, each of which is also
// announced to the pages as "deep-link-opened" (payload: the list of links).
class DeepLinkFacility final : public FacilityBase {
  public:
    // `start_links`: the velkin:// links among the program's own start arguments.
    DeepLinkFacility(std::shared_ptr<FacilityEnvironment> env,
                     std::vector<std::string> start_links);

    // Links brought by a later start of the program; non-links are left out, nothing is
    // announced when none remains.
    void receive(const std::vector<std::string>& links);

  private:
    std::mutex mutex_;
    std::vector<std::string> current_;
};

// The velkin:// arguments of a command line (the executable path first).
std::vector<std::string> deep_links_in(const std::vector<std::string>& argv);

}  // namespace velkin
