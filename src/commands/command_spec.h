// The command table: every command the interface can invoke, with its arguments and mode.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace velkin {

enum class ArgKind {
    Text,
    OptionalText,
    UnsignedInteger,
    OptionalUnsignedInteger,
    Integer,
    OptionalInteger,
    Integer32,
    Boolean,
    AnyJson,
    JsonList,
    Channel,
    Record,      // a JSON object read by the record's own field reader
    RecordList,  // an array of such objects
    Enum,        // a text naming one variant of a fixed set (PermissionType)
};

struct ArgSpec {
    const char* key;
    ArgKind kind;
    const char* record = nullptr;  // for Record: the record's name, e.g. "ExportFile"
};

enum class CommandMode {
    Sync,   // answered on the main thread inside the dispatcher
    Async,  // answered by a task on the asynchronous worker pool
};

struct CommandSpec {
    const char* name;
    std::vector<ArgSpec> args;
    CommandMode mode;
};

const std::vector<CommandSpec>& command_table();
// Exact, case-sensitive lookup; nullptr for an unknown name.
const CommandSpec* find_command(std::string_view name);

}  // namespace velkin
