// download_audio_file against a local HTTP server: where the file goes, what a failure leaves
// behind, and which addresses are fetched at all.
#include "local_store/audio_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "command_fixture.h"
#include "loopback_server.h"

namespace velkin::local_store {
namespace {
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class Download : public test::CommandFixture {
  protected:
    test::LoopbackServer http;
    std::atomic<int> requests{0};
    std::string audio;

    void SetUp() override {
        CommandFixture::SetUp();
        audio.resize(300'000);
        for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 31 % 251);
        auto& s = http.server;
        s.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            requests++;
            res.set_content(audio, "audio/mp4");
        });
        s.Get("/empty", [this](const httplib::Request&, httplib::Response& res) {
            requests++;
            res.set_content("", "audio/mp4");
        });
        s.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            requests++;
            res.status = std::stoi(req.matches[1]);
            res.set_content("error page", "text/plain");
        });
        s.Get("/truncated", [this](const httplib::Request&, httplib::Response& res) {
            requests++;
            res.set_content_provider(100'000, "audio/mp4",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // drop the connection
                                         std::string part(1000, 'x');
                                         sink.write(part.data(), part.size());
                                         return true;
                                     });
        });
        s.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
            requests++;
            res.set_redirect("/file");
        });
        s.Get("/redirect-out", [this](const httplib::Request&, httplib::Response& res) {
            requests++;
            res.set_redirect("http://example.com/file");
        });
        s.Get("/redirect-loop", [this](const httplib::Request&, httplib::Response& res) {
            requests++;
            res.set_redirect("/redirect-loop");
        });
        http.start();
    }

    Result<Json> download(const std::string& url, const std::string& filename,
                          Json output_path = nullptr) {
        Json args{{"url", url}, {"filename", filename}};
        if (!output_path.is_null()) args["outputPath"] = output_path;
        return invoke("download_audio_file", args);
    }
};

TEST_F(Download, SavesOnTheDesktopUnderTheCleanedName) {
    const struct {
        std::string filename, saved_as;
    } cases[] = {
        {"talk.m4a", "talk.m4a"},         {"a/b\\c.m4a", "a-b-c.m4a"},
        {"\ttabbed.m4a\t", "tabbed.m4a"}, {"three   spaces.m4a", "three  spaces.m4a"},
        {"", "recording-audio.m4a"},      {"\x01\x02", "recording-audio.m4a"},
        {"..", "recording-audio.m4a"},    {"../../outside.m4a", "..-..-outside.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        auto saved = download(http.url("/file"), c.filename);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, (desktop / c.saved_as).string());
        EXPECT_TRUE(read_file(desktop / c.saved_as) == audio);
    }
    EXPECT_FALSE(fs::exists(home / "outside.m4a"));
    // A file of the same name is replaced; the answer is the same path.
    std::ofstream(desktop / "talk.m4a") << "old";
    EXPECT_EQ(download(http.url("/file"), "talk.m4a").value(), (desktop / "talk.m4a").string());
    EXPECT_TRUE(read_file(desktop / "talk.m4a") == audio);
    // An empty body still gives a file.
    EXPECT_TRUE(download(http.url("/empty"), "empty.m4a"));
    EXPECT_EQ(fs::file_size(desktop / "empty.m4a"), 0u);
}

// Whatever goes wrong, a file already there keeps its content and no partial file appears.
TEST_F(Download, FailuresLeaveTheExistingFileAndNoPartialFile) {
    fs::create_directories(desktop);
    std::ofstream(desktop / "talk.m4a") << "old";
    const int port = test::closed_port();
    const struct {
        std::string url, expected_start;
    } cases[] = {
        {http.url("/status/404"), "Download failed with status: 404 Not Found"},
        {http.url("/status/500"), "Download failed with status: 500 Internal Server Error"},
        {http.url("/status/499"), "Download failed with status: 499 <unknown status code>"},
        {http.url("/truncated"), "Failed to read audio data: "},
        {"http://127.0.0.1:" + std::to_string(port) + "/a.m4a", "Failed to download audio: "},
        {http.url("/redirect-out"),
         "Failed to download audio: only https addresses are allowed (plain http only to this "
         "computer)"},
        {http.url("/redirect-loop"), "Failed to download audio: too many redirects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto saved = download(c.url, "talk.m4a");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().substr(0, c.expected_start.size()), c.expected_start);
        EXPECT_EQ(read_file(desktop / "talk.m4a"), "old");
        EXPECT_EQ(entries(desktop), std::vector<std::string>{"talk.m4a"});
    }

    DownloadLimits small;
    small.max_bytes = 1000;
    auto capped = download_audio_file({http.url("/file"), "talk.m4a", std::nullopt}, small);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(),
              "Failed to read audio data: the file is larger than the download limit of 1000 "
              "bytes");
    EXPECT_EQ(read_file(desktop / "talk.m4a"), "old");
    EXPECT_EQ(entries(desktop), std::vector<std::string>{"talk.m4a"});
}

TEST_F(Download, FollowsRedirectsOnTheSameTerms) {
    auto saved = download(http.url("/redirect"), "moved.m4a");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(read_file(desktop / "moved.m4a") == audio);
}

TEST_F(Download, ChosenOutputPathIsCheckedBeforeAnyRequest) {
    const fs::path outside = temp / "outside";
    fs::create_directories(outside);
    fs::create_directories(documents / "talks");
    fs::create_directories(desktop);
    const struct {
        Json output_path;
        std::string expected;
    } refused[] = {
        {"", "Output path cannot be empty."},
        {(outside / "x.m4a").string(),
         "Output path must be inside Desktop, Documents, or your home directory."},
        {(documents / "missing" / "x.m4a").string(), "Parent directory does not exist."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.output_path.dump());
        auto saved = download(http.url("/file"), "ignored.m4a", c.output_path);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), c.expected);
    }
    EXPECT_EQ(requests, 0);

    auto saved = download(http.url("/file"), "ignored.m4a",
                          (home / "Desktop" / ".." / "Documents" / "talks" / "x.m4a").string());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (documents / "talks" / "x.m4a").string());
    EXPECT_TRUE(read_file(documents / "talks" / "x.m4a") == audio);
    EXPECT_FALSE(fs::exists(desktop / "ignored.m4a"));
}

// A link at the chosen path never leads the write out of the allowed folders.
TEST_F(Download, ALinkAtTheTargetNeverLeadsOutside) {
    const fs::path outside = temp / "outside";
    fs::create_directories(outside);
    fs::create_directories(documents);
    fs::create_symlink(outside / "target.m4a", documents / "link.m4a");  // dangling
    auto saved = download(http.url("/file"), "x", (documents / "link.m4a").string());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              "Output path must be inside Desktop, Documents, or your home directory.");
    EXPECT_FALSE(fs::exists(outside / "target.m4a"));
    EXPECT_EQ(requests, 0);
}

TEST_F(Download, RefusesPlainHttpAwayFromThisComputerAndHidesTheQuery) {
    const struct {
        std::string url, expected;
    } cases[] = {
        {"http://example.com/a.m4a",
         "Failed to download audio: only https addresses are allowed (plain http only to this "
         "computer)"},
        {"file:///etc/passwd",
         "Failed to download audio: only https addresses are allowed (plain http only to this "
         "computer)"},
        {"https://bob:hunter2hunter2@example.com/a.m4a",
         "Failed to download audio: addresses with user credentials are not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(download(c.url, "a.m4a").error(), c.expected);
    }
    const std::string token = "Zm9vYmFyLXNlY3JldC10b2tlbg";
    auto failed = download(
        "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/a.m4a?token=" + token,
        "a.m4a");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().find(token), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace velkin::local_store
