/*
 * Registers the user's handler for the link scheme. register_url_scheme_for_user finds the
 * applications folder, and install_url_scheme_entry writes the desktop entry only when its text
 * differs. Only a written entry leads to refresh_desktop_handlers, which runs
 * update-desktop-database and xdg-mime through a ToolRunner. Every failure becomes a line of text
 * instead of an error that stops the caller.
 */
#include "system/xdg_url_scheme.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "system/xdg_autostart_entry.h"

// This is the process environment, handed unchanged to spawned tools.
extern char** environ;

namespace velkin::system {
namespace fs = std::filesystem;

Result<fs::path> user_applications_dir() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return fs::path(data) / "applications";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".local" / "share" / "applications";
    return Error{"could not locate the applications folder: HOME is not set to an absolute path"};
}

Result<std::string> url_scheme_entry_text(const std::string& program) {
    if (program.empty()) return Error{"the program's path is unknown"};
    auto exec = quote_exec_argument(program);
    if (!exec) return exec;
    // %u follows the quoted program unquoted, so the desktop puts the link there; MimeType is a
    // list ending in ';'.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Velkin\n"
           "Exec=" +
           *exec +
           " %u\n"
           "Terminal=false\n"
           "MimeType=" +
           std::string(kUrlSchemeMimeType) + ";\n";
}

Result<bool> install_url_scheme_entry(const fs::path& applications_dir,
                                      const std::string& program) {
    auto text = url_scheme_entry_text(program);
    if (!text) return std::move(text).take_error();
    const fs::path entry = applications_dir / kUrlSchemeEntryName;
    {
        std::ifstream in(entry, std::ios::binary);
        // The whole file is compared byte for byte; an identical one means no write and no
        // refresh. A missing or unreadable file leads to a write.
        if (in && std::string(std::istreambuf_iterator<char>(in), {}) == *text) return false;
    }
    std::error_code ec;
    fs::create_directories(applications_dir, ec);
    if (ec) return Error{"could not create " + applications_dir.string() + ": " + ec.message()};
    if (auto st = write_file_atomically(entry, *text); !st) return std::move(st).take_error();
    return true;
}

Result<std::optional<int>> run_desktop_tool(const std::vector<std::string>& argv) {
    if (argv.empty()) return Error{"no program to run"};
    // Only tools found on PATH are run; a missing one is not an error.
    const char* path = std::getenv("PATH");
    bool found = false;
    std::string dirs = path ? path : "";
    // PATH is split on ':' and empty parts are skipped; <= also visits the last part. Example:
    // "/usr/bin:/bin" checks /usr/bin and then /bin.
    for (std::size_t start = 0; start <= dirs.size() && !found;) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && ::access((dir + "/" + argv[0]).c_str(), X_OK) == 0) found = true;
        start = end + 1;
    }
    if (!found) return std::optional<int>{};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's standard streams go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (rc != 0) return Error{argv[0] + " could not be started: " + std::strerror(rc)};
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return Error{argv[0] + " could not be waited for"};
    // A tool killed by a signal reports 128 plus the signal number; SIGKILL (9) gives 137.
    return std::optional<int>{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

std::vector<std::string> refresh_desktop_handlers(const fs::path& applications_dir,
                                                  const ToolRunner& run) {
    std::vector<std::string> problems;
    // The database is refreshed before the default is set.
    const std::vector<std::vector<std::string>> tools = {
        {"update-desktop-database", applications_dir.string()},
        {"xdg-mime", "default", kUrlSchemeEntryName, kUrlSchemeMimeType},
    };
    for (const auto& argv : tools) {
        auto result = run(argv);
        // A runner error adds its own line, and a nonzero exit adds a line with the code. A tool
        // that is not installed adds nothing.
        if (!result)
            problems.push_back(result.error());
        else if (*result && **result != 0)
            problems.push_back(argv[0] + " ended with exit code " + std::to_string(**result));
    }
    return problems;
}

std::vector<std::string> register_url_scheme_for_user(const std::string& program,
                                                      const ToolRunner& run) {
    auto dir = user_applications_dir();
    if (!dir) return {dir.error()};
    auto written = install_url_scheme_entry(*dir, program);
    if (!written) return {written.error()};
    // When the entry is unchanged, no tools run and the list is empty.
    if (!*written) return {};
    return refresh_desktop_handlers(*dir, run);
}

}  // namespace velkin::system
