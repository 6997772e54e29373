// Prints the recording store's sequential insert rate and latency percentiles (write-ahead log,
// one connection), and the presigned upload's throughput to a loopback server next to the curl
// command-line tool sending the same file to the same server.
//
//   local_store_bench [inserts=2000] [upload_mib=256]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "local_store/presigned_upload.h"
#include "local_store/recording_store.h"

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::local_store;
using Steady = std::chrono::steady_clock;

namespace {

// Milliseconds from a to b as a double.
double ms_between(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Takes the vector by value, so sorting leaves the caller's copy untouched. The index is floor(p ×
// n), clamped to n − 1: with 2000 values, p 0.99 picks index 1980 and p 1.0 picks index 1999, the
// maximum.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

int bench_inserts(const fs::path& dir, int count) {
    // The path provider puts the database inside the bench folder, which main deletes afterwards.
    RecordingStore store(SystemClock::instance(),
                         [&]() -> Result<fs::path> { return dir / "velkin.db"; });
    // The first call opens and migrates the file; it is not part of the steady rate.
    LocalRecordingInput warm;
    warm.id = "warm";
    warm.local_audio_path = "/warm.ogg";
    QueueOperationInput warm_op;
    warm_op.operation_id = warm_op.recording_id = "warm";
    // The warm call needs only ids and a path; its error ends the benchmark before any timing
    // starts.
    if (auto r = store.insert_and_enqueue(warm, warm_op); !r) {
        std::fprintf(stderr, "insert failed: %s\n", r.error().c_str());
        return 1;
    }

    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(count));
    const auto start = Steady::now();
    // Ids differ on every iteration, so no insert collides with an earlier one or with "warm".
    // Only the store call is timed per latency; the rate also includes building the inputs.
    for (int i = 0; i < count; ++i) {
        LocalRecordingInput rec;
        rec.id = "rec-" + std::to_string(i);
        rec.title = "Recording " + std::to_string(i);
        rec.created_at = "2024-05-01T10:00:00.000Z";
        rec.duration = 1800;
        rec.size = 4'800'000;
        rec.gradient_data = Json{{"from", "#112233"}, {"to", "#445566"}};
        rec.local_audio_path = "/data/local_recordings/" + rec.id + ".ogg";
        rec.mime_type = "audio/ogg";
        rec.upload_status = "queued";
        QueueOperationInput op;
        op.operation_id = "op-" + std::to_string(i);
        op.operation_type = "upload";
        op.recording_id = rec.id;
        op.payload = Json{{"recordingId", rec.id}, {"attempt", 0}};
        const auto before = Steady::now();
        auto r = store.insert_and_enqueue(rec, op);
        latencies.push_back(ms_between(before, Steady::now()));
        // A call that succeeds but answers false is treated as a failure too.
        if (!r || !*r) {
            std::fprintf(stderr, "insert %d failed: %s\n", i,
                         r ? "answered false" : r.error().c_str());
            return 1;
        }
    }
    const double total_ms = ms_between(start, Steady::now());
    std::printf("insert_and_enqueue_recording (WAL, synchronous NORMAL, %d sequential calls)\n",
                count);
    // For example, 2000 calls in 500 ms give 4000 calls/s.
    std::printf("  rate: %.0f calls/s\n", count / (total_ms / 1000.0));
    std::printf("  latency: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile(latencies, 0.50),
                percentile(latencies, 0.99), percentile(latencies, 1.0));
    return 0;
}

// The fixed seed makes the file's content identical on every run. 1 << 17 words of 8 bytes each is
// 1 MiB, so mib blocks give exactly mib MiB.
int bench_upload(const fs::path& dir, int mib) {
    const fs::path file = dir / "upload.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(1);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        for (int i = 0; i < mib; ++i) {
            for (auto& v : block) v = random();
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof(block[0])));
        }
    }
    const double bytes = static_cast<double>(fs::file_size(file));

    httplib::Server server;
    std::atomic<std::uint64_t> received{0};
    // The handler reads the whole body, counts its bytes, discards them and answers 200.
    server.Put("/up", [&](const httplib::Request&, httplib::Response& res,
                          const httplib::ContentReader& reader) {
        reader([&](const char*, size_t n) {
            received += n;
            return true;
        });
        res.status = 200;
    });
    // Binds a free loopback port, serves it from a separate thread, and polls until the server is
    // running before any request is sent.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/up";

    UploadLimits limits;
    // The bench folder is the only allowed root, and the upload file lies inside it.
    limits.allowed_roots = {dir};
    const auto start = Steady::now();
    auto sent = upload_file_to_url({file.string(), url, "application/octet-stream"}, limits);
    const double ours_ms = ms_between(start, Steady::now());
    // exchange(0) takes our byte count and resets the counter before curl sends the same file.
    const std::uint64_t ours_received = received.exchange(0);

    // -T sends the file as the PUT body, and an empty Expect header stops curl from sending
    // Expect: 100-continue. Paths and URL are wrapped in single quotes for the shell.
    const std::string command = "curl -sS -o /dev/null -X PUT -T '" + file.string() +
                                "' -H 'Content-Type: application/octet-stream' -H 'Expect:' '" +
                                url + "'";
    const auto curl_start = Steady::now();
    const int curl_status = std::system(command.c_str());
    const double curl_ms = ms_between(curl_start, Steady::now());

    server.stop();
    thread.join();
    if (!sent) {
        std::fprintf(stderr, "upload failed: %s\n", sent.error().c_str());
        return 1;
    }
    std::printf("upload_file_to_url to a loopback server (%d MiB, %zu-byte pieces)\n", mib,
                kUploadPieceBytes);
    // Throughput is file size in MiB over elapsed seconds: 256 MiB in 500 ms prints 512 MiB/s.
    std::printf("  upload_file_to_url: %.0f MiB/s (%.1f ms, %llu bytes received)\n",
                bytes / (1 << 20) / (ours_ms / 1000.0), ours_ms,
                static_cast<unsigned long long>(ours_received));
    if (curl_status == 0)
        std::printf("  curl command line: %.0f MiB/s (%.1f ms)\n",
                    bytes / (1 << 20) / (curl_ms / 1000.0), curl_ms);
    else
        std::printf("  curl command line: failed (status %d)\n", curl_status);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int inserts = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int upload_mib = argc > 2 ? std::atoi(argv[2]) : 256;
    // A random suffix keeps concurrent runs from sharing a folder.
    const fs::path dir = fs::temp_directory_path() /
                         ("velkin-local-store-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    int status = bench_inserts(dir, inserts);
    // The upload benchmark runs only if the inserts succeeded. The folder is removed either way.
    if (status == 0) status = bench_upload(dir, upload_mib);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
