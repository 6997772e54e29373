/*
 * Records fatal crashes as JSON files and uploads them at a later start. install() prepares a
 * ReporterState holding the report folder, a pre-serialised header and a breadcrumb ring. It
 * publishes that state through g_state, then installs a terminate handler and handlers for five
 * fatal signals that run on an alternate stack. Both paths end in write_report, which builds the
 * file with fixed buffers and raw write(); g_reported lets only the first crash produce a file.
 * send_pending_reports_now posts each saved file to the address's store URL and deletes the ones
 * accepted; the other CrashReporter methods return early until install() has run with an address.
 */
#include "app/crash_reporter.h"

#include "framework/random_token.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/app_settings.h"
#include "common/json.h"
#include "common/log.h"

namespace velkin::app {
namespace fs = std::filesystem;

// Built once on first use, as package name, '@', package version.
const std::string& release_name() {
    static const std::string name = std::string(kPackageName) + "@" + kPackageVersion;
    return name;
}

std::string ReportAddress::store_url() const {
    std::string url = scheme + "://" + host + "/";
    if (!path.empty()) url += path + "/";
    return url + "api/" + project_id + "/store/";
}

Result<ReportAddress> parse_report_address(const std::string& text) {
    ReportAddress a;
    auto sep = text.find("://");
    if (sep == std::string::npos) return Error{"missing scheme"};
    a.scheme = text.substr(0, sep);
    if (a.scheme != "https" && a.scheme != "http") return Error{"unsupported scheme " + a.scheme};
    std::string rest = text.substr(sep + 3);
    auto at = rest.find('@');
    auto slash = rest.find('/');
    // An '@' that comes after the first '/' belongs to the path, so the address counts as having
    // no key.
    if (at == std::string::npos || (slash != std::string::npos && at > slash))
        return Error{"missing public key"};
    a.public_key = rest.substr(0, at);
    if (a.public_key.empty() || a.public_key.find(':') != std::string::npos ||
        !std::all_of(a.public_key.begin(), a.public_key.end(),
                     [](unsigned char c) { return std::isalnum(c); }))
        return Error{"invalid public key"};
    rest = rest.substr(at + 1);
    slash = rest.find('/');
    if (slash == std::string::npos) return Error{"missing project id"};
    a.host = rest.substr(0, slash);
    if (a.host.empty() || a.host.find_first_of("?#@ ") != std::string::npos)
        return Error{"invalid host"};
    // The port stays part of host; it must be 1 to 5 digits, at most 65535, with a non-empty name
    // before the colon.
    if (auto colon = a.host.rfind(':'); colon != std::string::npos) {
        std::string port = a.host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(),
                         [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoul(port) > 65535 || colon == 0)
            return Error{"invalid port"};
    }
    std::string path = rest.substr(slash + 1);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.find_first_of("?#") != std::string::npos) return Error{"invalid path"};
    auto last = path.rfind('/');
    // The last path segment is the project id and the segments before it form the path.
    a.project_id = last == std::string::npos ? path : path.substr(last + 1);
    a.path = last == std::string::npos ? "" : path.substr(0, last);
    if (a.project_id.empty() || !std::all_of(a.project_id.begin(), a.project_id.end(),
                                             [](unsigned char c) { return std::isdigit(c); }))
        return Error{"invalid project id"};
    return a;
}

namespace {

// State the signal handler reads: prepared before the handlers go in, never freed.
struct ReporterState {
    CrashReportOptions options;
    // The handler reads these prepared strings and so never has to format or allocate at crash
    // time.
    std::string report_dir;  // as text, for the handler
    std::string header;      // JSON text up to the exception list, for the handler
    std::mutex crumbs_mutex;
    std::vector<std::string> crumbs;
    std::size_t crumb_next = 0;
};

ReporterState* g_state = nullptr;  // set once by install(); the handlers need a plain pointer
// Set by the first write_report; a later crash in the same process, such as the SIGABRT from
// on_terminate's abort, writes nothing more.
std::atomic<bool> g_reported{false};
// Used with SA_ONSTACK so the handler can still run after a stack overflow has used up the normal
// stack.
std::array<char, 64 * 1024> g_alt_stack;

// Async-signal-safe helpers.
void append(char* buf, std::size_t cap, std::size_t& len, const char* text) {
    while (*text && len + 1 < cap) buf[len++] = *text++;
    // Copying stops at cap-1, and the buffer is always terminated, even when nothing was copied.
    buf[len] = 0;
}
// Digits are collected lowest first and then copied in reverse: 305 collects "503" and appends
// "305". The do-while makes 0 print as "0".
void append_number(char* buf, std::size_t cap, std::size_t& len, unsigned long long n) {
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n && k < 24);
    while (k && len + 1 < cap) buf[len++] = digits[--k];
    buf[len] = 0;
}

// Writes one report file; `body` is the JSON text after the header (exception and closing).
void write_report(const char* type, const char* value, const char* crumbs_json) {
    // Returns when install never ran or a report was already written.
    if (!g_state || g_reported.exchange(true)) return;
    char path[4096];
    std::size_t len = 0;
    append(path, sizeof path, len, g_state->report_dir.c_str());
    append(path, sizeof path, len, "/crash-");
    // The file is named crash-<seconds>-<pid>.json.
    append_number(path, sizeof path, len, static_cast<unsigned long long>(::time(nullptr)));
    append(path, sizeof path, len, "-");
    append_number(path, sizeof path, len, static_cast<unsigned long long>(::getpid()));
    append(path, sizeof path, len, ".json");
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Retries partial writes and gives up silently on an error, which can leave a truncated file
    // behind.
    auto put = [fd](const char* s) {
        std::size_t n = std::strlen(s);
        while (n) {
            ssize_t w = ::write(fd, s, n);
            if (w <= 0) return;
            s += w;
            n -= static_cast<std::size_t>(w);
        }
    };
    char time_text[24];
    std::size_t tl = 0;
    append_number(time_text, sizeof time_text, tl,
                  static_cast<unsigned long long>(::time(nullptr)));
    // The header ends with a comma, so the fields written here join the same object; the final
    // "}}" closes breadcrumbs and then that object.
    put(g_state->header.c_str());
    put("\"timestamp\":");
    put(time_text);
    put(",\"exception\":{\"values\":[{\"type\":\"");
    put(type);
    put("\",\"value\":");
    put(value);  // already JSON text
    put("}]},\"breadcrumbs\":{\"values\":");
    put(crumbs_json);
    put("}}\n");
    ::close(fd);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

void on_fatal_signal(int sig) {
    // Signal reports carry an empty breadcrumb list, because crumbs_json locks a mutex and
    // allocates.
    write_report(signal_name(sig), "\"the process received a fatal signal\"", "[]");
    // SA_RESETHAND put the default action back: raise again to die of the same signal.
    ::raise(sig);
}

// Before the ring fills, crumbs are in insertion order; once full, crumb_next marks the oldest.
// With max 3: a, b, c, then d gives [d,b,c] with next=1, so the output is b, c, d.
std::string crumbs_json() {
    Json list = Json::array();
    if (!g_state) return list.dump();
    std::lock_guard lock(g_state->crumbs_mutex);
    std::size_t n = g_state->crumbs.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t idx = n < g_state->options.max_breadcrumbs ? i : (g_state->crumb_next + i) % n;
        list.push_back({{"message", g_state->crumbs[idx]}});
    }
    return list.dump();
}

void on_terminate() {
    std::string what = "terminate called without an active exception";
    // Rethrowing is the only way to reach what() of the active exception.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            what = ex.what();
        } catch (...) {
            what = "unknown exception";
        }
    }
    // The replace handler keeps invalid UTF-8 in what() from throwing inside the terminate
    // handler.
    std::string value = Json(what).dump(-1, ' ', false, Json::error_handler_t::replace);
    write_report("uncaught exception", value.c_str(), crumbs_json().c_str());
    // abort raises SIGABRT, whose handler finds g_reported already set and just re-raises.
    std::abort();
}

// Discards the response body; returning size*n tells libcurl that all of it was consumed.
std::size_t write_body(char*, std::size_t size, std::size_t n, void*) {
    return size * n;
}

}  // namespace

void CrashReporter::install(const CrashReportOptions& options) {
    // A second install, or one without an address, changes nothing; so g_state exists only with an
    // address, which send_pending_reports_now relies on.
    if (g_state || !options.address) return;
    auto* state = new ReporterState;  // lives for the process
    state->options = options;
    state->report_dir = options.report_dir.string();
    state->crumbs.reserve(options.max_breadcrumbs);
    Json header_fields = {{"platform", "native"},
                          {"level", "fatal"},
                          {"release", options.release},
                          {"sample_rate", options.sample_rate}};
    std::string header = header_fields.dump();
    // dump() yields a closed object such as {"level":"fatal",...}; removing the '}' and adding ','
    // lets write_report append more members.
    header.pop_back();  // leave the object open for the fields written at crash time
    state->header = header + ",";
    std::error_code ec;
    fs::create_directories(options.report_dir, ec);
    // Set only once the state is complete, before any handler is installed.
    g_state = state;
    curl_global_init(CURL_GLOBAL_DEFAULT);  // before any sending thread exists

    std::set_terminate(on_terminate);
    stack_t stack{};
    stack.ss_sp = g_alt_stack.data();
    stack.ss_size = g_alt_stack.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    // SA_RESETHAND restores the default action after the first delivery, so the re-raise in
    // on_fatal_signal ends the process.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &action, nullptr);
}

bool CrashReporter::enabled() {
    return g_state != nullptr;
}

void CrashReporter::add_breadcrumb(const std::string& message) {
    if (!g_state) return;
    std::lock_guard lock(g_state->crumbs_mutex);
    if (g_state->options.max_breadcrumbs == 0) return;
    if (g_state->crumbs.size() < g_state->options.max_breadcrumbs) {
        g_state->crumbs.push_back(message);
    } else {
        g_state->crumbs[g_state->crumb_next] = message;
        g_state->crumb_next = (g_state->crumb_next + 1) % g_state->options.max_breadcrumbs;
    }
}

// Sends the files in name order and returns how many were accepted. Unparseable files are deleted,
// a 2xx status deletes a sent file, and the first failure stops the run, leaving the rest for a
// later call.
std::size_t CrashReporter::send_pending_reports_now() {
    if (!g_state) return 0;
    const auto& address = *g_state->options.address;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(g_state->options.report_dir, ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::size_t sent = 0;
    for (const auto& file : files) {
        std::ifstream in(file);
        Json report = Json::parse(in, nullptr, false);
        if (report.is_discarded() || !report.is_object()) {
            fs::remove(file, ec);  // a report cut short by the crash itself
            continue;
        }
        // Each attempt gets a fresh event id, so a report that failed once is sent again under a
        // new id.
        report["event_id"] = random_token();
        std::string body = report.dump(-1, ' ', false, Json::error_handler_t::replace);
        CURL* curl = curl_easy_init();
        if (!curl) break;
        std::string auth =
            "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=velkin-crash/1.0, "
            "sentry_key=" +
            address.public_key;
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, auth.c_str());
        std::string url = address.store_url();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        // Keeps libcurl from using signals for its timeout, as is needed when it runs off the main
        // thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
        CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (rc == CURLE_OK && status >= 200 && status < 300) {
            fs::remove(file, ec);
            ++sent;
        } else {
            break;  // the service is not reachable now; try again at the next start
        }
    }
    return sent;
}

void CrashReporter::send_pending_reports() {
    if (!g_state) return;
    // The detached thread can keep using g_state, because the state is never freed.
    std::thread([] { send_pending_reports_now(); }).detach();
}

}  // namespace velkin::app
