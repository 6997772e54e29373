// The framework's facilities (file system, HTTP, updater, ...), registered at start-up in a fixed
// order with their options. Page calls named "plugin:<facility>|<command>" are routed here; a
// facility registered without a body yet answers with a not-found text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "common/byte_channel.h"
#include "common/json.h"

namespace velkin {

// Finds a byte channel the calling page opened (null when it has none by that id).
using ChannelResolver = std::function<ByteChannelPtr(std::uint64_t channel_id)>;

class Facility {
  public:
    virtual ~Facility() = default;
    // Runs one command of this facility; `reply` must be called exactly once, from any thread.
    // `channels` reaches the calling page's channels (progress of long commands).
    virtual void invoke(const std::string& command, const Json& args,
                        const std::string& window_label, CommandReply reply,
                        ChannelResolver channels) = 0;
};

struct FacilityRegistration {
    std::string name;  // "fs", "http", "updater", ...
    Json options;
    std::shared_ptr<Facility> body;  // null until the facility is built
};

class FacilityRegistry {
  public:
    // Later registrations of a name replace its body and options but keep its place.
    void register_facility(std::string name, Json options,
                           std::shared_ptr<Facility> body = nullptr);
    const std::vector<FacilityRegistration>& registrations() const { return facilities_; }
    const FacilityRegistration* find(const std::string& name) const;

    // `cmd` is the whole name, "plugin:<facility>|<command>".
    void route(const std::string& cmd, const Json& args, const std::string& window_label,
               CommandReply reply, ChannelResolver channels = {}) const;

    static constexpr const char* kPrefix = "plugin:";

  private:
    std::vector<FacilityRegistration> facilities_;
};

}  // namespace velkin
