// Settings pages on Linux desktops. The permission pages are named by their addresses; each
// settings application knows only some of them, and an address it does not know fails with
// code 2 so that the caller falls back to the start page, as it would for a missing page.
//
// The application is started detached (double fork, new session) so it outlives neither a
// zombie nor the caller's wait; a pipe closed on exec tells whether the program started.
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/settings_opener.h"

namespace velkin::platform {
namespace {

constexpr int kNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kOtherFailure = 31;

struct SettingsApp {
    const char* program;
    const char* desktop_hint;  // a word of XDG_CURRENT_DESKTOP that prefers this application
    std::map<std::string, std::vector<std::string>> pages;  // address -> arguments
};

const std::vector<SettingsApp>& settings_apps() {
    static const std::vector<SettingsApp> apps = {
        {"gnome-control-center",
         "GNOME",
         {{"ms-settings:", {}},
          {"ms-settings:privacy", {"privacy"}},
          {"ms-settings:privacy-microphone", {"microphone"}}}},
        {"systemsettings",
         "KDE",
         {{"ms-settings:", {}}, {"ms-settings:startupapps", {"kcm_autostart"}}}},
        {"xfce4-settings-manager", "XFCE", {{"ms-settings:", {}}}},
    };
    return apps;
}

std::string find_in_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(pos, end - pos);
        pos = end + 1;
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

int launch_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0) return kOtherFailure;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(status_pipe[0]);
        ::close(status_pipe[1]);
        return kOtherFailure;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(status_pipe[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int err = errno;
            (void)!::write(status_pipe[1], &err, sizeof err);
            ::_exit(1);
        }
        if (grandchild == 0) {
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execv(argv[0], argv.data());
            int err = errno;
            (void)!::write(status_pipe[1], &err, sizeof err);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(status_pipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(status_pipe[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(status_pipe[0]);
    if (got <= 0) return 0;  // the pipe closed on a successful exec
    if (exec_error == EACCES || exec_error == EPERM) return kAccessDenied;
    if (exec_error == ENOENT) return kNotFound;
    return kOtherFailure;
}

class DesktopSettingsOpener final : public SettingsOpener {
  public:
    int open(const std::string& address) override {
        const SettingsApp* app = installed_app();
        if (!app) return kNotFound;
        auto page = app->pages.find(address);
        if (page == app->pages.end()) return kNotFound;
        return launch_detached(find_in_path(app->program), page->second);
    }

  private:
    // The settings application of the running desktop when installed, else the first
    // installed one.
    static const SettingsApp* installed_app() {
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        const std::string current = desktop ? desktop : "";
        const SettingsApp* fallback = nullptr;
        for (const auto& app : settings_apps()) {
            if (find_in_path(app.program).empty()) continue;
            if (!current.empty() && current.find(app.desktop_hint) != std::string::npos)
                return &app;
            if (!fallback) fallback = &app;
        }
        return fallback;
    }
};

}  // namespace

std::shared_ptr<SettingsOpener> make_desktop_settings_opener() {
    return std::make_shared<DesktopSettingsOpener>();
}

}  // namespace velkin::platform
