/*
 * Keeps one body per command name, and only for names in the command table. bind throws
 * std::logic_error for any other name or a second binding, while find returns the stored body or
 * nullptr.
 */
#include "commands/command_registry.h"

#include <stdexcept>

#include "commands/command_spec.h"

namespace velkin {

void CommandRegistry::bind(const std::string& name, CommandBody body) {
    if (!find_command(name)) throw std::logic_error("no command named " + name + " in the table");
    if (!bodies_.emplace(name, std::move(body)).second)
        throw std::logic_error("command " + name + " bound twice");
}

// std::less<> allows lookup by string_view without building a string.
const CommandBody* CommandRegistry::find(std::string_view name) const {
    auto it = bodies_.find(name);
    return it == bodies_.end() ? nullptr : &it->second;
}

}  // namespace velkin
