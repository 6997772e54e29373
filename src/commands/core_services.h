// What command bodies reach besides their arguments. The host (windowed, headless or the
// in-process runner) fills it once at start-up; each area's binder may add its own service.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/event_sink.h"
#include "common/recording_power.h"
#include "common/task_pool.h"

namespace velkin {

namespace audio {
class RecordingPipeline;  // sessions, batching, live delivery, session writer
class CaptureControl;     // system-audio and microphone capture lifecycle
}  // namespace audio
namespace meetings {
class DetectorRuntime;
}
namespace shell {
class ShellHandlers;  // tray, menu, window, power and second-start handlers
}
class WindowHost;  // windows by label; absent in the headless host and the in-process runner

struct CoreServices {
    std::shared_ptr<EventSink> events = std::make_shared<NullEventSink>();
    std::shared_ptr<RecordingHeartbeat> heartbeat = std::make_shared<RecordingHeartbeat>();
    std::shared_ptr<SleepPrevention> sleep_prevention =
        std::make_shared<RecordingSleepPrevention>();
    const Clock* clock = &SystemClock::instance();
    TaskPool* blocking = nullptr;  // the blocking worker pool

    std::shared_ptr<audio::RecordingPipeline> pipeline;
    std::shared_ptr<audio::CaptureControl> capture;
    std::shared_ptr<meetings::DetectorRuntime> detector;
    std::shared_ptr<shell::ShellHandlers> shell;
    WindowHost* windows = nullptr;
    // Roots of the recorder drives attached now (empty when none); read at call time by the
    // upload, which sends only files in the application data directory or on such a drive.
    std::function<std::vector<std::filesystem::path>()> recorder_drive_roots;
    // Called by the recording watchdog after it tore capture down (the tray goes back to
    // offering a new conversation).
    std::function<void()> on_watchdog_fired;
};

struct CommandContext {
    const std::string& command;
    const std::string& window_label;  // the window whose page sent the command
    CoreServices& services;
};

}  // namespace velkin
