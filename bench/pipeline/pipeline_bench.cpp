// Recording pipeline benchmark: pushes one hour (or --minutes N) of 10 ms packets on both streams
// through a file-backed session in a temporary folder, as fast as it can, with the session clock
// advancing 10 ms per packet so that write-outs and forced writes happen at their real-time rate.
// Prints the CPU time per hour of audio (both the pushing thread and the writer thread), the share
// of one core that a real-time recording would take, heap allocations per second of audio, the
// peak writer backlog and the push latency percentiles.
//
// The pusher outruns any disk, so it waits (outside the timed pushes) whenever the writer's backlog
// passes 8 MiB; otherwise the 32 MiB backlog limit would drop most of the hour and the figures
// would cover a fraction of the work. --no-throttle shows that overflow instead.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "audio/pipeline/recording_pipeline.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts the events without keeping them, so that counting does not allocate.
class CountingEventSink final : public velkin::EventSink {
  public:
    void emit(std::string_view, const velkin::Json&) override { ++count; }
    void emit_to(std::string_view, std::string_view, const velkin::Json&) override { ++count; }
    std::atomic<int> count{0};
};

}  // namespace

// Replacement allocation functions that count every heap allocation. GCC takes the free() inside
// a replacement operator delete for a mismatched pair; it is the pair of the malloc() above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

int main(int argc, char** argv) {
    using namespace velkin;
    using namespace velkin::audio;
    namespace fs = std::filesystem;

    std::uint64_t minutes = 60;
    bool throttle = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--no-throttle") == 0)
            throttle = false;
    }
    constexpr std::uint64_t kThrottleBytes = 8u << 20;
    const std::uint64_t packets = minutes * 60 * 100;  // 10 ms each
    const double audio_seconds = static_cast<double>(packets) / 100.0;

    std::string pattern = (fs::temp_directory_path() / "velkin-pipeline-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path data_dir = pattern;

    ManualClock clock;
    auto events = std::make_shared<CountingEventSink>();
    PipelineDependencies deps;
    deps.events = events;
    deps.clock = &clock;
    deps.app_data_dir = [data_dir]() -> Result<fs::path> { return data_dir; };
    auto pipeline = std::make_unique<RecordingPipeline>(std::move(deps));
    if (auto st = pipeline->start_session("bench", static_cast<std::uint64_t>(clock.wall_ms()));
        !st) {
        std::fprintf(stderr, "start failed: %s\n", st.error().c_str());
        return 1;
    }

    std::vector<std::uint8_t> packet(320);
    for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint32_t> latency_ns(packets * 2);
    std::uint64_t peak_backlog = 0;
    const auto generation = pipeline->session_generation();

    const double cpu_start = cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    const std::uint64_t allocations_start = g_allocations.load();
    for (std::uint64_t p = 0; p < packets; ++p) {
        for (int s = 0; s < 2; ++s) {
            auto t0 = std::chrono::steady_clock::now();
            pipeline->push_captured_audio(s == 0 ? AudioStream::Input : AudioStream::Output, packet,
                                          16000, generation);
            auto t1 = std::chrono::steady_clock::now();
            latency_ns[2 * p + s] = static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        }
        clock.advance(10);
        if (p % 10 == 9) {
            auto backlog = pipeline->writer_queued_bytes();
            peak_backlog = std::max(peak_backlog, backlog);
            while (throttle && backlog > kThrottleBytes) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                backlog = pipeline->writer_queued_bytes();
            }
        }
    }
    const auto push_end = std::chrono::steady_clock::now();
    auto stopped = pipeline->stop_session(std::nullopt);
    const auto wall_end = std::chrono::steady_clock::now();
    const std::uint64_t allocations = g_allocations.load() - allocations_start;
    const double cpu = cpu_seconds() - cpu_start;

    const auto folder = data_dir / "active_recordings" / "bench";
    std::error_code ec;
    const auto input_bytes = fs::file_size(folder / "input.pcm", ec);
    const auto output_bytes = fs::file_size(folder / "output.pcm", ec);
    std::sort(latency_ns.begin(), latency_ns.end());
    auto percentile = [&](double q) {
        return latency_ns[static_cast<std::size_t>(q *
                                                   static_cast<double>(latency_ns.size() - 1))] /
               1000.0;
    };

    const double cpu_per_hour = cpu * 3600.0 / audio_seconds;
    std::printf("audio pushed:              %.0f s on each of 2 streams (%llu packets of 10 ms)\n",
                audio_seconds, static_cast<unsigned long long>(packets));
    std::printf("wall time:                 %.2f s pushing, %.2f s until the writer stopped\n",
                std::chrono::duration<double>(push_end - wall_start).count(),
                std::chrono::duration<double>(wall_end - wall_start).count());
    std::printf(
        "CPU time per hour of audio: %.3f s (%.4f %% of one core in real time; target < 0.5 %%)\n",
        cpu_per_hour, cpu_per_hour / 3600.0 * 100.0);
    std::printf("allocations per second of audio: %.1f\n",
                static_cast<double>(allocations) / audio_seconds);
    std::printf("peak writer backlog:       %llu bytes (limit %llu)\n",
                static_cast<unsigned long long>(peak_backlog),
                static_cast<unsigned long long>(kWriterBacklogLimitBytes));
    std::printf("push latency:              p50 %.2f us, p99 %.2f us, p99.9 %.2f us, max %.2f us\n",
                percentile(0.5), percentile(0.99), percentile(0.999), latency_ns.back() / 1000.0);
    std::printf("written:                   input.pcm %llu bytes, output.pcm %llu bytes\n",
                static_cast<unsigned long long>(input_bytes),
                static_cast<unsigned long long>(output_bytes));
    std::printf("throttle:                  %s\n",
                throttle ? "pusher waits above 8 MiB of backlog" : "off");
    std::printf("persistence reports:       %d; stop: %s\n", events->count.load(),
                stopped ? "acknowledged" : stopped.error().c_str());

    pipeline.reset();
    fs::remove_all(data_dir, ec);
    return 0;
}
