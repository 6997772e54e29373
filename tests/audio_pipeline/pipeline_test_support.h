// Helpers of the recording pipeline tests: a temporary data directory, a byte channel that keeps
// its messages, file operations with injected failures, and readers of a session folder.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/pipeline/session_file_ops.h"
#include "common/byte_channel.h"

namespace velkin::audio::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class CollectingChannel final : public ByteChannel {
  public:
    bool send(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(bytes.begin(), bytes.end());
        return accept_;
    }
    std::uint64_t id() const override { return 1; }
    std::vector<std::vector<std::uint8_t>> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void set_accept(bool accept) { accept_ = accept; }

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> messages_;
    std::atomic<bool> accept_{true};
};

// Real POSIX file operations with failures injected by operation and file name.
class FaultyFileOps final : public SessionFileOps {
  public:
    enum class Op { OpenAppend, OpenReplace, Write, Sync, Rename };

    FaultyFileOps() : real_(make_posix_session_file_ops()) {}

    // The next `times` calls of `op` on a file named `file_name` fail with `error_number`
    // (times < 0: until cleared).
    void fail(Op op, std::string file_name, int error_number, int times = -1);
    void clear_faults();
    // While set, writes to `file_name` wait until released (a disk that stopped answering).
    void block_writes(std::string file_name);
    void release_writes();
    // Calls that reached the file system (failed ones included).
    int calls(Op op, const std::string& file_name) const;

    Result<std::unique_ptr<SessionFile>> open_append(const std::filesystem::path& path) override;
    Result<std::unique_ptr<SessionFile>> open_replace(const std::filesystem::path& path) override;
    Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
    Status sync_directory(const std::filesystem::path& path) override {
        return real_->sync_directory(path);
    }
    Status create_directories(const std::filesystem::path& path) override {
        return real_->create_directories(path);
    }
    Status remove_file(const std::filesystem::path& path) override {
        return real_->remove_file(path);
    }
    Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) override {
        return real_->read_file(path);
    }
    Result<std::uint64_t> file_size(const std::filesystem::path& path) override {
        return real_->file_size(path);
    }
    Status truncate_existing(const std::filesystem::path& path, std::uint64_t length) override {
        return real_->truncate_existing(path, length);
    }
    Status extend_file(const std::filesystem::path& path, std::uint64_t length) override {
        return real_->extend_file(path, length);
    }

    // Used by the wrapped files.
    Status check(Op op, const std::string& file_name);
    void wait_if_blocked(const std::string& file_name);

  private:
    struct Fault {
        Op op;
        std::string file_name;
        int error_number;
        int remaining;
    };
    std::shared_ptr<SessionFileOps> real_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<Fault> faults_;
    std::map<std::pair<Op, std::string>, int> calls_;
    std::string blocked_file_;
};

// Polls `condition` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

std::string read_text(const std::filesystem::path& path);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);
// `count` bytes of a 16-bit ramp starting at sample `first` (value = sample index, wrapping).
std::vector<std::uint8_t> ramp_bytes(std::uint32_t first, std::size_t count);

}  // namespace velkin::audio::testing
