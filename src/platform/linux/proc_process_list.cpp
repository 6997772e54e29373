// Process listing from /proc: one entry per numeric directory, in ascending pid order. The
// executable name is the base name of the /proc/<pid>/exe link (what Tool Help reports on Windows);
// when the link cannot be read (another user's process without the right, a kernel thread) the
// first command-line word's base name stands in, then the kernel's short command name.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/process_list.h"

namespace velkin::platform {
namespace {

std::string base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Reads a small file relative to `dir_fd` into `buf`; returns the byte count or -1.
ssize_t read_small(int dir_fd, const char* rel, char* buf, size_t cap) {
    int fd = openat(dir_fd, rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t total = 0;
    while (static_cast<size_t>(total) < cap) {
        ssize_t n = read(fd, buf + total, cap - total);
        if (n <= 0) break;
        total += n;
    }
    close(fd);
    return total;
}

class ProcProcessList final : public ProcessList {
  public:
    explicit ProcProcessList(std::filesystem::path root) : root_(std::move(root)) {}

    std::vector<ProcessEntry> snapshot() override {
        std::vector<ProcessEntry> out;
        int root_fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root_fd < 0) return out;
        DIR* dir = fdopendir(dup(root_fd));
        if (!dir) {
            close(root_fd);
            return out;
        }
        std::vector<std::uint32_t> pids;
        while (const dirent* ent = readdir(dir)) {
            const char* n = ent->d_name;
            if (*n < '0' || *n > '9') continue;
            char* end = nullptr;
            unsigned long v = std::strtoul(n, &end, 10);
            if (*end != '\0' || v > 0xFFFFFFFFul) continue;
            pids.push_back(static_cast<std::uint32_t>(v));
        }
        closedir(dir);
        std::sort(pids.begin(), pids.end());
        out.reserve(pids.size());
        for (std::uint32_t pid : pids) {
            ProcessEntry entry;
            if (read_entry(root_fd, pid, entry)) out.push_back(std::move(entry));
        }
        close(root_fd);
        return out;
    }

  private:
    // False when the process vanished before it could be read.
    static bool read_entry(int root_fd, std::uint32_t pid, ProcessEntry& entry) {
        char rel[48];
        char buf[1024];
        std::snprintf(rel, sizeof rel, "%u/stat", pid);
        ssize_t n = read_small(root_fd, rel, buf, sizeof buf - 1);
        if (n <= 0) return false;
        buf[n] = '\0';
        // "<pid> (<comm>) <state> <ppid> ...": comm may hold blanks and parentheses, so the last
        // ')' ends it.
        char* open_paren = std::strchr(buf, '(');
        char* close_paren = std::strrchr(buf, ')');
        if (!open_paren || !close_paren || close_paren < open_paren) return false;
        std::string comm(open_paren + 1, close_paren);
        unsigned long ppid = 0;
        unsigned long flags = 0;
        long ignored = 0;
        char state = 0;
        if (std::sscanf(close_paren + 1, " %c %lu %ld %ld %ld %ld %lu", &state, &ppid, &ignored,
                        &ignored, &ignored, &ignored, &flags) < 2)
            return false;
        entry.pid = pid;
        entry.parent_pid = static_cast<std::uint32_t>(ppid);
        // Kernel threads have neither an executable nor a command line: their short name is all
        // there is, and skipping the two failing reads keeps idle scanning cheap.
        constexpr unsigned long kKernelThread = 0x00200000;  // PF_KTHREAD
        if (flags & kKernelThread) {
            entry.exe = std::move(comm);
            return true;
        }

        std::snprintf(rel, sizeof rel, "%u/exe", pid);
        ssize_t len = readlinkat(root_fd, rel, buf, sizeof buf - 1);
        if (len > 0) {
            std::string_view target(buf, static_cast<size_t>(len));
            constexpr std::string_view kDeleted = " (deleted)";
            if (target.size() > kDeleted.size() &&
                target.substr(target.size() - kDeleted.size()) == kDeleted) {
                target.remove_suffix(kDeleted.size());
            }
            entry.exe = base_name(target);
        }
        if (entry.exe.empty()) {
            std::snprintf(rel, sizeof rel, "%u/cmdline", pid);
            n = read_small(root_fd, rel, buf, sizeof buf - 1);
            if (n > 0) {
                buf[n] = '\0';
                entry.exe = base_name(std::string_view(buf, std::strlen(buf)));
            }
        }
        if (entry.exe.empty()) entry.exe = std::move(comm);
        return true;
    }

    std::filesystem::path root_;
};

}  // namespace

std::unique_ptr<ProcessList> make_proc_process_list(std::filesystem::path proc_root) {
    return std::make_unique<ProcProcessList>(std::move(proc_root));
}

}  // namespace velkin::platform
