// One running instance per user session. The first start owns a lock and listens on a Unix
// socket; a later start hands its arguments and working directory over that socket and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"

namespace velkin::platform {

struct InstanceHandover {
    std::vector<std::string> args;  // the later process's argv, executable path first
    std::string cwd;
};

class SingleInstanceServer {
  public:
    virtual ~SingleInstanceServer() = default;
    // Starts accepting hand-overs; `on_handover` runs on the listener thread.
    virtual void listen(std::function<void(InstanceHandover)> on_handover) = 0;
};

struct HandedOver {};  // another instance runs and now has our arguments: exit with code 0

// `runtime_dir` holds "<id>.lock" and "<id>.sock" ($XDG_RUNTIME_DIR, or the data directory).
// Only a peer of the same user is accepted.
Result<std::variant<std::unique_ptr<SingleInstanceServer>, HandedOver>> acquire_single_instance(
    const std::filesystem::path& runtime_dir, const std::string& id, const InstanceHandover& ours);

// $XDG_RUNTIME_DIR when set and absolute, otherwise `fallback`.
std::filesystem::path single_instance_dir(const std::filesystem::path& fallback);

}  // namespace velkin::platform
