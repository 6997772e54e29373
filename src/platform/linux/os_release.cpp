// os-release: /etc/os-release first, /usr/lib/os-release as the standard fallback.
#include "platform/os_release.h"

#include <fstream>
#include <sstream>

namespace velkin::platform {

std::optional<std::string> read_os_release() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        // A read error on /etc/os-release falls through to the second path; a file that opens but
        // is empty still counts and yields an empty string.
        if (in.bad()) continue;
        return text.str();
    }
    return std::nullopt;
}

}  // namespace velkin::platform
