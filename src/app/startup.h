// The program's entry once the runtime has started: start-up in its fixed order, then the host
// the command line asks for (windowed by default, `--headless`, or `invoke NAME 'JSON'`).
#pragma once

#include <string>
#include <vector>

namespace velkin::app {

enum class HostMode { Windowed, Headless, Invoke, Help };

struct CommandLine {
    HostMode mode = HostMode::Windowed;
    std::string command;            // invoke: the command's name
    std::string arguments = "{}";   // invoke: its JSON arguments
    std::vector<std::string> rest;  // windowed: arguments for the host (deep links)
    std::string error;              // the command line does not parse
};

CommandLine parse_command_line(int argc, char** argv);

// Never returns: ends the process with the host's exit code (101 when start-up fails).
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace velkin::app
