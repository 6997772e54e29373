#include "framework/wx/system_opener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <thread>

extern char** environ;

namespace velkin {

bool is_external_link(const std::string& url) {
    std::string lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool allowed = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
                   lower.rfind("mailto:", 0) == 0 || lower.rfind("tel:", 0) == 0;
    // One argument for xdg-open: no control characters that a handler could misread.
    return allowed && std::none_of(url.begin(), url.end(),
                                   [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool open_in_system_browser(const std::string& url) {
    if (!is_external_link(url)) return false;
    // The URL is one argv entry of xdg-open: no shell ever sees it.
    std::string program = "xdg-open";
    std::string arg = url;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace velkin
