// upload_file_to_url against a local HTTP server: the request on the wire, the answers, the file
// rule and the address rule.
#include "local_store/presigned_upload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <random>

#include "command_fixture.h"
#include "loopback_server.h"

namespace velkin::local_store {
namespace {
namespace fs = std::filesystem;

struct Received {
    std::string method, content_length, transfer_encoding, content_type, expect, body;
    int count = 0;
};

class Upload : public test::CommandFixture {
  protected:
    test::LoopbackServer http;
    std::mutex mutex;
    Received received;
    fs::path file = app_data / "local_recordings" / "talk.ogg";
    std::string content;

    void SetUp() override {
        CommandFixture::SetUp();
        http.server.Put(
            R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
                record(req);
                res.status = std::stoi(req.matches[1]);
                const std::string body = req.has_param("body") ? req.get_param_value("body") : "";
                const std::string type =
                    req.has_param("type") ? req.get_param_value("type") : "text/plain";
                if (!body.empty()) res.set_content(body, type.c_str());
                if (res.status == 307) res.set_header("Location", "/elsewhere");
            });
        http.server.Put("/echo-secret", [this](const httplib::Request& req,
                                               httplib::Response& res) {
            record(req);
            res.status = 403;
            res.set_content("<Error><Signature>" + req.get_param_value("X-Amz-Signature") +
                                "</Signature><Credential>" +
                                req.get_param_value("X-Amz-Credential") + "</Credential></Error>",
                            "application/xml");
        });
        http.server.Put("/slow", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.status = 200;
        });
        http.start();

        fs::create_directories(file.parent_path());
        std::mt19937 random(7);
        content.resize(1'048'576 + 123);
        for (char& c : content) c = static_cast<char>(random());
        std::ofstream(file, std::ios::binary) << content;
    }

    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        received.method = req.method;
        received.content_length = req.get_header_value("Content-Length");
        received.transfer_encoding = req.get_header_value("Transfer-Encoding");
        received.content_type = req.get_header_value("Content-Type");
        received.expect = req.get_header_value("Expect");
        received.body = req.body;
        received.count++;
    }
    int requests() {
        std::lock_guard lock(mutex);
        return received.count;
    }

    Result<Json> upload(const std::string& path, const std::string& url,
                        const std::string& type = "audio/ogg") {
        return invoke("upload_file_to_url",
                      Json{{"filePath", path}, {"url", url}, {"contentType", type}});
    }
};

TEST_F(Upload, SendsTheFileInOnePutWithItsDeclaredLength) {
    auto sent = upload(file.string(), http.url("/status/200"));
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, nullptr);
    std::lock_guard lock(mutex);
    EXPECT_EQ(received.count, 1);
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.content_length, "1048699");
    EXPECT_EQ(received.transfer_encoding, "");
    EXPECT_EQ(received.expect, "");
    EXPECT_EQ(received.content_type, "audio/ogg");
    EXPECT_TRUE(received.body == content) << "body differs";
}

// The request as it goes over the wire: a fixed length, no chunking, the type as given (an
// empty one included).
TEST_F(Upload, RequestBytesOnTheWire) {
    std::ofstream(app_data / "small.ogg") << "0123456789";
    test::RawOneShotServer raw;
    ASSERT_EQ(upload((app_data / "small.ogg").string(), raw.url("/up?sig=1"), "").value(), nullptr);
    const std::string request = raw.request();
    EXPECT_EQ(request.rfind("PUT /up?sig=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nContent-Type:\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Length: 10\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos) << request;
    EXPECT_EQ(request.substr(request.size() - 14), "\r\n\r\n0123456789");
}

TEST_F(Upload, AnswersByStatus) {
    const struct {
        std::string path, expected;
    } cases[] = {
        {"/status/200", "null"},
        {"/status/201", "null"},
        {"/status/204", "null"},
        {"/status/299", "null"},
        {"/status/403?body=T", "S3 upload failed with status 403 Forbidden: T"},
        {"/status/500", "S3 upload failed with status 500 Internal Server Error: "},
        {"/status/499?body=x", "S3 upload failed with status 499 <unknown status code>: x"},
        // A redirect is not followed: the file goes to the address given or nowhere.
        {"/status/307", "S3 upload failed with status 307 Temporary Redirect: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto sent = upload(file.string(), http.url(c.path));
        EXPECT_EQ(sent ? sent->dump() : sent.error(), c.expected);
    }
    EXPECT_EQ(requests(), 8);
}

TEST_F(Upload, ErrorBodiesAreDecodedByTheirCharset) {
    const struct {
        std::string query, expected;
    } cases[] = {
        {"body=caf%C3%A9&type=text/plain", "caf\xC3\xA9"},
        {"body=caf%E9&type=text/plain%3B%20charset%3DISO-8859-1", "caf\xC3\xA9"},
        {"body=bad%FFbyte&type=text/plain",
         "bad\xEF\xBF\xBD"
         "byte"},
        {"body=%EF%BB%BFbom&type=text/plain%3B%20charset%3Diso-8859-1", "bom"},
        {"body=%FF%FEh%00i%00&type=text/plain", "hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto sent = upload(file.string(), http.url("/status/400?" + c.query));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), "S3 upload failed with status 400 Bad Request: " + c.expected);
    }
}

TEST_F(Upload, SendsOnlyRegularFilesFromTheDataFolderOrARecorderDrive) {
    const fs::path outside = temp / "outside.ogg";
    std::ofstream(outside) << "secret";
    fs::create_symlink(outside, app_data / "link.ogg");
    std::ofstream(app_data / "empty.ogg").close();
    ::mkfifo((app_data / "pipe").c_str(), 0600);
    const std::string not_allowed =
        "': only files in the application data folder or on the recorder drive can be uploaded";

    const struct {
        fs::path path;
        std::string expected;
    } cases[] = {
        {app_data / "missing.ogg", "Failed to open file '" + (app_data / "missing.ogg").string() +
                                       "': No such file or directory"},
        {app_data / "empty.ogg", "File is empty: " + (app_data / "empty.ogg").string()},
        {app_data, "Failed to open file '" + app_data.string() + "': not a regular file"},
        {app_data / "pipe",
         "Failed to open file '" + (app_data / "pipe").string() + "': not a regular file"},
        {outside, "Failed to open file '" + outside.string() + not_allowed},
        {app_data / "link.ogg",
         "Failed to open file '" + (app_data / "link.ogg").string() + not_allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto sent = upload(c.path.string(), http.url("/status/200"));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), c.expected);
    }
    // The file is looked at before the address: a missing file wins over a bad URL.
    EXPECT_EQ(upload((app_data / "missing.ogg").string(), "not a url").error(), cases[0].expected);
    EXPECT_EQ(requests(), 0);

    // A recorder drive the system reports is allowed, links into it included.
    const fs::path drive = temp / "media" / "VELKIN";
    fs::create_directories(drive / "REC");
    std::ofstream(drive / "REC" / "001.wav") << "RIFF....";
    services.recorder_drive_roots = [&] { return std::vector<fs::path>{drive}; };
    fs::create_symlink(drive / "REC" / "001.wav", app_data / "drive-link.wav");
    EXPECT_EQ(upload((drive / "REC" / "001.wav").string(), http.url("/status/200")).value(),
              nullptr);
    EXPECT_EQ(upload((app_data / "drive-link.wav").string(), http.url("/status/200")).value(),
              nullptr);
    EXPECT_EQ(requests(), 2);
}

TEST_F(Upload, RefusesAddressesAndHeadersBeforeConnecting) {
    const std::string builder = "Upload request failed: builder error | caused by: ";
    const struct {
        std::string url, type, expected;
    } cases[] = {
        {"http://example.com/up", "audio/ogg",
         builder + "only https addresses are allowed (plain http only to this computer)"},
        {"ftp://127.0.0.1/up", "audio/ogg",
         builder + "only https addresses are allowed (plain http only to this computer)"},
        {"not a url", "audio/ogg", builder + "invalid address: "},
        {http.url("/status/200"), "audio/ogg\r\nX-Injected: 1",
         builder + "invalid HTTP header value for Content-Type"},
        {"https://alice:s3cretpassword@127.0.0.1/up", "audio/ogg",
         builder + "addresses with user credentials are not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto sent = upload(file.string(), c.url, c.type);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(sent.error().find("s3cretpassword"), std::string::npos);
    }
    EXPECT_EQ(requests(), 0);
}

TEST_F(Upload, ErrorTextsNeverCarryThePresignedQuery) {
    const std::string signature = "4f1c2a9be0d6c3f8a7b5e2d1c0f9e8d7";
    const std::string query =
        "X-Amz-Credential=AKIAEXAMPLE%2F20240501%2Fus-east-1&X-Amz-"
        "Signature=" +
        signature;
    auto sent = upload(file.string(), http.url("/echo-secret?" + query));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(),
              "S3 upload failed with status 403 Forbidden: <Error><Signature>[redacted]"
              "</Signature><Credential>[redacted]</Credential></Error>");

    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/up?" + query;
    auto failed = upload(file.string(), unreachable);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Upload request failed: Couldn't connect to server", 0), 0u)
        << failed.error();
    EXPECT_EQ(failed.error().find(signature), std::string::npos);
    EXPECT_EQ(failed.error().find("AKIAEXAMPLE"), std::string::npos);
}

TEST_F(Upload, ServerThatNeverAnswersRunsIntoTheRequestTimeout) {
    UploadLimits limits;
    limits.allowed_roots = {app_data};
    limits.request_timeout = std::chrono::milliseconds(300);
    auto sent = upload_file_to_url({file.string(), http.url("/slow"), "audio/ogg"}, limits);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().rfind("Upload request failed: Timeout was reached | caused by: ", 0), 0u)
        << sent.error();
}

TEST(UploadTimeout, OneSecondPer25000BytesBetweenFiveMinutesAndAnHour) {
    const struct {
        std::uint64_t bytes;
        std::int64_t seconds;
    } cases[] = {
        {1, 300},           {7'524'999, 300},      {7'525'000, 301},   {50'000'000, 2000},
        {90'000'000, 3600}, {1'000'000'000, 3600}, {89'999'999, 3599}, {UINT64_MAX, 3600},
    };
    for (const auto& c : cases) EXPECT_EQ(upload_timeout_seconds(c.bytes), c.seconds) << c.bytes;
}

}  // namespace
}  // namespace velkin::local_store
