// The command dispatcher: finds a command by its exact name, reads its arguments, and answers it
// on the calling (main) thread or as a task on the asynchronous worker pool. Every request gets
// exactly one reply.
#pragma once

#include <functional>
#include <string>

#include "commands/arg_reader.h"
#include "commands/command_registry.h"
#include "common/task_pool.h"

namespace velkin {

struct CommandRequest {
    std::string name;
    CommandPayload payload = Json::object();
    std::string window_label = "main";
    ChannelResolver resolve_channel;
};

using CommandReply = std::function<void(Result<Json>)>;

class Dispatcher {
public:
    Dispatcher(const CommandRegistry& registry, CoreServices& services, TaskPool& async_pool)
        : registry_(registry), services_(services), async_pool_(async_pool) {}

    // Called on the main thread. Synchronous commands reply before this returns; asynchronous
    // ones reply from a worker thread later.
    void dispatch(CommandRequest request, CommandReply reply);

    static std::string not_found_text(const std::string& name) {
        return "Command " + name + " not found";
    }

private:
    const CommandRegistry& registry_;
    CoreServices& services_;
    TaskPool& async_pool_;
};

// Runs one command to completion on the calling thread (asynchronous ones included) and returns
// its reply. Used by the in-process runner and by tests.
Result<Json> invoke_blocking(Dispatcher& dispatcher, CommandRequest request);

}  // namespace velkin
