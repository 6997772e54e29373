// Which window may call which facility command, and the scopes that bound a call's paths and
// URLs. The application's own commands are not checked here: every window may call them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace velkin {

// Where the calling page comes from.
struct PageOrigin {
    bool local = true;  // served from the application's own origin (the embedded files)
    std::string url;    // the page's address, for remote pages
};

struct ScopeLists {
    std::vector<Json> allow;  // objects {"path": pattern} or {"url": pattern}
    std::vector<Json> deny;
};

struct CommandGrant {
    std::optional<std::uint64_t> scope;
    std::vector<std::string> windows;  // glob patterns over window labels
    bool local = true;                 // false: remote, matching `remote_url_pattern`
    std::string remote_url_pattern;
};

// Settings that fill in the hosts the scopes name.
struct PermissionSettings {
    std::string service_api_host = "api.velkin.app";
    std::string service_domain = "velkin.app";
    // Grants for the loopback development origin exist only in development builds.
    bool development_build = false;
};

class PermissionAuthority {
  public:
    explicit PermissionAuthority(const PermissionSettings& settings = {});

    // The scope lists of the grants that allowed the call, or "Command <cmd> not allowed by ACL".
    Result<std::vector<const ScopeLists*>> authorize(const std::string& cmd,
                                                     const std::string& window_label,
                                                     const PageOrigin& origin) const;

    const ScopeLists* global_scope(const std::string& facility) const;
    const ScopeLists* command_scope(std::uint64_t id) const;
    size_t allowed_command_count() const { return allowed_.size(); }

    static std::string refusal_text(const std::string& cmd) {
        return "Command " + cmd + " not allowed by ACL";
    }

  private:
    std::map<std::string, std::vector<CommandGrant>> allowed_;
    std::map<std::uint64_t, ScopeLists> command_scopes_;
    std::map<std::string, ScopeLists> global_scopes_;
};

// "*" matches any run of characters (labels have no separators).
bool glob_match(const std::string& pattern, const std::string& text);

}  // namespace velkin
