// A small crash-report client of our own. With a report address set it writes a report file into
// the application data directory when the process dies of a fatal signal or an uncaught
// exception, and sends the files left by earlier runs at the next start. Without an address
// reporting is off and nothing is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::app {

// "https://<public key>@<host>[:port][/path]/<project id>"
struct ReportAddress {
    std::string scheme;
    std::string public_key;
    std::string host;  // with ":port" when given
    std::string path;  // between host and project id, without slashes at the ends
    std::string project_id;
    // Where reports are posted: <scheme>://<host>[/<path>]/api/<project id>/store/
    std::string store_url() const;
};

Result<ReportAddress> parse_report_address(const std::string& text);

struct CrashReportOptions {
    std::optional<ReportAddress> address;  // none: reporting off
    std::string release;
    double sample_rate = 1.0;         // every error event is sent
    double traces_sample_rate = 0.0;  // no performance tracing
    std::size_t max_breadcrumbs = 100;
    int shutdown_timeout_seconds = 2;
    std::filesystem::path report_dir;  // <app data>/crash-reports
};

// The process-wide client. install() may be called once; the client stays for the process's
// life.
class CrashReporter {
  public:
    static void install(const CrashReportOptions& options);
    static bool enabled();
    // A short note kept in a ring of the last `max_breadcrumbs`, written into the next report.
    static void add_breadcrumb(const std::string& message);
    // Posts every report file in the report folder on a background thread; each one sent is
    // removed. Returns at once.
    static void send_pending_reports();
    // Sends the files now on the calling thread; the number sent (for tests and tools).
    static std::size_t send_pending_reports_now();
};

// The release name: the package name and the package version joined by an at sign.
const std::string& release_name();

}  // namespace velkin::app
