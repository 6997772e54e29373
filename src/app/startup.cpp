/*
 * Parses the command line, then runs start-up in a fixed order: crash reporting, the recording
 * watchdog, the single-instance claim for windowed runs, sleep prevention, facility and command
 * registration, the configuration on its own thread, the facility bodies, and last the chosen
 * host. A failing step logs a line and ends the process with 101. Every path ends through
 * exit_now, so the runtime and its threads are never torn down.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/app_context_builder.h"
#include "app/app_settings.h"
#include "app/crash_reporter.h"
#include "app/facilities.h"
#include "app/facility_bodies.h"
#include "app/hosts.h"
#include "app/second_instance.h"
#include "audio/pipeline/recording_watchdog.h"
#include "common/app_paths.h"
#include "common/log.h"
#include "common/task_pool.h"
#include "framework/embedded_asset_table.h"
#include "framework/interface_assets.h"
#include "local_store/migrations.h"
#include "platform/power_requests.h"
#include "shell_services/power_request_sleep_prevention.h"

namespace velkin::app {
namespace {

constexpr int kStartupFailed = 101;
constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

[[noreturn]] void exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still run command tasks: end without tearing the process down under
    // them.
    std::_Exit(code);
}

[[noreturn]] void startup_failed(const std::string& line) {
    log_err(line);
    exit_now(kStartupFailed);
}

void setup_crash_reporting() {
    const char* from_env = std::getenv(kCrashReportAddressVariable);
    std::string address = from_env ? from_env : kCrashReportAddress;
    CrashReportOptions options;
    options.release = release_name();
    if (!address.empty()) {
        auto parsed = parse_report_address(address);
        if (!parsed)
            startup_failed("start-up failed: the crash report address does not parse: " +
                           parsed.error());
        options.address = *parsed;
        auto dir = resolve_app_data_dir();
        if (!dir) startup_failed("start-up failed: " + dir.error());
        options.report_dir = *dir / "crash-reports";
    }
    CrashReporter::install(options);
    // Reports from earlier runs go out on a background thread, so start-up does not wait for them.
    CrashReporter::send_pending_reports();
    CrashReporter::add_breadcrumb("start-up: " + release_name());
}

// Shared between the caller and the configuration thread: assets go in, and either context or
// failure comes out.
struct ConfigurationJob {
    std::shared_ptr<const AssetProvider> assets;
    std::optional<AppContext> context;
    std::string failure;
};

void* build_configuration(void* raw) {
    auto* job = static_cast<ConfigurationJob*>(raw);
    try {
        job->context = build_app_context(job->assets);
    } catch (...) {
        // No exception may leave the thread's start routine, so it is turned into text here and
        // reported by the caller.
        job->failure = describe_exception(std::current_exception());
    }
    return nullptr;
}

// The configuration is built on a thread of its own with an 8 MiB stack.
AppContext build_configuration_on_own_thread() {
    // job lives on this stack frame; the join below keeps it alive for as long as the thread
    // writes to it.
    ConfigurationJob job;
    job.assets = std::make_shared<EmbeddedAssetTable>(interface_asset_data());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kConfigurationStack);
    pthread_t thread;
    // A failed setstacksize leaves rc non-zero, so no thread is created and both failures end in
    // the same error.
    if (rc == 0) rc = pthread_create(&thread, &attr, build_configuration, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        startup_failed(std::string("unable to create thread with 8MiB stack: ") +
                       std::strerror(rc));
    pthread_setname_np(thread, "app-context");
    if (int join = pthread_join(thread, nullptr); join != 0)
        startup_failed(std::string("waiting for the configuration thread failed: ") +
                       std::strerror(join));
    if (!job.context)
        startup_failed("generated application context panicked during creation: " + job.failure);
    return std::move(*job.context);
}

const char* kUsage =
    "usage: velkin                  open the application's windows\n"
    "       velkin --headless       serve the pages and the bridge on 127.0.0.1 (no windows)\n"
    "       velkin invoke NAME [JSON]  run one command and print its reply\n";

}  // namespace

// Scans argv from index 1. Example: `velkin invoke ping` gives Invoke with command ping and
// arguments "{}". `velkin --headless x` gives Headless with an error for x. Any other word in a
// windowed run goes to rest.
CommandLine parse_command_line(int argc, char** argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --headless switches only from the windowed default, so after --help it lands in rest.
        if (arg == "--headless" && cl.mode == HostMode::Windowed) {
            cl.mode = HostMode::Headless;
        } else if (arg == "invoke" && i == 1) {
            cl.mode = HostMode::Invoke;
            if (i + 1 >= argc) {
                cl.error = "invoke needs a command name";
                return cl;
            }
            cl.command = argv[++i];
            if (i + 1 < argc) cl.arguments = argv[++i];
            if (i + 1 < argc) cl.error = "invoke takes a command name and one JSON argument";
            return cl;
        } else if (arg == "--help" || arg == "-h") {
            cl.mode = HostMode::Help;
        } else if (cl.mode == HostMode::Headless) {
            cl.error = "unknown option for --headless: " + arg;
        } else {
            cl.rest.push_back(arg);  // e.g. a velkin:// link handed over by the system
        }
    }
    return cl;
}

void run_app(int argc, char** argv) {
    CommandLine cl = parse_command_line(argc, argv);
    // Help is checked before errors, so a command line with both prints usage to standard output
    // and exits 0.
    if (cl.mode == HostMode::Help) {
        std::fputs(kUsage, stdout);
        exit_now(0);
    }
    if (!cl.error.empty()) {
        log_err(cl.error);
        std::fputs(kUsage, stderr);
        exit_now(2);
    }

    // 1. Release name and crash reporting, before anything else.
    setup_crash_reporting();

    // 2. The recording watchdog thread.
    auto* runtime = new AppRuntime;  // lives for the process
    try {
        audio::start_recording_watchdog(runtime->services);
    } catch (...) {
        startup_failed("start-up failed: the recording watchdog did not start: " +
                       describe_exception(std::current_exception()));
    }

    // A later start of the windowed program hands its arguments to the running one and ends
    // here, before the database is opened or migrated.
    std::vector<std::string> args(argv, argv + argc);
    std::unique_ptr<platform::SingleInstanceServer> single_instance;
    // Only the windowed mode claims the instance; headless and invoke runs may run beside a
    // windowed one.
    if (cl.mode == HostMode::Windowed) single_instance = claim_single_instance_or_exit(args);

    // Sleep prevention holds a logind inhibitor while a recording runs.
    if (cl.mode != HostMode::Invoke) {
        runtime->services.sleep_prevention = std::make_shared<shell::PowerRequestSleepPrevention>(
            platform::make_logind_power_requests());
    }

    // 3-5. Migrations, the facilities in their order, then the command bodies and dispatcher.
    try {
        // Registration comes before the configuration is built, so the SQL facility's options hold
        // the migrations by the time its body opens the database.
        auto migrations = local_store::database_migrations();
        register_facilities(runtime->facilities, migrations);
        runtime->bind_commands();
    } catch (...) {
        startup_failed("start-up failed: " + describe_exception(std::current_exception()));
    }

    // 6. The configuration, on its own thread.
    AppContext context = build_configuration_on_own_thread();
    CrashReporter::add_breadcrumb("start-up: configuration built");

    // The facilities' bodies take their permission sets and settings from the configuration.
    runtime->facility_env = attach_facility_bodies(*runtime, context, args);
    // Listening starts only after the bodies are attached, because the deep-link body it forwards
    // to is created there.
    if (single_instance)
        listen_for_second_instances(*single_instance, runtime->services, runtime->deep_links);

    // 7-8. The host and its loop.
    int code = 0;
    switch (cl.mode) {
        case HostMode::Headless:
            code = run_headless_host(*runtime, context);
            break;
        case HostMode::Invoke:
            code = run_invoke(*runtime, cl.command, cl.arguments);
            break;
        // Windowed, the default, is the only mode left here, as Help ended the process earlier.
        default:
            code = run_windowed(*runtime, context, argc, argv);
            break;
    }
    // The host's code becomes the exit status without returning to main.
    exit_now(code);
}

}  // namespace velkin::app
