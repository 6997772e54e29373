// Reads a command's arguments from its payload in table order, stopping at the first failure.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "commands/command_args.h"
#include "commands/command_spec.h"

namespace velkin {

using CommandPayload = std::variant<Json, std::vector<std::uint8_t>>;
// Turns a channel id sent by a page into the channel's handle; nullptr when unknown.
using ChannelResolver = std::function<ByteChannelPtr(std::uint64_t id)>;

// The text a page puts in place of a channel argument.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

Result<CommandArgs> read_command_args(const CommandSpec& spec, const CommandPayload& payload,
                                      const ChannelResolver& resolve_channel);

}  // namespace velkin
