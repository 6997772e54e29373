// Command bodies by name. Each area binds its bodies at start-up; a table name without a body is
// answered as unknown until its area binds it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "commands/command_args.h"
#include "commands/core_services.h"

namespace velkin {

using CommandBody = std::function<Result<Json>(const CommandArgs&, CommandContext&)>;

class CommandRegistry {
public:
    // Throws std::logic_error when `name` is not in the command table or is bound twice.
    void bind(const std::string& name, CommandBody body);
    const CommandBody* find(std::string_view name) const;
    bool bound(std::string_view name) const { return find(name) != nullptr; }

private:
    std::map<std::string, CommandBody, std::less<>> bodies_;
};

}  // namespace velkin
