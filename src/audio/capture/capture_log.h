// Where the capture code writes its lines: standard output for progress, standard error for
// failures (and most lines of the system-audio capture thread). Tests swap in a recorder.
#pragma once

#include <functional>
#include <string_view>

#include "common/log.h"

namespace velkin::audio {

struct CaptureLog {
    std::function<void(std::string_view)> out = [](std::string_view l) { log_out(l); };
    std::function<void(std::string_view)> err = [](std::string_view l) { log_err(l); };
};

}  // namespace velkin::audio
