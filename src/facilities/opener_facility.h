// Opening URLs and files with the desktop's default handlers (xdg-open), for the opener and
// shell facilities and for links clicked in a page. Nothing is passed through a shell: the
// handler is started directly with the URL or path as its only argument.
#pragma once

#include <functional>

#include "facilities/facility_base.h"

namespace velkin {

// Starts the desktop's handler for a URL or path; errors carry the system's text.
using ExternalLauncher = std::function<Status(const std::string& target)>;
ExternalLauncher xdg_open_launcher();

// Schemes a clicked link may hand to the system: http, https, mailto, tel.
bool is_external_link_scheme(const std::string& url);

class OpenerFacility final : public FacilityBase {
  public:
    OpenerFacility(std::shared_ptr<FacilityEnvironment> env, ExternalLauncher launch);

  private:
    ExternalLauncher launch_;
};

// "shell|open": http(s) and mailto addresses only; never a program or a path.
class ShellFacility final : public FacilityBase {
  public:
    ShellFacility(std::shared_ptr<FacilityEnvironment> env, ExternalLauncher launch);

  private:
    ExternalLauncher launch_;
};

}  // namespace velkin
