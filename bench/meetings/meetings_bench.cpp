// Prints the meeting detector's CPU cost: idle detection cycles on this machine's real process
// list and X11 window list (no meeting application running), extrapolated to an hour of idle
// scanning at the idle pause of 2 s, and one scan of a scripted window with 5,000 elements.
// The idle target is under 0.2 % of one core.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "meeting_detection/detection_loop.h"
#include "meeting_detection/detector_runtime.h"
#include "meeting_detection/meetings_store.h"
#include "meeting_detection/scan.h"
#include "platform/fake/fake_desktop.h"

using namespace velkin;
using namespace velkin::meetings;

namespace {

// Counts only the calling thread's CPU time, so work on any other thread is not included.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Uses a scratch database in a fresh mkdtemp folder, removed at the end. The detection loop runs
// against the real platform.
void idle_cycles(int cycles) {
    char tmpl[] = "/tmp/velkin-meetings-bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    auto db = MeetingsDb::open(dir / "velkin.db");
    if (!db || !create_meetings_schema(**db)) {
        std::printf("cannot open a scratch database\n");
        return;
    }
    DetectionLoopDeps deps;
    deps.db = *db;
    deps.in_meeting = std::make_shared<std::atomic<bool>>(false);
    deps.manual = std::make_shared<ManualMeetingSlot>();
    deps.platform = make_linux_detector_platform(
        [](bool, const std::string& line) { std::printf("  (%s)\n", line.c_str()); });
    deps.events = std::make_shared<NullEventSink>();
    deps.log = [](bool, const std::string&) {};
    DetectionLoop loop(deps);
    loop.begin();
    // The process and window counts are only for the printout.
    const std::size_t processes = deps.platform.processes->snapshot().size();
    const std::size_t windows = deps.platform.windows->visible_windows().size();

    // The first cycle is excluded from timing.
    loop.run_cycle();  // warm-up: X11 connection, atoms
    const double t0 = thread_cpu_seconds();
    for (int i = 0; i < cycles; ++i) loop.run_cycle();
    const double per_cycle = (thread_cpu_seconds() - t0) / cycles;

    const double idle_pause_s = 2.0;
    // At a 2 s pause, an hour holds 1800 cycles. For example, 0.5 ms per cycle gives 0.90 s per
    // hour and 0.0250 % of one core.
    const double cycles_per_hour = 3600.0 / idle_pause_s;
    std::printf("idle detection cycle: %zu processes, %zu titled windows, state %s\n", processes,
                windows, std::string(state_name(loop.state())).c_str());
    std::printf("  CPU per cycle:          %.3f ms\n", per_cycle * 1e3);
    std::printf("  CPU per hour of idle:   %.2f s\n", per_cycle * cycles_per_hour);
    std::printf("  share of one core:      %.4f %% (target < 0.2 %%)\n",
                100.0 * per_cycle / idle_pause_s);
    std::filesystem::remove_all(dir);
}

// 5000 nodes, every third one (i % 3 == 0) a ListItem and the rest Text, all in one window with id
// 42. It is scanned with the first profile that meeting_app_profiles returns.
void scan_5000(int scans) {
    platform::fake::FakeDesktop desktop;
    std::vector<platform::AccessibleNode> elements;
    elements.reserve(5000);
    for (int i = 0; i < 5000; ++i) {
        platform::AccessibleNode n;
        n.name = "Chat message " + std::to_string(i) + " from Participant Ärger";
        n.automation_id = "msg-" + std::to_string(i);
        n.role = i % 3 ? "Text" : "ListItem";
        elements.push_back(std::move(n));
    }
    desktop.add_window({42, "Chat | Microsoft Teams", true, {}, true, std::move(elements)});
    const auto profiles = meeting_app_profiles();
    const Clock& clock = SystemClock::instance();

    (void)scan_process_windows(42, profiles[0], desktop, clock);
    const double t0 = thread_cpu_seconds();
    ProcessScan last;
    for (int i = 0; i < scans; ++i) last = scan_process_windows(42, profiles[0], desktop, clock);
    const double per_scan = (thread_cpu_seconds() - t0) / scans;
    std::printf(
        "scan of one window with 5,000 elements (Teams signals, no call): %.3f ms CPU, "
        "matched=%s\n",
        per_scan * 1e3, last.matched ? "true" : "false");
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 300;
    // A zero, negative or non-numeric argument falls back to 300 cycles.
    idle_cycles(cycles > 0 ? cycles : 300);
    scan_5000(50);
    return 0;
}
