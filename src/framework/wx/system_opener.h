// Hands a link to the desktop's default handler (xdg-open), for http, https, mailto and tel only.
#pragma once

#include <string>

namespace velkin {

bool is_external_link(const std::string& url);
// False when the scheme is not allowed or xdg-open could not be started.
bool open_in_system_browser(const std::string& url);

}  // namespace velkin
