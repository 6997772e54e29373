/*
 * Writes, removes and reads the desktop entry that starts the program at login. entry_text quotes
 * the program and each argument with quote_exec_argument and assembles the file. enable creates
 * the folder and writes that text with write_file_atomically: a temporary file, fsync, then
 * rename. disable unlinks the file, and is_enabled parses its main group. All three use
 * entry_path(), so they agree on one file. The quoting and the atomic write are also used for the
 * link-scheme entry.
 */
#include "system/xdg_autostart_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace velkin::system {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) {
    return std::strerror(err);
}

// Trims spaces, tabs and CR, so a line ending in CRLF still matches; an all-blank line gives "".
std::string trim(std::string_view s) {
    auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    auto end = s.find_last_not_of(" \t\r");
    return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace

// Writes `text` to `path` through a temporary file in the same folder, so a crash never
// leaves a half-written entry for the session to run.
Status write_file_atomically(const fs::path& path, const std::string& text) {
    // The temporary file sits in the target's folder so the final rename stays on one file system.
    // The pid suffix keeps two processes from sharing a temporary name.
    const fs::path temp = path.string() + ".tmp-" + std::to_string(::getpid());
    // O_TRUNC empties a leftover temporary file of the same name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Error{"could not write " + path.string() + ": " + errno_text(errno)};
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as a failure, so the loop cannot spin forever.
        if (n <= 0) {
            // errno is saved first because close and unlink may overwrite it.
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return Error{"could not write " + path.string() + ": " + errno_text(err)};
        }
        written += static_cast<std::size_t>(n);
    }
    // fsync runs before the rename, so the renamed file has its content on disk. On any failure
    // the temporary file is removed and the target is left as it was.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error{"could not write " + path.string() + ": " + errno_text(err)};
    }
    // rename replaces an existing entry in one step.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error{"could not write " + path.string() + ": " + errno_text(err)};
    }
    return {};
}

Result<std::string> quote_exec_argument(const std::string& argument) {
    static constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
    // Control characters make the whole argument fail rather than being escaped.
    for (unsigned char c : argument)
        if (c < 0x20 || c == 0x7F)
            return Error{"the program path holds a character a desktop entry cannot carry"};
    std::string exec_level;
    // An empty argument is quoted as "" so it stays one argument.
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    if (quote) exec_level.push_back('"');
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec_level.push_back('\\');
        if (c == '%') exec_level.push_back('%');  // "%%" is a literal percent sign
        exec_level.push_back(c);
    }
    if (quote) exec_level.push_back('"');
    // The Exec value is also a desktop entry string, whose own escape is the backslash.
    std::string value;
    // Every backslash is doubled. Example: a b$ is quoted to "a b\$" and then written as "a b\\$".
    for (char c : exec_level) {
        if (c == '\\') value.push_back('\\');
        value.push_back(c);
    }
    return value;
}

XdgAutostartEntry::XdgAutostartEntry(fs::path autostart_dir, std::string program,
                                     std::vector<std::string> arguments, std::string name)
    : dir_(std::move(autostart_dir)),
      program_(std::move(program)),
      arguments_(std::move(arguments)),
      name_(std::move(name)) {}

// A relative or empty XDG_CONFIG_HOME is ignored, and HOME/.config is used instead.
Result<fs::path> XdgAutostartEntry::user_autostart_dir() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return fs::path(config) / "autostart";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".config" / "autostart";
    return Error{"could not locate the autostart folder: HOME is not set to an absolute path"};
}

Result<std::string> XdgAutostartEntry::entry_text() const {
    if (program_.empty()) return Error{"the program's path is unknown"};
    std::string exec;
    // The program comes first, then its arguments, joined by single spaces; the first part that
    // cannot be quoted ends it with that error.
    for (const auto& part : [&] {
             std::vector<std::string> all{program_};
             all.insert(all.end(), arguments_.begin(), arguments_.end());
             return all;
         }()) {
        auto quoted = quote_exec_argument(part);
        if (!quoted) return quoted;
        if (!exec.empty()) exec.push_back(' ');
        exec += *quoted;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           name_ +
           "\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status XdgAutostartEntry::enable() {
    auto text = entry_text();
    if (!text) return std::move(text).take_error();
    std::error_code ec;
    // This succeeds when the folder already exists.
    fs::create_directories(dir_, ec);
    if (ec) return Error{"could not create " + dir_.string() + ": " + ec.message()};
    return write_file_atomically(entry_path(), *text);
}

Status XdgAutostartEntry::disable() {
    // ENOENT counts as success, so disabling twice is harmless.
    if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT)
        return Error{"could not remove " + entry_path().string() + ": " + errno_text(errno)};
    return {};
}

Result<bool> XdgAutostartEntry::is_enabled() {
    std::error_code ec;
    const auto status = fs::status(entry_path(), ec);
    // This is checked before ec, so a missing file counts as disabled rather than as a read
    // failure.
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) return Error{"could not read " + entry_path().string() + ": " + ec.message()};
    std::ifstream in(entry_path());
    if (!in) return Error{"could not read " + entry_path().string()};
    bool in_main_group = false;
    // Keys can only switch this off. Hidden=true followed by Hidden=false stays disabled.
    bool enabled = true;
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            // Keys in any other group, such as an action group, are skipped.
            in_main_group = t == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(t.substr(0, eq));
        const std::string value = trim(t.substr(eq + 1));
        // The values are compared exactly after trimming, so "True" does not hide the entry.
        if (key == "Hidden") enabled = enabled && value != "true";
        if (key == "X-GNOME-Autostart-enabled") enabled = enabled && value != "false";
    }
    // bad() separates a read error from the normal end of the file.
    if (in.bad()) return Error{"could not read " + entry_path().string()};
    return enabled;
}

}  // namespace velkin::system
