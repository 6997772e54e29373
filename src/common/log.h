// Plain log lines: progress to standard output, failures to standard error. Each call writes one
// whole line, so lines from different threads never interleave.
#pragma once

#include <string_view>

namespace velkin {

void log_out(std::string_view line);
void log_err(std::string_view line);

}  // namespace velkin
