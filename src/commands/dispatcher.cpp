/*
 * Routes each request to its body. A missing table entry or an unbound body gets the "not found"
 * reply. Sync commands run on the calling thread, and Async ones are posted to the pool. run_body
 * reads the arguments first and turns any exception from the body into an error reply.
 */
#include "commands/dispatcher.h"

#include <future>
#include <memory>

namespace velkin {
namespace {

Result<Json> run_body(const CommandSpec& spec, const CommandBody& body,
                      const CommandRequest& request, CoreServices& services) {
    auto args = read_command_args(spec, request.payload, request.resolve_channel);
    if (!args) return std::move(args).take_error();
    const std::string command = spec.name;
    CommandContext ctx{command, request.window_label, services};
    // Catching everything keeps the one-reply rule, including when a body throws logic_error from
    // a wrong accessor call.
    try {
        return body(*args, ctx);
    } catch (...) {
        return Error{command + " panicked: " + describe_exception(std::current_exception())};
    }
}

}  // namespace

void Dispatcher::dispatch(CommandRequest request, CommandReply reply) {
    const CommandSpec* spec = find_command(request.name);
    const CommandBody* body = spec ? registry_.find(request.name) : nullptr;
    if (!spec || !body) {
        reply(Error{not_found_text(request.name)});
        return;
    }
    if (spec->mode == CommandMode::Sync) {
        reply(run_body(*spec, *body, request, services_));
        return;
    }
    // The task captures this, spec and body by pointer, so the dispatcher, registry and table must
    // outlive every queued task.
    auto shared_request = std::make_shared<CommandRequest>(std::move(request));
    async_pool_.post([this, spec, body, shared_request, reply = std::move(reply)] {
        reply(run_body(*spec, *body, *shared_request, services_));
    });
}

Result<Json> invoke_blocking(Dispatcher& dispatcher, CommandRequest request) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    dispatcher.dispatch(std::move(request),
                        [promise](Result<Json> r) { promise->set_value(std::move(r)); });
    // For a Sync command the value is already set at this point. For an Async command this waits
    // until a pool thread has run the body.
    return future.get();
}

}  // namespace velkin
