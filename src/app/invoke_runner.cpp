// `velkin invoke NAME 'JSON'`: one command through the real dispatcher, on this (main) thread.
#include <cstdio>

#include "app/hosts.h"
#include "common/log.h"

namespace velkin::app {

int run_invoke(AppRuntime& runtime, const std::string& name, const std::string& arguments) {
    Json args = Json::parse(arguments, nullptr, false);
    if (args.is_discarded()) {
        log_err("the arguments are not JSON: " + arguments);
        return 1;
    }
    CommandRequest request;
    request.name = name;
    request.payload = std::move(args);
    request.window_label = "main";
    auto reply = invoke_blocking(*runtime.dispatcher, std::move(request));
    if (!reply) {
        log_err(reply.error());
        return 1;
    }
    log_out(reply->dump(-1, ' ', false, Json::error_handler_t::replace));
    return 0;
}

}  // namespace velkin::app
