/*
 * Every command passes through run. run authorizes the full name for the window, looks up the
 * handler and gathers the granted scopes plus the facility's global scope. It turns any exception
 * into an Error. invoke runs this on the shared pool and replies from there, while call runs it on
 * the caller's thread. The argument readers build the framework's error texts using the short
 * command name.
 */
#include "facilities/facility_base.h"

#include "commands/command_args.h"

namespace velkin {

namespace {
std::string short_command(const std::string& cmd) {
    auto bar = cmd.find('|');
    // "plugin:fs|read" gives "read"; a name without "|" is kept whole.
    return bar == std::string::npos ? cmd : cmd.substr(bar + 1);
}
}  // namespace

Result<Json> FacilityBase::run(const std::string& command, const Json& args,
                               const std::string& window_label, const ChannelResolver& channels) {
    const std::string full = "plugin:" + name_ + "|" + command;
    // Authorization comes before the handler lookup, so an unknown command that is not allowed
    // reports the permission error rather than "not found".
    auto scopes = env_->authority.authorize(full, window_label, PageOrigin{true, ""});
    if (!scopes) return std::move(scopes).take_error();
    auto it = handlers_.find(command);
    if (it == handlers_.end()) return Error{"Command " + full + " not found"};
    // FacilityCall holds references to full, window_label and channels, all of which outlive the
    // handler call inside run.
    FacilityCall call{full, window_label, *scopes, channels};
    if (const auto* global = env_->authority.global_scope(name_)) call.scopes.push_back(global);
    // Non-object args, such as null or an array, are read as an empty object, so the readers
    // report missing keys.
    const Json& a = args.is_object() ? args : Json::object();
    try {
        return it->second(a, call);
    } catch (...) {
        return Error{name_ + " facility panicked: " + describe_exception(std::current_exception())};
    }
}

void FacilityBase::invoke(const std::string& command, const Json& args,
                          const std::string& window_label, CommandReply reply,
                          ChannelResolver channels) {
    // The task captures this, so the facility must outlive every posted task; command, args and
    // window label are copied into it.
    env_->pool.post(
        [this, command, args, window_label, reply = std::move(reply),
         channels = std::move(channels)] { reply(run(command, args, window_label, channels)); });
}

Result<Json> FacilityBase::call(const std::string& command, const Json& args,
                                const std::string& window_label, ChannelResolver channels) {
    return run(command, args, window_label, channels);
}

Result<std::string> text_arg(const Json& args, const char* key, const FacilityCall& call) {
    auto it = args.find(key);
    if (it == args.end())
        return invalid_args(
            key, short_command(call.command),
            "command " + short_command(call.command) + " missing required key " + key);
    if (!it->is_string())
        return invalid_args(key, short_command(call.command), invalid_type(*it, "a string"));
    return it->get<std::string>();
}

Result<std::optional<std::string>> optional_text_arg(const Json& args, const char* key,
                                                     const FacilityCall& call) {
    auto it = args.find(key);
    // Null counts as absent and gives an empty optional, whereas text_arg rejects null as not a
    // string.
    if (it == args.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string())
        return invalid_args(key, short_command(call.command), invalid_type(*it, "a string"));
    return std::optional<std::string>{it->get<std::string>()};
}

Result<std::int64_t> integer_arg(const Json& args, const char* key, const FacilityCall& call) {
    auto it = args.find(key);
    if (it == args.end())
        return invalid_args(
            key, short_command(call.command),
            "command " + short_command(call.command) + " missing required key " + key);
    // Only JSON integers pass; 1.0 is refused as not an i64.
    if (!it->is_number_integer())
        return invalid_args(key, short_command(call.command), invalid_type(*it, "i64"));
    return it->get<std::int64_t>();
}

Result<bool> bool_arg(const Json& args, const char* key, const FacilityCall& call,
                      std::optional<bool> fallback) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) {
        // A given fallback turns a missing or null key into that value instead of an error.
        if (fallback) return *fallback;
        return invalid_args(
            key, short_command(call.command),
            "command " + short_command(call.command) + " missing required key " + key);
    }
    if (!it->is_boolean())
        return invalid_args(key, short_command(call.command), invalid_type(*it, "a boolean"));
    return it->get<bool>();
}

}  // namespace velkin
