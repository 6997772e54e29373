// The running processes of the machine, as the meeting detector sees them: executable base name,
// process id and parent process id. Linux reads /proc; tests script a fake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velkin::platform {

struct ProcessEntry {
    std::string exe;  // executable file name without folder, letter case as reported
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
};

class ProcessList {
  public:
    virtual ~ProcessList() = default;
    // Every process in snapshot order (ascending pid on Linux); empty when no snapshot can be
    // taken. Never throws for an ordinary failure.
    virtual std::vector<ProcessEntry> snapshot() = 0;
};

// Reads `proc_root` (normally /proc).
std::unique_ptr<ProcessList> make_proc_process_list(std::filesystem::path proc_root = "/proc");

}  // namespace velkin::platform
