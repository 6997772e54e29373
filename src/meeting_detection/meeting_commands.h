// Binding of the meeting commands, with the seams tests use: the desktop readers, the log and the
// debug switch of the detector runtime that the first start creates.
#pragma once

#include <functional>
#include <memory>

#include "commands/command_registry.h"
#include "meeting_detection/detector_runtime.h"

namespace velkin::meetings {

struct MeetingCommandOptions {
    std::function<DetectorPlatform()> make_platform;  // default: /proc, X11, AT-SPI
    MeetingLog log;                                   // default: standard output and error
    std::function<bool()> debug_enabled;              // default: VELKIN_MEETING_DEBUG
};

void bind_meeting_commands_with(CommandRegistry& registry, CoreServices& services,
                                MeetingCommandOptions options);

inline constexpr const char* kRuntimeNotInitialised = "detector runtime not initialised";

}  // namespace velkin::meetings
