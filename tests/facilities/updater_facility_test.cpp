// The update facility against a local HTTPS server (test CA, fixtures signed with a test key):
// endpoint order, the check's answers, download with progress, signature refusal and staging.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "facilities/updater_facility.h"
#include "framework/base64.h"
#include "updater_fixtures.h"

namespace velkin {
namespace {

namespace fs = std::filesystem;
using namespace updater_fixtures;

// Reinterprets the string's characters as bytes and base64-encodes them; the settings' public key
// and each manifest signature are passed this way.
std::string b64(const std::string& text) {
    return base64_encode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Two endpoints and a package on one HTTPS server; each path answers what the test scripts.
class UpdateServer {
  public:
    // One scripted reply; with an empty body only the status is sent, with no content or content
    // type.
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "application/json";
    };

    // Serves TLS with the fixture certificate. A single catch-all GET handler records each request
    // and replies from the scripted answers. The server binds a free loopback port, listens on its
    // own thread, and the constructor polls every 5 ms until it runs, so no test connects before
    // the server is up.
    UpdateServer()
        : server_((kFixtures / "server.pem").c_str(), (kFixtures / "server.key").c_str()) {
        // The pattern matches every path, so unscripted paths are still counted before they get a
        // 404.
        server_.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++hits_[req.path];
            // Stores an empty string when there is no `v` parameter, so a later request without it
            // replaces an earlier value.
            last_query_[req.path] = req.params.count("v") ? req.get_param_value("v") : "";
            accept_[req.path] = req.get_header_value("Accept");
            auto it = answers_.find(req.path);
            // Any path not set with answer() gets 404 and no body.
            if (it == answers_.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            // An empty body skips set_content; for example the 204 and 503 answers carry no
            // content.
            if (!it->second.body.empty()) res.set_content(it->second.body, it->second.type);
        });
        // The port is picked by the OS; url() builds every address from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() must come first: listen_after_bind() only returns once the server stops, so join()
    // would block forever.
    ~UpdateServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Replaces any earlier answer for the path; the next request sees the new one.
    void answer(const std::string& path, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(a);
    }
    // operator[] yields 0 for a path never requested.
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    std::string query_v(const std::string& path) {
        std::lock_guard lock(mutex_);
        return last_query_[path];
    }
    std::string accept(const std::string& path) {
        std::lock_guard lock(mutex_);
        return accept_[path];
    }

  private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    // Guards the four maps, which are shared between the server thread's handler and the test
    // thread.
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::string> last_query_, accept_;
};

// Parses every message as JSON and keeps it in order; send always reports success. The mutex
// guards against the facility sending from another thread.
struct RecordingChannel final : ByteChannel {
    bool send(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex);
        messages.push_back(Json::parse(std::string(bytes.begin(), bytes.end())));
        return true;
    }
    // 7 is the id that the progress test's resolver and its "__CHANNEL__:7" target refer to.
    std::uint64_t id() const override { return 7; }
    std::mutex mutex;
    std::vector<Json> messages;
};

// gtest builds a new fixture per test, so each test has its own server, hit counts and staging
// folder.
class UpdaterFacilityTest : public testing::Test {
  protected:
    void SetUp() override {
        // The folder name combines the pid and the steady clock's tick count so concurrent runs do
        // not share it; TearDown removes it recursively.
        staging_ = fs::temp_directory_path() /
                   ("velkin-updater-" + std::to_string(getpid()) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        // Progress events from facilities built later in the test land in events_ unless a test
        // swaps the sink.
        env_->events = events_;
        package_ = read_text(kFixtures / "package.bin");
        // The signed package is served by default; tests that need another body or status
        // re-script this path.
        server_.answer("/package.bin", {200, package_, "application/octet-stream"});
    }
    void TearDown() override { fs::remove_all(staging_); }

    // Two endpoint templates, where only the first sends the current version as `v`. For linux and
    // x86_64 they expand to /one/latest-linux-x86_64.json and /two/latest-linux-x86_64.json, the
    // paths serve_one and serve_two script.
    UpdaterSettings settings() {
        UpdaterSettings s;
        s.endpoints = {server_.url("/one/latest-{{target}}-{{arch}}.json?v={{current_version}}"),
                       server_.url("/two/latest-{{target}}-{{arch}}.json")};
        s.pubkey = b64(read_text(kFixtures / "test_key.pub"));
        s.staging_dir = staging_;
        s.clock = &clock_;
        // Only the test CA is trusted, which is what lets the facility accept the loopback
        // certificate.
        s.http.ca_file = (kFixtures / "test_ca.pem").string();
        s.http.connect_timeout_ms = 5000;
        return s;
    }
    // Each call builds a separate facility, so pending updates and their ids never carry over
    // between calls.
    std::unique_ptr<UpdaterFacility> facility(UpdaterSettings s) {
        return std::make_unique<UpdaterFacility>(env_, std::move(s));
    }
    std::unique_ptr<UpdaterFacility> facility() { return facility(settings()); }

    // The manifest has only a linux-x86_64 platform, with fixed notes derived from the version and
    // a fixed date.
    static std::string manifest(const std::string& version, Json platform_entry) {
        return Json{{"version", version},
                    {"notes", "Notes of " + version},
                    {"pub_date", "2026-12-01T10:00:00Z"},
                    {"platforms", {{"linux-x86_64", platform_entry}}}}
            .dump();
    }
    // The entry points at the served package; the signature is the base64 of the whole minisig
    // fixture file, prehashed by default.
    Json entry(const char* sig_fixture = "package.bin.prehashed.minisig") {
        return Json{{"url", server_.url("/package.bin")},
                    {"signature", b64(read_text(kFixtures / sig_fixture))}};
    }
    void serve_one(const std::string& body, int status = 200) {
        server_.answer("/one/latest-linux-x86_64.json", {status, body});
    }
    void serve_two(const std::string& body, int status = 200) {
        server_.answer("/two/latest-linux-x86_64.json", {status, body});
    }
    int hits_one() { return server_.hits("/one/latest-linux-x86_64.json"); }
    int hits_two() { return server_.hits("/two/latest-linux-x86_64.json"); }

    // Returns an empty list for a missing folder; the error_code overload keeps exists() from
    // throwing.
    std::vector<fs::path> files_under(const fs::path& dir) {
        std::vector<fs::path> out;
        std::error_code ec;
        if (!fs::exists(dir, ec)) return out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }

    // Declared first, so the server is constructed before the other members and torn down after
    // them.
    UpdateServer server_;
    std::shared_ptr<FacilityEnvironment> env_ = std::make_shared<FacilityEnvironment>();
    std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
    // A fixed wall-clock time in milliseconds; the staging marker's stagedAt is compared against
    // it.
    ManualClock clock_{1'797'000'000'000};
    fs::path staging_;
    std::string package_;
};

TEST_F(UpdaterFacilityTest, OffersOnlyAHigherVersion) {
    auto u = facility();
    serve_one(manifest("0.3.77", entry()));
    // The served version equals the current one, 0.3.77, so check answers null rather than an
    // update.
    auto same = u->call("check", {});
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_TRUE(same->is_null());
    // The first endpoint's {{current_version}} expanded to the running version 0.3.77.
    EXPECT_EQ(server_.query_v("/one/latest-linux-x86_64.json"), "0.3.77");
    EXPECT_EQ(server_.accept("/one/latest-linux-x86_64.json"), "application/json");

    // A pre-release of a higher patch still outranks the current release; a pre-release of 0.3.77
    // itself ranks below it.
    serve_one(manifest("0.3.78-beta.1", entry()));
    EXPECT_FALSE(u->call("check", {})->is_null()) << "0.3.78-beta.1 is above 0.3.77";
    serve_one(manifest("0.3.77-rc.9", entry()));
    EXPECT_TRUE(u->call("check", {})->is_null()) << "0.3.77-rc.9 is below 0.3.77";

    serve_one(manifest("0.3.78", entry()));
    auto found = u->call("check", {});
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ((*found)["version"], "0.3.78");
    EXPECT_EQ((*found)["currentVersion"], "0.3.77");
    EXPECT_EQ((*found)["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ((*found)["body"], "Notes of 0.3.78");
    // The rid is the handle that the download, install and download_and_install calls take.
    EXPECT_TRUE((*found)["rid"].is_number_integer());
    // A readable manifest from endpoint one means endpoint two is never requested, even across
    // several checks.
    EXPECT_EQ(hits_two(), 0) << "the first manifest read ends the search";
}

// The server lives for the whole test, so hit counts add up across the scopes; each expectation
// counts requests from earlier scopes too.
TEST_F(UpdaterFacilityTest, EndpointOrder) {
    {
        SCOPED_TRACE("500 at endpoint 1 leads to endpoint 2");
        serve_one("oops", 500);
        serve_two(manifest("0.3.78", entry()));
        auto r = facility()->call("check", {});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["version"], "0.3.78");
        EXPECT_EQ(hits_one(), 1);
        EXPECT_EQ(hits_two(), 1);
    }
    {
        SCOPED_TRACE("204 at endpoint 1 ends the check; endpoint 2 is not asked");
        serve_one("", 204);
        auto r = facility()->call("check", {});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->is_null());
        // Still 1, from the first scope: a 204 answer is a final "no update".
        EXPECT_EQ(hits_two(), 1);
    }
    {
        SCOPED_TRACE("an unreadable manifest leads to endpoint 2");
        serve_one("<html>maintenance</html>");
        auto r = facility()->call("check", {});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["version"], "0.3.78");
        // 2: one request from the first scope plus this one; a body that is not a manifest counts
        // like a failed endpoint.
        EXPECT_EQ(hits_two(), 2);
    }
    {
        SCOPED_TRACE("neither gives a manifest");
        serve_one("", 503);
        serve_two("", 404);
        // When both endpoints give only error statuses, the generic message is returned.
        EXPECT_EQ(facility()->call("check", {}).error(),
                  "Could not fetch a valid release JSON from the remote");
        // Endpoint two now returns JSON without `platforms`; the error names that reading failure
        // rather than the generic text.
        serve_two("{\"version\":\"0.3.78\"}");
        auto read_error = facility()->call("check", {});
        EXPECT_EQ(read_error.error(), "the release JSON has no `platforms` object")
            << "the last endpoint's reading error is passed on";
    }
    {
        // Both endpoints point at /one without a `v` query, and the client trusts a CA that did
        // not issue the server certificate. The TLS handshake fails at each endpoint, so the check
        // fails with the transport error text.
        SCOPED_TRACE("a transport failure at endpoint 1 (unknown CA) leads to endpoint 2");
        auto s = settings();
        s.endpoints[0] = server_.url("/one/latest-{{target}}-{{arch}}.json");
        s.endpoints[1] = s.endpoints[0];
        s.http.ca_file = (kFixtures / "other_ca.pem").string();  // not the issuing CA
        serve_one(manifest("0.3.78", entry()));
        const int before = hits_one();
        auto r = facility(s)->call("check", {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("error sending request for url (https://127.0.0.1:", 0), 0u)
            << r.error();
        // The handshake fails before any HTTP request reaches the handler, so the hit count stays
        // unchanged.
        EXPECT_EQ(hits_one(), before) << "nothing was sent over an untrusted connection";
    }
}

TEST_F(UpdaterFacilityTest, RefusesPlainEndpointsAndIncompleteEntries) {
    auto s = settings();
    // A plain http endpoint is refused by its scheme; the expected text is matched as a prefix.
    s.endpoints = {"http://127.0.0.1:9/latest.json"};
    EXPECT_EQ(facility(s)
                  ->call("check", {})
                  .error()
                  .rfind("The configured updater endpoint must use the `https` protocol", 0),
              0u);
    s.endpoints = {"http://example.com/latest.json"};
    s.http.allow_loopback_http = true;  // tests only: loopback, never another host
    EXPECT_FALSE(facility(s)->call("check", {}).ok());
    s.endpoints.clear();
    // An empty endpoint list fails with its own message and makes no request.
    EXPECT_EQ(facility(s)->call("check", {}).error(), "Updater does not have any endpoints set.");

    struct Case {
        Json platforms;
        std::string error;
    };
    // Each case leaves out one piece: the platform key, the `url` field or the `signature` field.
    const Case cases[] = {
        {Json{{"darwin-aarch64", entry()}},
         "the platform `linux-x86_64` was not found on the response `platforms` object"},
        {Json{{"linux-x86_64", {{"signature", "c2ln"}}}},
         "the `url` field was not set on the updater response"},
        {Json{{"linux-x86_64", {{"url", server_.url("/package.bin")}}}},
         "the `signature` field was not set on the updater response"},
    };
    for (const auto& c : cases) {
        // The version is higher than 0.3.77, so the platform entry is read and its error becomes
        // the check's error.
        serve_one(Json{{"version", "0.3.78"}, {"platforms", c.platforms}}.dump());
        EXPECT_EQ(facility()->call("check", {}).error(), c.error);
        // Without a newer version the entry is never looked at.
        serve_one(Json{{"version", "0.3.77"}, {"platforms", c.platforms}}.dump());
        EXPECT_TRUE(facility()->call("check", {})->is_null());
    }
}

TEST_F(UpdaterFacilityTest, DownloadsVerifiesAndStagesWithProgressEvents) {
    // Runs the whole download-and-stage path once for each signature form; both stage into the
    // same 0.3.78 folder.
    for (const char* sig : {"package.bin.legacy.minisig", "package.bin.prehashed.minisig"}) {
        SCOPED_TRACE(sig);
        auto events = std::make_shared<RecordingEventSink>();
        // A fresh sink per round, set before the facility is built, so each round only counts its
        // own events.
        env_->events = events;
        serve_one(manifest("0.3.78", entry(sig)));
        auto u = facility();
        auto found = u->call("check", {});
        ASSERT_TRUE(found.ok()) << found.error();
        const auto rid = (*found)["rid"].get<std::int64_t>();
        auto done = u->call("download_and_install", {{"rid", rid}});
        ASSERT_TRUE(done.ok()) << done.error();

        std::vector<Json> seen;
        for (const auto& e : events->named(kUpdaterProgressEvent)) {
            EXPECT_EQ(e.target, "main");
            // Events are also filtered by rid so that only this update's progress is counted.
            if (e.payload["rid"] == rid) seen.push_back(e.payload);
        }
        // At least Started, one Progress and Finished; the length checks below rely on the first
        // and last entries.
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front()["event"], "Started");
        EXPECT_EQ(seen.front()["data"]["contentLength"], package_.size());
        EXPECT_EQ(seen.back()["event"], "Finished");
        std::uint64_t sum = 0;
        // Every event between the first and the last must be Progress, and their chunk lengths
        // must add up to the package size.
        for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
            EXPECT_EQ(seen[i]["event"], "Progress");
            sum += seen[i]["data"]["chunkLength"].get<std::uint64_t>();
        }
        EXPECT_EQ(sum, package_.size());
    }
    // The package request asks for binary content, unlike the JSON Accept header the manifest
    // requests send.
    EXPECT_EQ(server_.accept("/package.bin"), "application/octet-stream");

    // The verified package waits in the staging folder with its marker; nothing is executable.
    const fs::path staged = staging_ / "0.3.78" / "package.bin";
    EXPECT_EQ(read_text(staged), package_);
    struct stat st {};
    ASSERT_EQ(stat(staged.c_str(), &st), 0);
    // 0111 masks the execute bits for owner, group and others; all must be clear.
    EXPECT_EQ(st.st_mode & 0111, 0u);
    Json marker = Json::parse(read_text(staging_ / "staged.json"));
    EXPECT_EQ(marker["version"], "0.3.78");
    EXPECT_EQ(marker["file"], "package.bin");
    EXPECT_EQ(marker["stagedAt"], clock_.wall_ms());
    // Install moves the download out of staging/incoming, so nothing is left there.
    EXPECT_TRUE(files_under(staging_ / "incoming").empty());

    // The next start learns what is staged, checked again with the key.
    auto s = settings();
    // With the current version still 0.3.77, the next start re-verifies the staged package and
    // reports its version, path and notes.
    auto next = apply_staged_update_if_any(s);
    ASSERT_TRUE(next.ok()) << next.error();
    ASSERT_TRUE(next->has_value());
    EXPECT_EQ((*next)->version, "0.3.78");
    EXPECT_EQ((*next)->package, staged);
    EXPECT_EQ((*next)->notes, "Notes of 0.3.78");

    // Once the new version runs, the stage is cleared.
    s.current_version = "0.3.78";
    auto after = apply_staged_update_if_any(s);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_FALSE(after->has_value());
    EXPECT_TRUE(files_under(staging_).empty());
}

TEST_F(UpdaterFacilityTest, ProgressGoesToThePagesChannelWhenTheHostFindsIt) {
    auto channel = std::make_shared<RecordingChannel>();
    // The resolver finds only channel 7 and returns null for any other id.
    ChannelResolver page_channels = [&](std::uint64_t id) -> ByteChannelPtr {
        return id == 7 ? channel : nullptr;
    };
    serve_one(manifest("0.3.78", entry()));
    auto u = facility(settings());
    auto rid = (*u->call("check", {}))["rid"];
    ASSERT_TRUE(
        u->call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}}, "main", page_channels)
            .ok());
    // Channel messages carry only event and data, without the rid that sink payloads include.
    ASSERT_GE(channel->messages.size(), 3u);
    EXPECT_EQ(channel->messages.front(),
              (Json{{"event", "Started"}, {"data", {{"contentLength", package_.size()}}}}));
    EXPECT_EQ(channel->messages.back(), (Json{{"event", "Finished"}}));
    EXPECT_TRUE(events_->named(kUpdaterProgressEvent).empty());
    EXPECT_FALSE(fs::exists(staging_ / "staged.json")) << "download alone does not install";
    // Install stages the already verified download and writes the marker.
    ASSERT_TRUE(u->call("install", {{"rid", rid}}).ok());
    EXPECT_TRUE(fs::exists(staging_ / "staged.json"));
    // Install removes the update from the pending ones, so a second install with the same rid
    // fails.
    EXPECT_FALSE(u->call("install", {{"rid", rid}}).ok())
        << "an installed update is no longer pending";
}

TEST_F(UpdaterFacilityTest, APackageThatDoesNotVerifyIsDeletedAndNothingIsStaged) {
    std::string tampered = package_;
    // Flipping one bit of byte 100 keeps the length but must break both signature forms.
    tampered[100] ^= 0x20;
    struct Case {
        const char* what;
        std::string body;
        const char* sig;
        std::string error;
    };
    const Case cases[] = {
        {"tampered package", tampered, "package.bin.prehashed.minisig",
         "The signature verification failed"},
        {"tampered package, legacy signature", tampered, "package.bin.legacy.minisig",
         "The signature verification failed"},
        {"signed by a foreign key", package_, "package.bin.foreign.minisig",
         "The signature was created with a different key than the one provided"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.answer("/package.bin", {200, c.body, "application/octet-stream"});
        serve_one(manifest("0.3.78", entry(c.sig)));
        auto u = facility();
        auto rid = (*u->call("check", {}))["rid"];
        EXPECT_EQ(u->call("download_and_install", {{"rid", rid}}).error(), c.error);
        // A package that fails verification is deleted, so staging is left with no files at all.
        EXPECT_TRUE(files_under(staging_).empty()) << "the package was deleted";
        // After a failed verification the update stays known but counts as not downloaded.
        EXPECT_EQ(u->call("install", {{"rid", rid}}).error(),
                  "the update 0.3.78 has not been downloaded");
    }
    {
        SCOPED_TRACE("the package is missing on the server");
        // A missing package is reported with its HTTP status before any verification.
        server_.answer("/package.bin", {404, "gone", "text/plain"});
        serve_one(manifest("0.3.78", entry()));
        auto u = facility();
        auto rid = (*u->call("check", {}))["rid"];
        EXPECT_EQ(u->call("download", {{"rid", rid}}).error(),
                  "Download request failed with status: 404");
        EXPECT_TRUE(files_under(staging_).empty());
    }
    {
        SCOPED_TRACE("the signature field is not a signature");
        serve_one(manifest(
            "0.3.78", Json{{"url", server_.url("/package.bin")}, {"signature", b64("hello")}}));
        auto u = facility();
        auto rid = (*u->call("check", {}))["rid"];
        EXPECT_FALSE(u->call("download", {{"rid", rid}}).ok());
        // Three case downloads plus the 404 request make 4; the undecodable signature fails before
        // a request is made.
        EXPECT_EQ(server_.hits("/package.bin"), 4) << "nothing is downloaded for a bad signature";
    }
    // An unknown rid is refused with a hint to check first; a call with no rid fails as well.
    EXPECT_EQ(facility()->call("download", {{"rid", 999}}).error(),
              "no pending update with id 999; check for updates first");
    EXPECT_FALSE(facility()->call("download", {}).ok());
}

TEST_F(UpdaterFacilityTest, RepeatedChecksKeepOnlyTheLatestFewPendingUpdates) {
    serve_one(manifest("0.3.78", entry()));
    auto u = facility();
    auto first = (*u->call("check", {}))["rid"];
    ASSERT_TRUE(u->call("download", {{"rid", first}}).ok());
    // A plain download waits verified in staging/incoming until it is installed.
    ASSERT_EQ(files_under(staging_ / "incoming").size(), 1u);
    Json last;
    // Four more checks each add a pending update, which pushes the first one out.
    for (int i = 0; i < 4; ++i) last = (*u->call("check", {}))["rid"];
    EXPECT_EQ(u->call("install", {{"rid", first}}).error(),
              "no pending update with id " + first.dump() + "; check for updates first");
    // Dropping a pending update also deletes its verified download.
    EXPECT_TRUE(files_under(staging_ / "incoming").empty()) << "its verified download went too";
    // The newest pending update is still held and installs normally.
    EXPECT_TRUE(u->call("download_and_install", {{"rid", last}}).ok());
}

TEST_F(UpdaterFacilityTest, AStageThatNoLongerVerifiesIsRemovedAtStart) {
    serve_one(manifest("0.3.78", entry()));
    auto u = facility();
    auto rid = (*u->call("check", {}))["rid"];
    ASSERT_TRUE(u->call("download_and_install", {{"rid", rid}}).ok());
    {
        // Appending bytes to the staged package means its signature no longer matches.
        std::ofstream out(staging_ / "0.3.78" / "package.bin", std::ios::app);
        out << "appended later";
    }
    auto r = apply_staged_update_if_any(settings());
    ASSERT_FALSE(r.ok());
    // The stage is deleted and the error names the version together with the verification failure.
    EXPECT_EQ(r.error(), "the staged update 0.3.78 was removed: The signature verification failed");
    EXPECT_TRUE(files_under(staging_).empty());

    // A marker that points outside the staging folder is not followed.
    fs::create_directories(staging_);
    // The marker's file path climbs out of the staging folder; it is refused and the marker is
    // deleted.
    std::ofstream(staging_ / "staged.json")
        << Json{{"version", "0.3.78"}, {"file", "../../etc/passwd"}, {"signature", "x"}}.dump();
    EXPECT_FALSE(apply_staged_update_if_any(settings()).ok());
    EXPECT_FALSE(fs::exists(staging_ / "staged.json"));

    // With no marker left, the call succeeds and reports nothing staged.
    auto nothing = apply_staged_update_if_any(settings());
    ASSERT_TRUE(nothing.ok());
    EXPECT_FALSE(nothing->has_value());
}

}  // namespace
}  // namespace velkin
