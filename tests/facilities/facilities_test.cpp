/*
 * Drives each facility through its string-keyed call interface, using JSON arguments and a Result
 * that holds either a value or an error message. Every test works inside a throwaway directory
 * tree. TempRoot builds the folders the path variables point to and hands out a fresh environment
 * on each call, so a test that hangs an event sink on an environment must keep using that
 * instance. The cases cover SQL on the app database, scoped file access, opening through a
 * recording launcher, app identity, path helpers, deep links, events, and HTTP fetches against a
 * loopback server. Refusals are checked by their exact message.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "facilities/app_facilities.h"
#include "facilities/event_facility.h"
#include "facilities/fs_facility.h"
#include "facilities/http_facility.h"
#include "facilities/opener_facility.h"
#include "facilities/sql_facility.h"
#include "framework/base64.h"

namespace velkin {
namespace {

namespace fs = std::filesystem;

// Owns a unique directory under the system temp folder. The process id plus a steady-clock count
// keep concurrent runs and repeated constructions apart, and the destructor deletes the whole
// tree.
struct TempRoot {
    fs::path root = fs::temp_directory_path() /
                    ("velkin-fac-" + std::to_string(getpid()) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // The four path variables all live under root. Documents is created beside them but is not one
    // of them, so it serves as the out-of-scope folder.
    PathVariables vars{root / "tmp", root / "appdata", root / "Downloads", root / "Desktop"};
    TempRoot() {
        for (const auto& d :
             {vars.temp, vars.appdata, vars.download, vars.desktop, root / "Documents"})
            fs::create_directories(d);
    }
    ~TempRoot() { fs::remove_all(root); }
    // Each call returns a new environment with default permission settings. Anything attached to
    // one environment, such as an event sink, is not seen through another.
    std::shared_ptr<FacilityEnvironment> env() {
        return std::make_shared<FacilityEnvironment>(PermissionSettings{}, vars);
    }
};

TEST(SqlFacility, RunsStatementsWithNumberedParameters) {
    TempRoot t;
    SqlFacility sql(t.env(), t.vars.appdata / "velkin.db");
    // preload must succeed before any query. The later count on local_recordings depends on the
    // schema it creates.
    ASSERT_TRUE(sql.preload().ok());
    EXPECT_EQ(sql.call("load", {{"db", "sqlite:velkin.db"}}).value(), "sqlite:velkin.db");
    auto created = sql.call("execute", {{"db", "sqlite:velkin.db"},
                                        {"query", "CREATE TABLE t (a TEXT, b INTEGER)"},
                                        {"values", Json::array()}});
    ASSERT_TRUE(created.ok()) << created.error();
    // "$2" before "$1": values go by number, not by position.
    auto ins = sql.call("execute", {{"db", "sqlite:velkin.db"},
                                    {"query", "INSERT INTO t (b, a) VALUES ($2, $1)"},
                                    {"values", {"x'); DROP TABLE t; --", 7}}});
    ASSERT_TRUE(ins.ok()) << ins.error();
    // One row inserted into the freshly created, empty table yields [1,1].
    EXPECT_EQ(ins->dump(), "[1,1]");
    auto rows = sql.call("select", {{"db", "sqlite:velkin.db"},
                                    {"query", "SELECT a, b FROM t WHERE b = $1"},
                                    {"values", {7}}});
    ASSERT_TRUE(rows.ok());
    // The quoted SQL text comes back verbatim as column a, so it was bound as a value rather than
    // run. The table also still exists for this select.
    EXPECT_EQ(rows->dump(), R"([{"a":"x'); DROP TABLE t; --","b":7}])");
    auto schema = sql.call("select", {{"db", "sqlite:velkin.db"},
                                      {"query", "SELECT count(*) AS n FROM local_recordings"},
                                      {"values", Json::array()}});
    ASSERT_TRUE(schema.ok()) << "the migrations ran: " << schema.error();
}

TEST(SqlFacility, RefusesOtherDatabasesAttachAndExtensions) {
    TempRoot t;
    SqlFacility sql(t.env(), t.vars.appdata / "velkin.db");
    // Each case names the command to call, its arguments, and a fragment the error message must
    // contain.
    struct Case {
        Json args;
        const char* command;
        const char* error_part;
    } cases[] = {
        {{{"db", "sqlite:/etc/passwd"}}, "load", "only sqlite:velkin.db can be loaded"},
        {{{"db", "sqlite:velkin.db"}, {"query", "ATTACH DATABASE '/tmp/x.db' AS x"}},
         "execute",
         "not authorized"},
        {{{"db", "sqlite:velkin.db"}, {"query", "SELECT load_extension('/tmp/evil.so')"}},
         "select",
         "not authorized"},
        {{{"db", "sqlite:velkin.db"}, {"query", "SELECT 1; DROP TABLE local_recordings"}},
         "select",
         "only one statement"},
        {{{"db", "sqlite:velkin.db"}, {"query", "SELECT $1"}}, "select", "more values"},
        {{{"query", "SELECT 1"}}, "select", "missing required key db"},
    };
    for (const auto& c : cases) {
        auto r = sql.call(c.command, c.args);
        ASSERT_FALSE(r.ok()) << c.args.dump();
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
    // The refused ATTACH must not have created its database file as a side effect.
    EXPECT_FALSE(fs::exists(fs::path("/tmp/x.db")));
}

TEST(FacilityPermissions, PopupAndUnknownCommandsAreRefused) {
    TempRoot t;
    SqlFacility sql(t.env(), t.vars.appdata / "velkin.db");
    // The third argument is the calling window's label. The arguments here are empty, yet the
    // refusal names the full plugin command, so the ACL check comes before any argument checks.
    EXPECT_EQ(sql.call("select", {}, "auto_record_popup").error(),
              "Command plugin:sql|select not allowed by ACL");
}

TEST(FsFacility, ReadsAndWritesInsideTheScopeOnly) {
    TempRoot t;
    FsFacility fs_facility(t.env());
    auto target = (t.vars.appdata / "cache" / "a.json").string();
    // With recursive set, mkdir creates the cache folder under appdata before the file is written.
    ASSERT_TRUE(fs_facility
                    .call("mkdir", {{"path", (t.vars.appdata / "cache").string()},
                                    {"options", {{"recursive", true}}}})
                    .ok());
    ASSERT_TRUE(
        fs_facility.call("write_text_file", {{"path", target}, {"data", "{\"a\":1}"}}).ok());
    EXPECT_EQ(fs_facility.call("read_text_file", {{"path", target}}).value(), "{\"a\":1}");
    EXPECT_EQ(fs_facility.call("exists", {{"path", target}}).value(), true);
    const std::uint8_t bin[] = {0, 1, 2, 255};
    auto zip = (t.vars.download / "export.zip").string();
    // Binary content travels base64-encoded in both directions. Bytes 0 and 255 show that nothing
    // is lost along the way.
    ASSERT_TRUE(fs_facility.call("write_file", {{"path", zip}, {"data", base64_encode(bin)}}).ok());
    EXPECT_EQ(fs_facility.call("read_file", {{"path", zip}}).value(), base64_encode(bin));

    // Four refused shapes are tried: a sibling folder outside every scope, a subfolder of
    // Downloads (only its direct children are allowed), a .. step back out of appdata, and a
    // relative path. The error echoes the path exactly as given.
    for (const fs::path& outside :
         {t.root / "Documents" / "x.txt", t.vars.download / "sub" / "x.zip",
          t.vars.appdata / ".." / "Documents" / "x.txt", fs::path("relative.txt")}) {
        auto r = fs_facility.call("write_text_file", {{"path", outside.string()}, {"data", "x"}});
        ASSERT_FALSE(r.ok()) << outside;
        EXPECT_EQ(r.error(), "forbidden path: " + outside.string());
    }
    EXPECT_FALSE(fs::exists(t.root / "Documents" / "x.txt"));
    t.env();
}

TEST(OpenerFacility, OpensOnlyWhatTheScopesAllow) {
    TempRoot t;
    std::vector<std::string> opened;
    // Stands in for the system launcher: it records every target instead of opening it. The size
    // of opened therefore tells whether a call reached the launcher.
    auto launch = [&](const std::string& target) -> Status {
        opened.push_back(target);
        return {};
    };
    auto env = t.env();
    // Opener and shell share one environment and one launcher, so opened collects targets from
    // both, in case order.
    OpenerFacility opener(env, launch);
    ShellFacility shell(env, launch);
    fs::path direct = t.vars.temp / "a.wav";
    // The sub folder exists, so its refused file differs from direct only in depth.
    fs::create_directories(t.vars.temp / "sub");
    // error holds the exact refusal text. On success the launcher count must grow by one; on
    // refusal it must stay the same.
    struct Case {
        FacilityBase* facility;
        const char* command;
        Json args;
        std::string error;  // empty: opened
    } cases[] = {
        {&opener, "open_url", {{"url", "mailto:a@b.c"}}, ""},
        {&opener, "open_url", {{"url", "https://velkin.app/help"}}, ""},
        {&opener, "open_url", {{"url", "http://localhost:8787/desktop-sign-in?state=1"}}, ""},
        {&opener,
         "open_url",
         {{"url", "file:///etc/passwd"}},
         "Not allowed to open url file:///etc/passwd"},
        {&opener, "open_path", {{"path", direct.string()}}, ""},
        {&opener,
         "open_path",
         {{"path", (t.vars.temp / "sub" / "b.wav").string()}},
         "Not allowed to open path " + (t.vars.temp / "sub" / "b.wav").string()},
        {&opener, "reveal_item_in_dir", {{"path", (t.vars.desktop / "r.m4a").string()}}, ""},
        {&shell, "open", {{"path", "https://velkin.app"}}, ""},
        {&shell,
         "open",
         {{"path", "/usr/bin/xterm"}},
         "Scoped shell IO error: only http, https and mailto addresses can be opened"},
        {&shell,
         "open",
         {{"path", "file:///etc/passwd"}},
         "Scoped shell IO error: only http, https and mailto addresses can be opened"},
    };
    for (auto& c : cases) {
        size_t before = opened.size();
        auto r = c.facility->call(c.command, c.args);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.args.dump() << ": " << r.error();
            EXPECT_EQ(opened.size(), before + 1);
        } else {
            ASSERT_FALSE(r.ok()) << c.args.dump();
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(opened.size(), before);
        }
    }
    // The successes, in order, are mailto, https, localhost, the direct path, then the reveal.
    // Index 4 is therefore the reveal call, which launched the canonical Desktop folder rather
    // than the file itself.
    EXPECT_EQ(opened[4], PathScope::canonical(t.vars.desktop).string());  // the folder, revealed
}

TEST(AppFacilities, IdentityPathsAndDeepLinks) {
    TempRoot t;
    auto env = t.env();
    AppFacility app(env, AppIdentity{});
    EXPECT_EQ(app.call("version", {}).value(), "0.3.77");
    PathFacility path(env);
    // join resolves the .. step, so /a, b/../c and d.txt give /a/c/d.txt. extname returns the
    // extension without its dot.
    EXPECT_EQ(path.call("join", {{"paths", {"/a", "b/../c", "d.txt"}}}).value(), "/a/c/d.txt");
    EXPECT_EQ(path.call("extname", {{"path", "/x/y.ogg"}}).value(), "ogg");
    // Resolving /etc against the appData directory is refused rather than joined.
    EXPECT_FALSE(path.call("resolve_directory", {{"directory", "appData"}, {"path", "/etc"}}).ok());
    // Only arguments in the app's own scheme count as deep links. The program path, flags and
    // other URLs are dropped.
    EXPECT_EQ(deep_links_in({"/bin/velkin", "--x", "velkin://a", "https://b"}),
              (std::vector<std::string>{"velkin://a"}));
    DeepLinkFacility none(env, {});
    // With no start links, the current value is JSON null, not an empty array.
    EXPECT_TRUE(none.call("get_current", {}).value().is_null());
}

TEST(AppFacilities, DeepLinksOfLaterStartsAreAnnouncedAndBecomeCurrent) {
    TempRoot t;
    auto env = t.env();
    auto events = std::make_shared<RecordingEventSink>();
    // The sink is attached to the same environment instance the facility receives, so the events
    // it records can be read back here.
    env->events = events;
    DeepLinkFacility links(env, {"velkin://start"});
    EXPECT_EQ(links.call("get_current", {}).value().dump(), R"(["velkin://start"])");
    links.receive({"--minimized"});  // nothing to announce
    EXPECT_TRUE(events->entries().empty());
    // Of these three arguments only the scheme link is kept. It is announced once as
    // deep-link-opened with a one-element list, and it replaces the start link as current.
    links.receive({"--flag", "velkin://auth?token=t", "https://elsewhere"});
    auto got = events->named("deep-link-opened");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload.dump(), R"(["velkin://auth?token=t"])");
    EXPECT_EQ(links.call("get_current", {}).value().dump(), R"(["velkin://auth?token=t"])");
}

TEST(EventFacility, EmitsToAllOrOneWindowAndLeavesListeningToTheBridge) {
    TempRoot t;
    auto env = t.env();
    auto events = std::make_shared<RecordingEventSink>();
    env->events = events;
    EventFacility facility(env);
    // emit without a target records an empty target. emit_to carries the window label, and an
    // omitted payload arrives as null.
    ASSERT_TRUE(facility.call("emit", {{"event", "a"}, {"payload", {{"n", 1}}}}).ok());
    ASSERT_TRUE(facility.call("emit_to", {{"target", "overlay"}, {"event", "b"}}).ok());
    auto got = events->entries();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "");
    EXPECT_EQ(got[0].payload.dump(), R"({"n":1})");
    EXPECT_EQ(got[1].target, "overlay");
    EXPECT_TRUE(got[1].payload.is_null());
    // A missing event name is an error, and listen is refused by the facility itself. An emit from
    // the popup window fails the ACL check.
    EXPECT_FALSE(facility.call("emit", {{"payload", 1}}).ok());
    EXPECT_FALSE(facility.call("listen", {{"event", "a"}}).ok());
    EXPECT_EQ(facility.call("emit", {{"event", "a"}}, "auto_record_popup").error(),
              "Command plugin:event|emit not allowed by ACL");
}

// A loopback server standing in for the service and for a host outside the fetch scope.
class HttpFacilityTest : public testing::Test {
  protected:
    void SetUp() override {
        server_.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            // Echoes the Authorization header back, so the test can see that request headers were
            // forwarded.
            res.set_header("X-Seen-Auth", req.get_header_value("Authorization"));
            res.set_content("hi", "text/plain");
        });
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_content(req.body, "application/octet-stream");
        });
        server_.Get("/bounce-inside", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://localhost:" + std::to_string(port_) + "/hello");
        });
        server_.Get("/bounce-outside", [](const httplib::Request&, httplib::Response& res) {
            // The redirect target lies outside the fetch scope.
            res.set_redirect("http://10.255.255.1:9/steal");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop must come before join, because listen_after_bind keeps the thread busy until the server
    // stops.
    void TearDown() override {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Runs the three-step fetch. fetch registers the request and returns an id, fetch_send
    // performs it and returns status, final url and headers, and fetch_read_body returns the body
    // base64-encoded under data. The first failure is returned as it is. body is filled only when
    // a pointer is given and the read succeeded.
    Result<Json> round_trip(HttpFacility& http, Json config, std::string* body = nullptr) {
        auto rid = http.call("fetch", {{"clientConfig", config}});
        if (!rid) return rid;
        auto sent = http.call("fetch_send", {{"rid", *rid}});
        if (!sent) return sent;
        auto data = http.call("fetch_read_body", {{"rid", *rid}});
        if (body && data) {
            auto bytes = base64_decode((*data)["data"].get<std::string>());
            body->assign(bytes->begin(), bytes->end());
        }
        return sent;
    }
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(HttpFacilityTest, SendsAndReadsBack) {
    TempRoot t;
    HttpFacility http(t.env());
    std::string body;
    auto r = round_trip(
        http,
        {{"method", "GET"}, {"url", url("/hello")}, {"headers", {{"Authorization", "Bearer t"}}}},
        &body);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["status"], 200);
    EXPECT_EQ(body, "hi");
    bool saw = false;
    // Response headers come back as [name, value] pairs.
    for (const auto& h : (*r)["headers"])
        if (h[0] == "X-Seen-Auth" && h[1] == "Bearer t") saw = true;
    EXPECT_TRUE(saw);

    // The embedded zero byte checks that the body is carried as binary and not cut at a
    // terminator.
    const std::uint8_t payload[] = {'a', 0, 'b'};
    r = round_trip(
        http, {{"method", "POST"}, {"url", url("/echo")}, {"data", base64_encode(payload)}}, &body);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["status"], 201);
    EXPECT_EQ(body, std::string("a\0b", 3));
}

TEST_F(HttpFacilityTest, ScopeIsCheckedBeforeConnectingAndOnEveryRedirect) {
    TempRoot t;
    HttpFacility http(t.env());
    auto refused =
        http.call("fetch", {{"clientConfig", {{"url", "https://example.com/x?token=s"}}}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "url not allowed on the configured scope: https://example.com/x");

    // The redirect to localhost is followed and reported as the final url, with status 200.
    auto inside = round_trip(http, {{"url", url("/bounce-inside")}});
    ASSERT_TRUE(inside.ok()) << inside.error();
    EXPECT_EQ((*inside)["url"], "http://localhost:" + std::to_string(port_) + "/hello");
    EXPECT_EQ((*inside)["status"], 200);

    // The start URL is in scope, so fetch succeeds. The redirect target is then refused during
    // fetch_send, and the error names it in full.
    auto outside = round_trip(http, {{"url", url("/bounce-outside")}});
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error(),
              "url not allowed on the configured scope: http://10.255.255.1:9/steal");
}

}  // namespace
}  // namespace velkin
