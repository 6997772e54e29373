/*
 * Serves the updater commands. check fetches the first readable release manifest from the
 * configured endpoints and, when it is newer than the running version, records a PendingUpdate
 * under a fresh rid. download fetches that rid's package into an incoming folder and keeps it only
 * if its minisign signature verifies. install hands the verified file to the staging code for the
 * next start. The pending_ map, both counters and each update's downloading flag and
 * verified_package are read and changed only under mutex_, while stage_mutex_ serialises installs.
 * A rid must come from check, and install needs a finished download of that same rid.
 */
#include "facilities/updater_facility.h"

#include <optional>
#include <string_view>
#include <system_error>

#include "commands/arg_reader.h"
#include "common/log.h"
#include "facilities/minisign_verify.h"
#include "facilities/updater_transport.h"
#include "facilities/url_pattern.h"
#include "framework/base64.h"

namespace velkin {
namespace fs = std::filesystem;

namespace {

// Progress is sent in batches of at least 65536 bytes (64 << 10).
constexpr std::uint64_t kProgressStepBytes = 64u << 10;
// Upper bound on remembered rids once forget_old_updates has run; older idle entries are dropped
// first.
constexpr std::size_t kMaxPendingUpdates = 4;

// Sends the download's Started / Progress / Finished messages to the page. Progress is summed
// into steps of 64 KiB so that a large package does not flood the bridge; the page adds the
// chunk lengths up, so the total it sees stays exact.
class ProgressReporter {
  public:
    ProgressReporter(std::int64_t rid, ByteChannelPtr channel, std::shared_ptr<EventSink> events,
                     std::string window_label)
        : rid_(rid),
          channel_(std::move(channel)),
          events_(std::move(events)),
          label_(std::move(window_label)) {}

    // contentLength is null when the download cannot tell the size in advance.
    void started(std::optional<std::uint64_t> length) {
        send("Started", Json{{"contentLength", length ? Json(*length) : Json(nullptr)}});
    }
    // Example: chunks of 30000, 30000 and 30000 bytes send nothing, nothing, then one Progress of
    // 90000, because only the third pushes the sum to 65536 or more.
    void chunk(std::uint64_t length) {
        unsent_ += length;
        if (unsent_ >= kProgressStepBytes) flush();
    }
    // Flushing first reports the bytes received since the last step before Finished, so the page's
    // sum equals the bytes received.
    void finished() {
        flush();
        send("Finished", nullptr);
    }

  private:
    void flush() {
        // Avoids a zero-length Progress when nothing arrived since the last step, as happens in
        // finished() right after a full step was sent.
        if (unsent_ == 0) return;
        send("Progress", Json{{"chunkLength", unsent_}});
        unsent_ = 0;
    }
    void send(const char* event, Json data) {
        Json message{{"event", event}};
        if (!data.is_null()) message["data"] = std::move(data);
        // Once a channel send fails the channel is dropped, so this message and every later one of
        // this download go out as window events instead.
        if (channel_) {
            const std::string text = message.dump();
            if (channel_->send(std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
                return;
            channel_.reset();  // the page dropped it: carry on with events
        }
        // The event goes to the whole window, so rid tells the page which download the message
        // belongs to.
        message["rid"] = rid_;
        events_->emit_to(label_, kUpdaterProgressEvent, message);
    }

    std::int64_t rid_;
    ByteChannelPtr channel_;
    std::shared_ptr<EventSink> events_;
    std::string label_;
    std::uint64_t unsent_ = 0;
};

// Reads the page's channel id from onEvent. The text must start with kChannelPrefix, and stoull
// must consume everything after it, so a suffix like "12x" gives no id. An empty or out-of-range
// number throws and also gives no id; progress then goes out as events.
std::optional<std::uint64_t> channel_id(const Json& args) {
    auto it = args.find("onEvent");
    if (it == args.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.rfind(kChannelPrefix, 0) != 0) return std::nullopt;
    try {
        std::size_t used = 0;
        std::string digits = text.substr(kChannelPrefix.size());
        auto id = std::stoull(digits, &used);
        if (used != digits.size()) return std::nullopt;
        return id;
    } catch (...) {
        return std::nullopt;
    }
}

// Any 2xx status counts; check handles 204 before asking this.
bool is_success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

UpdaterFacility::UpdaterFacility(std::shared_ptr<FacilityEnvironment> env, UpdaterSettings settings)
    : FacilityBase("updater", std::move(env)), settings_(std::move(settings)) {
    on("check", [this](const Json& a, const FacilityCall& c) { return check(a, c); });
    on("download", [this](const Json& a, const FacilityCall& c) { return download(a, c); });
    on("install", [this](const Json& a, const FacilityCall& c) { return install(a, c); });
    on("download_and_install",
       [this](const Json& a, const FacilityCall& c) { return download_and_install(a, c); });
}

// With the default settings this gives the form name/0.3.77 (linux; x86_64). It is sent with both
// the manifest request and the package download.
std::string UpdaterFacility::user_agent() const {
    return "Velkin/" + settings_.current_version + " (" + settings_.target + "; " + settings_.arch +
           ")";
}

Result<Json> UpdaterFacility::check(const Json&, const FacilityCall&) {
    if (settings_.endpoints.empty()) return Error{"Updater does not have any endpoints set."};
    auto current = parse_semver(settings_.current_version);
    if (!current)
        return Error{"the application version is not a semantic version: " +
                     settings_.current_version};
    // All endpoints are expanded and checked before any request is made. One endpoint refused by
    // updater_endpoint_allowed therefore fails the whole check, even if an earlier one would have
    // answered.
    std::vector<std::string> urls;
    for (const auto& t : settings_.endpoints) {
        std::string url =
            expand_endpoint(t, settings_.target, settings_.arch, settings_.current_version);
        if (!updater_endpoint_allowed(url, settings_.http))
            return Error{"The configured updater endpoint must use the `https` protocol: " +
                         url_without_query(url)};
        urls.push_back(std::move(url));
    }

    std::optional<ReleaseManifest> manifest;
    std::optional<std::string> last_error;  // of the last endpoint asked
    // Endpoints are tried in order. Transport failures and unreadable manifests record their
    // error, while a non-2xx status clears it. So if the last endpoint asked answered 503, the
    // caller gets kNoReleaseJsonText rather than an earlier endpoint's error.
    for (const auto& url : urls) {
        auto response = fetch_manifest(url, settings_.http, user_agent());
        if (!response) {
            log_err("[updater] " + response.error());
            last_error = response.error();
            continue;
        }
        // A 204 from any endpoint ends the search at once with null, without asking the endpoints
        // after it.
        if (response->status == 204) {
            log_out("[updater] " + url_without_query(url) + " answered 204: no update");
            return Json(nullptr);
        }
        if (!is_success(response->status)) {
            log_err("[updater] " + url_without_query(url) + " answered " +
                    std::to_string(response->status) + "; trying the next endpoint");
            last_error.reset();
            continue;
        }
        auto parsed = parse_release_manifest(response->body);
        if (!parsed) {
            log_err("[updater] " + url_without_query(url) + ": " + parsed.error());
            last_error = parsed.error();
            continue;
        }
        manifest = std::move(*parsed);
        break;
    }
    if (!manifest) return Error{last_error.value_or(kNoReleaseJsonText)};
    // An equal or lower version means no update: a manifest of 0.3.77 against a running 0.3.77
    // gives null. The platform entry is looked up only after this, so a missing entry is an error
    // only when an update exists.
    if (compare_semver(manifest->version, *current) <= 0) return Json(nullptr);

    auto release = platform_release(*manifest, updater_platform_key(settings_));
    if (!release) return std::move(release).take_error();

    // pending_ holds one reference and each command that looks the update up holds another. An
    // entry erased meanwhile therefore stays valid for a call still using it.
    auto update = std::make_shared<PendingUpdate>();
    update->manifest = std::move(*manifest);
    update->release = std::move(*release);
    {
        std::lock_guard lock(mutex_);
        // rids rise by one from 1 and are never reused, which keeps pending_ ordered oldest first.
        update->rid = next_rid_++;
        pending_[update->rid] = update;
        forget_old_updates();
    }
    const auto& m = update->manifest;
    log_out("[updater] update found: " + m.version_text + " (running " + settings_.current_version +
            ")");
    return Json{{"version", m.version_text},
                {"currentVersion", settings_.current_version},
                {"date", m.pub_date ? Json(*m.pub_date) : Json(nullptr)},
                {"body", m.notes ? Json(*m.notes) : Json(nullptr)},
                {"rid", update->rid}};
}

void UpdaterFacility::forget_old_updates() {
    // Every check that finds an update gives a new id; keep the latest few, never one that is
    // being downloaded.
    std::error_code ec;
    // Walks from the lowest rid, so the oldest idle entries go first, and stops once at most
    // kMaxPendingUpdates remain. Example: rids 1 to 5 with rid 1 downloading erases only rid 2.
    for (auto it = pending_.begin();
         pending_.size() > kMaxPendingUpdates && it != pending_.end();) {
        if (it->second->downloading) {
            ++it;
            continue;
        }
        // A forgotten update's verified package file is deleted with it; a failed removal is
        // ignored.
        if (!it->second->verified_package.empty()) fs::remove(it->second->verified_package, ec);
        it = pending_.erase(it);
    }
}

Result<std::shared_ptr<UpdaterFacility::PendingUpdate>> UpdaterFacility::pending(
    const Json& args, const FacilityCall& call) {
    // The returned shared_ptr lets the caller keep using the entry after mutex_ is released here.
    auto rid = integer_arg(args, "rid", call);
    if (!rid) return std::move(rid).take_error();
    std::lock_guard lock(mutex_);
    auto it = pending_.find(*rid);
    if (it == pending_.end())
        return Error{"no pending update with id " + std::to_string(*rid) +
                     "; check for updates first"};
    return it->second;
}

Status UpdaterFacility::fetch_and_verify(PendingUpdate& update, const Json& args,
                                         const FacilityCall& call) {
    // Parse the key and the signature before anything is downloaded: a bad configuration or
    // an unreadable signature fails fast.
    auto key = parse_minisign_public_key(settings_.pubkey);
    if (!key) return std::move(key).take_error();
    // The manifest carries the .minisig file Base64-encoded; the decoded bytes are parsed as its
    // text.
    auto sig_bytes = base64_decode(update.release.signature);
    if (!sig_bytes) return Error{"The signature could not be read: it is not Base64 text"};
    const std::string sig_text(sig_bytes->begin(), sig_bytes->end());
    auto sig = parse_minisign_signature(sig_text);
    if (!sig) return std::move(sig).take_error();

    auto dir = updater_staging_dir(settings_);
    if (!dir) return std::move(dir).take_error();
    // Downloads land in the incoming folder of the staging directory, which
    // apply_staged_update_if_any clears at the next start.
    const fs::path incoming = *dir / kIncomingFolderName;
    std::error_code ec;
    fs::create_directories(incoming, ec);
    if (ec) return Error{"could not create " + incoming.string() + ": " + ec.message()};
    fs::path file;
    {
        std::lock_guard lock(mutex_);
        // Combining the rid with a download counter gives each attempt its own file, so a repeated
        // or concurrent download never writes into another attempt's .part file.
        file = incoming /
               (std::to_string(update.rid) + "-" + std::to_string(next_download_++) + ".part");
    }

    ByteChannelPtr channel;
    // A channel is used only when onEvent names one and the call supplies a way to open it;
    // otherwise progress goes out as events.
    if (auto id = channel_id(args); id && call.channels) channel = call.channels(*id);
    ProgressReporter progress(update.rid, std::move(channel), env().events, call.window_label);
    // The lambdas refer to the local progress reporter, so they are valid only while
    // download_package runs.
    DownloadObserver observer{[&](std::optional<std::uint64_t> n) { progress.started(n); },
                              [&](std::uint64_t n) { progress.chunk(n); }};

    log_out("[updater] downloading " + update.manifest.version_text + " from " +
            url_without_query(update.release.url));
    Status downloaded =
        download_package(update.release.url, settings_.http, user_agent(), file, observer);
    // When the download failed, its error is carried through as verified, so one branch handles
    // both kinds of failure.
    Status verified = downloaded ? minisign_verify_file(*key, *sig, file) : downloaded;
    if (!verified) {
        fs::remove(file, ec);  // never kept, never run
        log_err("[updater] the update " + update.manifest.version_text +
                " was not kept: " + verified.error());
        return verified;
    }
    // Finished is sent only for a kept package; on failure the page receives the error instead.
    progress.finished();
    std::lock_guard lock(mutex_);
    // A previous verified copy of the same update is replaced. The swap happens under mutex_
    // because forget_old_updates reads verified_package under that lock.
    if (!update.verified_package.empty()) fs::remove(update.verified_package, ec);
    update.verified_package = file;
    update.release.signature = sig_text;  // kept beside the staged package, as text
    return {};
}

Status UpdaterFacility::stage(PendingUpdate& update) {
    // The path is copied under mutex_, and the lock is released before the slow file work.
    fs::path verified;
    {
        std::lock_guard lock(mutex_);
        verified = update.verified_package;
    }
    if (verified.empty())
        return Error{"the update " + update.manifest.version_text + " has not been downloaded"};
    auto dir = updater_staging_dir(settings_);
    if (!dir) return std::move(dir).take_error();

    // Only one installation runs at a time. Staging moves the package, rewrites the marker and
    // removes other version folders, all in the shared staging directory.
    std::lock_guard stage_lock(stage_mutex_);
    StagedUpdate staged;
    staged.version = update.manifest.version_text;
    staged.package = verified;
    staged.signature = update.release.signature;
    staged.notes = update.manifest.notes;
    staged.pub_date = update.manifest.pub_date;
    staged.url = update.release.url;
    staged.staged_at_ms = settings_.clock->wall_ms();
    auto result =
        stage_verified_package(*dir, std::move(staged), package_file_name(update.release.url));
    if (!result) return std::move(result).take_error();
    log_out("[updater] update " + result->version + " staged at " + result->package.string() +
            "; it is applied at the next start");
    std::lock_guard lock(mutex_);
    // The package has been moved out of incoming, so the rid is dropped and cannot be staged a
    // second time.
    pending_.erase(update.rid);
    return {};
}

Result<Json> UpdaterFacility::download(const Json& args, const FacilityCall& call) {
    auto update = pending(args, call);
    if (!update) return std::move(update).take_error();
    auto& u = **update;
    {
        std::lock_guard lock(mutex_);
        // The flag rejects a second download of the same rid and shields the entry from
        // forget_old_updates. It is cleared after the attempt, whatever the outcome.
        if (u.downloading)
            return Error{"the update " + u.manifest.version_text + " is already being downloaded"};
        u.downloading = true;
    }
    Status s = fetch_and_verify(u, args, call);
    {
        std::lock_guard lock(mutex_);
        u.downloading = false;
    }
    if (!s) return std::move(s).take_error();
    return Json(nullptr);
}

Result<Json> UpdaterFacility::install(const Json& args, const FacilityCall& call) {
    auto update = pending(args, call);
    if (!update) return std::move(update).take_error();
    if (Status s = stage(**update); !s) return std::move(s).take_error();
    return Json(nullptr);
}

Result<Json> UpdaterFacility::download_and_install(const Json& args, const FacilityCall& call) {
    // A failed download returns its error unchanged; install then looks the rid up again and
    // stages the package just verified.
    auto downloaded = download(args, call);
    if (!downloaded) return downloaded;
    return install(args, call);
}

}  // namespace velkin
