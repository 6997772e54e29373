/*
 * Owns meeting detection for the process: create() opens the database and its schema, and start()
 * and stop() launch and signal a single background thread that runs a DetectionLoop. The database,
 * in-meeting flag, manual slot and flags are handed to each loop as shared pointers.
 * `loop_generation` lets a finishing loop tell whether it is still the newest before it clears
 * `running`. `launch_mutex_` keeps starts and destruction apart, while `signal_mutex_` orders
 * stop() against the signal that a start installs.
 */
#include "meeting_detection/detector_runtime.h"

#include <pthread.h>

#include <cstdlib>

#include "common/task_pool.h"
#include "meeting_detection/meetings_store.h"

namespace velkin::meetings {

// Only an absent, empty or exactly "0" value disables debugging; "00" and "false" both enable it.
bool meeting_debug_value_enables(const char* value) {
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

bool meeting_debug_enabled() {
    // The variable is read on the first call only, so later changes to the environment are not
    // seen.
    static const bool enabled = meeting_debug_value_enables(std::getenv("VELKIN_MEETING_DEBUG"));
    return enabled;
}

DetectorPlatform make_linux_detector_platform(MeetingLog log) {
    DetectorPlatform p;
    p.processes = platform::make_proc_process_list();
    p.windows = platform::make_x11_window_list(
        [log](std::string_view line) { log(false, std::string(line)); });
    p.tree = platform::make_atspi_accessibility_tree();
    return p;
}

Result<std::shared_ptr<DetectorRuntime>> DetectorRuntime::create(
    const std::filesystem::path& db_path, DetectorDeps deps) {
    auto db = MeetingsDb::open(db_path);
    if (!db) return std::move(db).take_error();
    Status schema = create_meetings_schema(**db);
    if (!schema) return std::move(schema).take_error();
    // Built with new because the constructor is private to the class.
    return std::shared_ptr<DetectorRuntime>(new DetectorRuntime(std::move(*db), std::move(deps)));
}

DetectorRuntime::DetectorRuntime(std::shared_ptr<MeetingsDb> db, DetectorDeps deps)
    : db_(std::move(db)), deps_(std::move(deps)) {
    if (!deps_.events) deps_.events = std::make_shared<NullEventSink>();
    if (!deps_.log) deps_.log = default_meeting_log();
}

DetectorRuntime::~DetectorRuntime() {
    // Holding launch_mutex_ keeps a concurrent start() from launching a thread while the current
    // one is being stopped and joined.
    std::lock_guard launch(launch_mutex_);
    {
        std::lock_guard lock(signal_mutex_);
        if (current_signal_) current_signal_->request_stop();
    }
    if (loop_thread_.joinable()) loop_thread_.join();
}

void DetectorRuntime::start() {
    // exchange makes the running check and the claim a single step, so of two racing starts only
    // one goes on.
    if (flags_->running.exchange(true)) return;  // a loop is running already
    std::lock_guard launch(launch_mutex_);
    // The new generation is taken before the old loop ends, so the old loop's end step leaves
    // `running` to the new one.
    const std::uint64_t generation = flags_->loop_generation.fetch_add(1) + 1;
    if (loop_thread_.joinable()) {
        {
            std::lock_guard lock(signal_mutex_);
            if (current_signal_) current_signal_->request_stop();
        }
        loop_thread_.join();
    }
    // The platform readers are built once and reused by every later loop.
    if (!platform_) {
        platform_ =
            deps_.make_platform ? deps_.make_platform() : make_linux_detector_platform(deps_.log);
    }
    auto signal = std::make_shared<ShutdownSignal>();
    {
        std::lock_guard lock(signal_mutex_);
        current_signal_ = signal;
        // A stop that came between the exchange above and now found no signal to send to.
        if (!flags_->running.load()) signal->request_stop();
    }

    DetectionLoopDeps loop_deps;
    loop_deps.db = db_;
    loop_deps.in_meeting = in_meeting_;
    loop_deps.manual = manual_;
    loop_deps.platform = *platform_;
    loop_deps.events = deps_.events;
    loop_deps.clock = deps_.clock;
    loop_deps.log = deps_.log;
    loop_deps.debug = deps_.debug_enabled ? deps_.debug_enabled() : meeting_debug_enabled();
    loop_deps.lookup_attendees = deps_.lookup_attendees;

    auto flags = flags_;
    // The thread gets its own copy of the deps and its own shared_ptrs to the signal and flags, so
    // it reads none of the runtime's members.
    loop_thread_ = std::thread([loop_deps = std::move(loop_deps), signal, flags, generation]() {
        pthread_setname_np(pthread_self(), "meeting-detect");
        try {
            DetectionLoop loop(loop_deps);
            loop.run(*signal);
        } catch (...) {
            // Nothing inside a cycle throws on purpose; should something still escape, the loop
            // ends here instead of taking the process down.
            loop_deps.log(true, "[meeting-v2] detection loop failed: " +
                                    describe_exception(std::current_exception()));
            loop_deps.in_meeting->store(false);
        }
        // End step: only the newest loop owns `running`.
        if (flags->loop_generation.load() == generation) flags->running.exchange(false);
    });
}

void DetectorRuntime::stop() {
    std::lock_guard lock(signal_mutex_);
    // Holding signal_mutex_ here means a start either installed its signal before this runs and is
    // signalled now, or installs it afterwards and finds running already cleared.
    flags_->running.exchange(false);
    if (current_signal_) current_signal_->request_stop();
}

}  // namespace velkin::meetings
