// What every facility shares: the permission check before a command runs, argument readers with
// the framework's error texts, and a worker pool so that no facility call holds up the main
// thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/event_sink.h"
#include "common/task_pool.h"
#include "facilities/path_scope.h"
#include "facilities/permission_authority.h"
#include "framework/facility_registry.h"

namespace velkin {

// Shared by all facilities of one process.
struct FacilityEnvironment {
    explicit FacilityEnvironment(const PermissionSettings& settings = {},
                                 PathVariables variables = system_path_variables())
        : authority(settings), paths(std::move(variables)) {}
    FacilityEnvironment(const PermissionAuthority& permissions, PathVariables variables)
        : authority(permissions), paths(std::move(variables)) {}

    PermissionAuthority authority;
    PathScope paths;  // grows by the files a user picks in dialogs
    TaskPool pool{"facility", 8};
    std::shared_ptr<EventSink> events = std::make_shared<NullEventSink>();
};

struct FacilityCall {
    const std::string& command;  // "plugin:<facility>|<command>"
    const std::string& window_label;
    std::vector<const ScopeLists*> scopes;  // of the grants that allowed the call, then global
    const ChannelResolver& channels;        // the calling page's channels (may be empty)
};

class FacilityBase : public Facility {
  public:
    using Handler = std::function<Result<Json>(const Json& args, const FacilityCall& call)>;

    FacilityBase(std::string name, std::shared_ptr<FacilityEnvironment> env)
        : name_(std::move(name)), env_(std::move(env)) {}

    void invoke(const std::string& command, const Json& args, const std::string& window_label,
                CommandReply reply, ChannelResolver channels) override;

    // Runs a command on the calling thread (tests, and the in-process runner).
    Result<Json> call(const std::string& command, const Json& args,
                      const std::string& window_label = "main", ChannelResolver channels = {});

  protected:
    void on(const std::string& command, Handler handler) {
        handlers_[command] = std::move(handler);
    }
    FacilityEnvironment& env() { return *env_; }
    const std::string& name() const { return name_; }

  private:
    Result<Json> run(const std::string& command, const Json& args, const std::string& window_label,
                     const ChannelResolver& channels);

    std::string name_;
    std::shared_ptr<FacilityEnvironment> env_;
    std::map<std::string, Handler> handlers_;
};

// Argument readers: failures read "invalid args `<key>` for command `<command>`: <cause>".
Result<std::string> text_arg(const Json& args, const char* key, const FacilityCall& call);
Result<std::optional<std::string>> optional_text_arg(const Json& args, const char* key,
                                                     const FacilityCall& call);
Result<std::int64_t> integer_arg(const Json& args, const char* key, const FacilityCall& call);
Result<bool> bool_arg(const Json& args, const char* key, const FacilityCall& call,
                      std::optional<bool> fallback = std::nullopt);

}  // namespace velkin
